#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keltra::platform {

// How a file is opened.
enum class FileMode {
  kInput,   // read only; the file must exist
  kOutput,  // write; created when absent, cut to length 0 when present
  kAppend,  // read and write; created when absent, kept as it is when present
};

// The file services the program uses. Every call returns 0 on success or the failure number
// the fault maps to, so that callers above this layer never see the system's own codes.
struct Disk {
  virtual ~Disk() = default;
  // Opens `name`, a program file name (".\" names allowed), and hands back a handle.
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

// The disk of this machine. Files it creates are for their owner alone (mode 0600): they
// hold passwords. Existing files keep their mode.
Disk& RealDisk();

// Where in the file services a system error was met.
enum class FileStep { kOpenForInput, kOpenForWriting, kRead, kWrite, kClose };

// The failure number for the system error `error` (an errno value) met in `step`.
int FailureForError(int error, FileStep step);

// A program file name as this system spells it: the backslash separates directories.
std::string NativeFileName(std::string_view name);

}  // namespace keltra::platform
