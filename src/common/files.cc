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

void RaiseIfFailed(std::string_view name, const DiskAnswer& answer) {
  if (answer.failure != 0) RaiseFailure(answer.failure, FailureDetail(name, answer));
}

// Waits until this run alone holds the lock of the open file, looking at the break request
// between tries.
void LockWaiting(FileTable& table, const OpenFile& file) {
  for (;;) {
    bool locked = false;
    RaiseIfFailed(file.name, table.disk->TryLock(file.handle, &locked));
    if (locked) return;
    CheckForBreak();
    table.disk->WaitAMoment();
  }
}

// Reads the open file back from its end, a chunk at a time, until the place for an append is
// found.
AppendPlace PlaceToAppend(FileTable& table, const OpenFile& file) {
  int64_t size = 0;
  RaiseIfFailed(file.name, table.disk->Size(file.handle, &size));
  AppendPlace place;
  std::string block;
  for (int64_t end = size;;) {
    int64_t start = std::max<int64_t>(0, end - static_cast<int64_t>(kReadChunk));
    RaiseIfFailed(file.name,
                  table.disk->ReadAt(file.handle, start, static_cast<size_t>(end - start), &block));
    if (FindAppendPlace(block, start, &place)) return place;
    end = start;
    CheckForBreak();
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
  RaiseIfFailed(name, table.disk->Open(name, mode, &handle));
  OpenFile opened;
  opened.open = true;
  opened.name = name;
  opened.mode = mode;
  opened.handle = handle;
  try {
    if (mode == FileMode::kAppend) {
      LockWaiting(table, opened);
      AppendPlace place = PlaceToAppend(table, opened);
      opened.write_offset = place.offset;
      opened.line_end_first = place.line_end_first;
    }
  } catch (...) {
    table.disk->Close(handle);
    throw;
  }
  file = std::move(opened);
}

void WriteToFile(FileTable& table, int number, std::string_view bytes) {
  CheckForBreak();
  OpenFile& file = FileNumbered(table, number);
  if (!file.open || file.mode == FileMode::kInput) RaiseFailure(kIllegalFunctionCall);
  file.pending_output.append(bytes);
}

void ReadFromFile(FileTable& table, int number, std::string* bytes) {
  CheckForBreak();
  OpenFile& file = FileNumbered(table, number);
  if (!file.open || file.mode != FileMode::kInput) RaiseFailure(kIllegalFunctionCall);
  RaiseIfFailed(file.name, table.disk->ReadAt(file.handle, file.read_offset, kReadChunk, bytes));
  file.read_offset += static_cast<int64_t>(bytes->size());
}

void PutWrittenFilesOnDisk(FileTable& table) {
  if (table.written_since_sync.empty()) return;
  std::string name = std::move(table.written_since_sync);
  table.written_since_sync.clear();
  RaiseIfFailed(name, table.disk->SyncWritten());
}

void KeepOtherRunsOutOfTheDirectory(FileTable& table) {
  bool held = false;
  DiskAnswer answer = table.disk->HoldCurrentDirectory(&held);
  if (answer.failure != 0) RaiseFailure(answer.failure, "the current directory: " + answer.reason);
  if (!held) RaiseFailure(kPermissionDenied, "another keltra is running in this directory");
}

void CloseAllFiles(FileTable& table) {
  CheckForBreak();
  std::string first_name;
  DiskAnswer first_failure;
  for (OpenFile& file : table.files) {
    if (!file.open) continue;
    DiskAnswer answer;
    if (!file.pending_output.empty()) {
      table.written_since_sync = file.name;
      if (file.line_end_first) file.pending_output.insert(0, "\r\n");
      answer = table.disk->WriteAt(file.handle, file.write_offset, file.pending_output);
      if (answer.failure != 0) table.disk->Truncate(file.handle, file.write_offset);
    }
    DiskAnswer closed = table.disk->Close(file.handle);
    if (answer.failure == 0) answer = std::move(closed);
    if (first_failure.failure == 0 && answer.failure != 0) {
      first_failure = std::move(answer);
      first_name = file.name;
    }
    file = OpenFile{};
  }
  RaiseIfFailed(first_name, first_failure);
}

std::string_view NameInMessages(std::string_view name) {
  if (name.starts_with(".\\")) name.remove_prefix(2);
  return name;
}

std::string FailureDetail(std::string_view name, const DiskAnswer& answer) {
  std::string detail(NameInMessages(name));
  if (answer.reason.empty()) return detail;
  return detail + (answer.refused ? " " : ": ") + answer.reason;
}

bool FindAppendPlace(std::string_view block, int64_t start, AppendPlace* place) {
  size_t last = block.find_last_not_of('\x1a');
  if (last == std::string_view::npos && start > 0) return false;
  if (last == std::string_view::npos) {
    *place = AppendPlace{0, false};
  } else {
    *place = AppendPlace{start + static_cast<int64_t>(last) + 1, block[last] != '\n'};
  }
  return true;
}

}  // namespace keltra
