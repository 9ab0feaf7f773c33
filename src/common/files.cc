// SPDX-License-Identifier: MIT

#include "common/files.h"

#include <algorithm>
#include <utility>

#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {
namespace {

OpenFile& FileNumbered(FileTable& table, int number) {
  if (number < 1 || number > kHighestFileNumber) RaiseFailure(kIllegalFunctionCall);
  return table.files[static_cast<size_t>(number)];
}

// How often the end of a file whose last line has no line end is looked at again, a moment
// apart, while it still grows.
constexpr int kLooksAtAnOpenLastLine = 4;

// Waits until this run alone holds the lock of the open file, looking at the break request
// between tries.
void LockWaiting(FileTable& table, const OpenFile& file) {
  for (;;) {
    bool locked = false;
    RaiseIfFailed(table.disk->TryLock(file.handle, &locked));
    if (locked) return;
    CheckForBreak();
    table.disk->WaitAMoment();
  }
}

// Reads the open file, `size` bytes long, back from its end, a chunk at a time, until the
// place for an append is found. The place is at the end when nothing but data lies before it
// as far as the file's reads reach, even where they stop short of `size`.
AppendPlace PlaceToAppend(FileTable& table, const OpenFile& file, int64_t size) {
  AppendPlace place;
  std::string block;
  for (int64_t end = size;;) {
    int64_t start = std::max<int64_t>(0, end - static_cast<int64_t>(kReadChunk));
    RaiseIfFailed(table.disk->ReadAt(file.handle, start, static_cast<size_t>(end - start), &block));
    bool last_block = end == size;
    if (FindAppendPlace(block, start, &place)) {
      if (!last_block) place.at_end = false;  // marks lie in the blocks after this one
      return place;
    }
    end = start;
    CheckForBreak();
  }
}

// Finds where the append to the open, locked file goes, just before it is written, from
// one look at the file (so that a writer that appends without the lock meanwhile loses
// nothing): where this run's last append to it ended while the file stays as that append
// left it, else by reading it back.
void FindPlaceFor(FileTable& table, OpenFile& file) {
  FileIdentity identity;
  RaiseIfFailed(table.disk->Identify(file.handle, &identity));
  file.end_at_open = identity.size;
  const KnownAppendPlace& known = table.known_append_place;
  if (known.name == file.name && known.identity == identity) {
    // The place is the end of the file, or, before a run of end-of-file marks, one byte
    // tells that no one else wrote there meanwhile: it still holds a mark.
    std::string at_place;
    if (known.offset < identity.size) {
      RaiseIfFailed(table.disk->ReadAt(file.handle, known.offset, 1, &at_place));
    }
    if (at_place.empty() || at_place[0] == kEndOfFileMark) {
      file.write_offset = known.offset;
      file.line_end_first = known.line_end_first;
      file.at_end = known.at_end || known.offset == identity.size;
      return;
    }
  }
  table.known_append_place = KnownAppendPlace{};
  AppendPlace place = PlaceToAppend(table, file, identity.size);
  // A last line without its line end may be one that a writer without the lock is still
  // appending: the system shows a long append to others a page at a time. The file is looked
  // at again after a moment, until it stands still, so that no line end goes in before the
  // rest of that line.
  for (int look = 0; place.line_end_first && look < kLooksAtAnOpenLastLine; ++look) {
    table.disk->WaitAMoment();
    FileIdentity now;
    RaiseIfFailed(table.disk->Identify(file.handle, &now));
    if (now.size == identity.size) break;
    identity = now;
    file.end_at_open = identity.size;
    place = PlaceToAppend(table, file, identity.size);
  }
  // Just before the write: a file whose size moved since the look (another writer's piece of
  // a line, come meanwhile) is looked at once more, so that the record starts a line of its
  // own after it.
  FileIdentity now;
  RaiseIfFailed(table.disk->Identify(file.handle, &now));
  if (now.size != identity.size) {
    file.end_at_open = now.size;
    place = PlaceToAppend(table, file, now.size);
  }
  file.write_offset = place.offset;
  file.line_end_first = place.line_end_first;
  file.at_end = place.at_end;
}

// Keeps where the next append to `file` goes, now that `written` went to it at its place.
void RememberAppendPlace(FileTable& table, const OpenFile& file, std::string_view written) {
  table.known_append_place = KnownAppendPlace{};
  size_t last = written.find_last_not_of(kEndOfFileMark);
  FileIdentity identity;
  if (last == std::string_view::npos || table.disk->Identify(file.handle, &identity).number != 0) {
    return;
  }
  // Written at the end, the record's place in the file is not known (another writer may have
  // appended just before it): the next append goes at the end again, wherever that is.
  int64_t offset = file.at_end ? identity.size : file.write_offset + static_cast<int64_t>(last) + 1;
  table.known_append_place =
      KnownAppendPlace{file.name, identity, offset, written[last] != kLineEnd.back(), file.at_end};
}

// Puts a file whose write of `written` failed back as it was when it was opened: its size,
// and the end-of-file marks that lay from the place of the write to its end. Nothing can be
// done when that fails too; the failure of the write is the one told.
void PutBack(FileTable& table, const OpenFile& file, std::string_view written) {
  table.known_append_place = KnownAppendPlace{};
  table.disk->Truncate(file.handle, std::max(file.end_at_open, file.write_offset));
  int64_t marks =
      std::min(file.end_at_open - file.write_offset, static_cast<int64_t>(written.size()));
  if (marks > 0) {
    table.disk->WriteAt(file.handle, file.write_offset,
                        std::string(static_cast<size_t>(marks), kEndOfFileMark));
  }
}

}  // namespace

