#include "common/files.h"

#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {
namespace {

OpenFile& FileNumbered(FileTable& table, int number) {
  if (number < 1 || number > kHighestFileNumber) RaiseFailure(kIllegalFunctionCall);
  return table.files[static_cast<size_t>(number)];
}

void RaiseIfFailed(int failure) {
  if (failure != 0) RaiseFailure(failure);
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
  opened.mode = mode;
  opened.handle = handle;
  int failure = 0;
  if (mode == FileMode::kInput) {
    failure = table.disk->ReadAll(handle, &opened.input);
  } else if (mode == FileMode::kAppend) {
    std::string tail;
    int64_t size = 0;
    failure = table.disk->ReadTail(handle, kEndMarkWindow, &tail, &size);
    opened.write_offset = AppendStart(tail, size);
  }
  if (failure != 0) {
    table.disk->Close(handle);
    RaiseFailure(failure);
  }
  file = std::move(opened);
}

void WriteToFile(FileTable& table, int number, std::string_view bytes) {
  CheckForBreak();
  OpenFile& file = FileNumbered(table, number);
  if (!file.open || file.mode == FileMode::kInput) RaiseFailure(kIllegalFunctionCall);
  file.pending_output.append(bytes);
}

std::string_view InputOf(const FileTable& table, int number) {
  const OpenFile& file = table.files.at(static_cast<size_t>(number));
  return file.open && file.mode == FileMode::kInput ? std::string_view(file.input)
                                                    : std::string_view();
}

void CloseAllFiles(FileTable& table) {
  CheckForBreak();
  int first_failure = 0;
  for (OpenFile& file : table.files) {
    if (!file.open) continue;
    int failure = 0;
    if (!file.pending_output.empty()) {
      failure = table.disk->WriteAt(file.handle, file.write_offset, file.pending_output);
      if (failure != 0) table.disk->Truncate(file.handle, file.write_offset);
    }
    int close_failure = table.disk->Close(file.handle);
    if (failure == 0) failure = close_failure;
    if (first_failure == 0) first_failure = failure;
    file = OpenFile{};
  }
  RaiseIfFailed(first_failure);
}

int64_t AppendStart(std::string_view tail, int64_t size) {
  size_t mark = tail.find('\x1a');
  if (mark == std::string_view::npos) return size;
  if (tail.find_first_not_of('\x1a', mark) != std::string_view::npos) return size;
  return size - static_cast<int64_t>(tail.size() - mark);
}

}  // namespace keltra
