#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keltra {

// How a file is opened.
enum class FileMode {
  kInput,   // read only; the file must exist
  kOutput,  // write; created when absent, cut to length 0 when present
  kAppend,  // read and write; created when absent, kept as it is when present
};

// What a file service answers: failure 0 when it did what was asked; else the failure number
// the fault maps to, and why: the system's reason ("No space left on device"), or, when the
// file was refused, what it is ("is a symbolic link").
struct DiskAnswer {
  int failure = 0;
  std::string reason;
  bool refused = false;  // `reason` says what the file is
};

// The file services the program uses. Names are the program's own (".\" names), and faults
// come back as failure numbers, so that nothing above this seam ever sees the system's codes.
struct Disk {
  virtual ~Disk() = default;
  // Opens `name` and hands back a handle.
  virtual DiskAnswer Open(std::string_view name, FileMode mode, int* handle) = 0;
  // Reads the whole file, from its start.
  virtual DiskAnswer ReadAll(int handle, std::string* bytes) = 0;
  // Reads at most `most` bytes from the end of the file and tells the file's size.
  virtual DiskAnswer ReadTail(int handle, size_t most, std::string* tail, int64_t* size) = 0;
  // Writes all of `bytes` at `offset`.
  virtual DiskAnswer WriteAt(int handle, int64_t offset, std::string_view bytes) = 0;
  // Cuts the file to `size` bytes.
  virtual DiskAnswer Truncate(int handle, int64_t size) = 0;
  virtual DiskAnswer Close(int handle) = 0;
};

}  // namespace keltra