int FreeFileNumber(const FileTable& table) {
  for (int number = 1; number <= kHighestFileNumber; ++number) {
    if (!table.files[static_cast<size_t>(number)].open) return number;
  }
  RaiseFailure(kTooManyFiles);
}

void OpenFileAs(FileTable& table, std::string_view name, FileMode mode, int number) {
  CheckForBreak();
  OpenFile& file = FileNumbered(table, number);
  if (file.open) RaiseFailure(kFileAlreadyOpen);
  int handle = -1;
  RaiseIfFailed(table.disk->Open(name, mode, &handle));
  OpenFile opened;
  opened.open = true;
  opened.name = name;
  opened.mode = mode;
  opened.handle = handle;
  try {
    if (mode == FileMode::kAppend) LockWaiting(table, opened);
  } catch (...) {
    table.disk->Close(handle);
    throw;
  }
  file = std::move(opened);
  table.highest_opened = std::max(table.highest_opened, number);
}

void WriteToFile(FileTable& table, int number, std::string_view bytes) {
  CheckForBreak();
  OpenFile& file = FileNumbered(table, number);
  if (!file.open || file.mode == FileMode::kInput) RaiseFailure(kIllegalFunctionCall);
  file.pending_output.append(bytes);
}

int HandleOfFile(const FileTable& table, int number) {
  if (number < 1 || number > kHighestFileNumber) RaiseFailure(kIllegalFunctionCall);
  const OpenFile& file = table.files[static_cast<size_t>(number)];
  if (!file.open || file.mode != FileMode::kOutput) RaiseFailure(kIllegalFunctionCall);
  return file.handle;
}

void ReadFromStart(FileTable& table, int number, int64_t size_at_end) {
  CheckForBreak();
  OpenFile& file = FileNumbered(table, number);
  if (!file.open || file.mode != FileMode::kOutput || !file.pending_output.empty()) {
    RaiseFailure(kIllegalFunctionCall);
  }
  FileIdentity identity;
  RaiseIfFailed(table.disk->Identify(file.handle, &identity));
  if (size_at_end < 0) size_at_end = identity.size;
  if (!table.found_in_place.empty() && file.name == table.found_in_place) {
    // Nothing of this run's writes into it once the program has ended and what it left
    // running was ended: whatever grows it is another program's, and it is no password.
    if (identity.size > size_at_end) {
      RaiseIfFailed(FileFailure(kPathFileAccessError, file.name,
                                "grew after the command interpreter had ended: another program "
                                "writes into it",
                                true));
    }
    if (size_at_end > kMostInAFileFoundInPlace) {
      RaiseIfFailed(FileFailure(kPathFileAccessError, file.name,
                                "grew beyond 1 MiB in a folder where it cannot be made anew",
                                true));
    }
  }
  file.mode = FileMode::kInput;
  file.read_offset = 0;
  file.read_end = std::min(size_at_end, identity.size);
}

