#include "common/files.h"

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
  DiskAnswer answer;
  if (mode == FileMode::kAppend) {
    std::string tail;
    int64_t size = 0;
    answer = table.disk->ReadTail(handle, kEndMarkWindow, &tail, &size);
    opened.write_offset = AppendStart(tail, size);
  }
  if (answer.failure != 0) {
    table.disk->Close(handle);
    RaiseIfFailed(name, answer);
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

void CloseAllFiles(FileTable& table) {
  CheckForBreak();
  std::string first_name;
  DiskAnswer first_failure;
  for (OpenFile& file : table.files) {
    if (!file.open) continue;
    DiskAnswer answer;
    if (!file.pending_output.empty()) {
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

int64_t AppendStart(std::string_view tail, int64_t size) {
  size_t mark = tail.find('\x1a');
  if (mark == std::string_view::npos) return size;
  if (tail.find_first_not_of('\x1a', mark) != std::string_view::npos) return size;
  return size - static_cast<int64_t>(tail.size() - mark);
}

}  // namespace keltra
