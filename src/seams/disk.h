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

// The file services the program uses. Names are the program's own (".\" names); every call
// returns 0 on success or the failure number the fault maps to, so that nothing above this
// seam ever sees the system's own codes.
struct Disk {
  virtual ~Disk() = default;
  // Opens `name` and hands back a handle.
  virtual int Open(std::string_view name, FileMode mode, int* handle) = 0;
  // Reads the whole file, from its start.
  virtual int ReadAll(int handle, std::string* bytes) = 0;
  // Reads at most `most` bytes from the end of the file and tells the file's size.
  virtual int ReadTail(int handle, size_t most, std::string* tail, int64_t* size) = 0;
  // Writes all of `bytes` at `offset`.
  virtual int WriteAt(int handle, int64_t offset, std::string_view bytes) = 0;
  // Cuts the file to `size` bytes.
  virtual int Truncate(int handle, int64_t size) = 0;
  virtual int Close(int handle) = 0;
};

}  // namespace keltra