void CheckNothingWrittenYet(FileTable& table, int number) {
  OpenFile& file = FileNumbered(table, number);
  if (!file.open || file.mode != FileMode::kOutput) RaiseFailure(kIllegalFunctionCall);
  if (table.found_in_place.empty() || file.name != table.found_in_place) return;
  FileIdentity identity;
  RaiseIfFailed(table.disk->Identify(file.handle, &identity));
  if (identity.size > 0) {
    RaiseIfFailed(FileFailure(kPathFileAccessError, file.name,
                              "grew before the command interpreter had started: another "
                              "program writes into it",
                              true));
  }
  if (table.disk->OpenForWritingElsewhere(file.handle)) {
    RaiseIfFailed(FileFailure(kPathFileAccessError, file.name,
                              "is open for writing in another program, which may write into it "
                              "(a generator left by an earlier run)",
                              true));
  }
}

void ReadFromFile(FileTable& table, int number, std::string* bytes) {
  CheckForBreak();
  OpenFile& file = FileNumbered(table, number);
  if (!file.open || file.mode != FileMode::kInput) RaiseFailure(kIllegalFunctionCall);
  size_t most = kReadChunk;
  if (file.read_end >= 0) {
    most = static_cast<size_t>(
        std::clamp<int64_t>(file.read_end - file.read_offset, 0, static_cast<int64_t>(most)));
  }
  bytes->clear();
  if (most > 0) {
    RaiseIfFailed(table.disk->ReadAt(file.handle, file.read_offset, most, bytes));
  }
  file.read_offset += static_cast<int64_t>(bytes->size());
}

void PutWrittenFilesOnDisk(FileTable& table) {
  if (!table.written_since_sync) return;
  table.written_since_sync = false;
  RaiseIfFailed(table.disk->SyncWritten());
}

void KeepOtherRunsOutOfTheDirectory(FileTable& table, std::string_view held_file) {
  bool held = false;
  bool made_anew = true;
  RaiseIfFailed(table.disk->HoldCurrentDirectory(held_file, &held, &made_anew));
  table.found_in_place = made_anew ? std::string() : std::string(held_file);
  if (!held) RaiseFailure(kPermissionDenied, "another keltra is running in this directory");
}

void CloseAllFiles(FileTable& table) {
  CheckForBreak();
  RunTimeFailure first_failure;
  for (int number = 1; number <= table.highest_opened; ++number) {
    OpenFile& file = table.files[static_cast<size_t>(number)];
    if (!file.open) continue;
    RunTimeFailure answer;
    if (!file.pending_output.empty()) {
      if (file.mode == FileMode::kAppend) {
        try {
          FindPlaceFor(table, file);
        } catch (...) {
          // Nothing was written: the file is closed as it is, and the failure (or the
          // break) goes on.
          table.disk->Close(file.handle);
          file = OpenFile{};
          throw;
        }
      }
      table.written_since_sync = true;
      if (file.line_end_first) file.pending_output.insert(0, kLineEnd);
      // At the end of the file, the record goes wherever the end is when it is written.
      answer = file.mode == FileMode::kAppend && file.at_end
                   ? table.disk->WriteAtEnd(file.handle, file.pending_output)
                   : table.disk->WriteAt(file.handle, file.write_offset, file.pending_output);
      if (answer.number != 0) {
        PutBack(table, file, file.pending_output);
      } else if (file.mode == FileMode::kAppend) {
        RememberAppendPlace(table, file, file.pending_output);
      }
    }
    RunTimeFailure closed = table.disk->Close(file.handle);
    if (answer.number == 0) answer = std::move(closed);
    if (first_failure.number == 0) first_failure = std::move(answer);
    file = OpenFile{};
  }
  RaiseIfFailed(first_failure);
}

bool FindAppendPlace(std::string_view block, int64_t start, AppendPlace* place) {
  size_t last = block.find_last_not_of(kEndOfFileMark);
  if (last == std::string_view::npos && start > 0) return false;
  if (last == std::string_view::npos) {
    *place = AppendPlace{0, false, block.empty()};
  } else {
    *place = AppendPlace{start + static_cast<int64_t>(last) + 1, block[last] != kLineEnd.back(),
                         last + 1 == block.size()};
  }
  return true;
}

}  // namespace keltra
