// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "seams/failure.h"

namespace keltra {

// How a file is opened. Whatever the mode, only a regular file is opened (a directory, a
// device, a FIFO or a socket is refused), and a file is created for its owner alone.
enum class FileMode {
  // Read only; the file must exist. As for output, the file must be the user's own, with no
  // other name, and a symbolic link in its place is refused.
  kInput,
  // Write, and read back what was written; created when absent, cut to length 0 when present.
  kOutput,
  // Read and write; created when absent, kept as it is when present. A symbolic link in its
  // place is followed only when it belongs to the user and leads to a file that exists.
  kAppend,
};

// Which file an open handle reaches, and its size and time of last change: two handles with
// the same `device` and `file` reach the same file, and a file whose size and time of change
// are as they were has not been written meanwhile.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  int64_t size = 0;
  int64_t changed = 0;  // nanoseconds

  bool operator==(const FileIdentity&) const = default;
};

// The file services the program uses. Names are the program's own (".\" names), and faults
// come back as failure numbers, so that nothing above this seam ever sees the system's codes.
//
// How it fails: each service answers a RunTimeFailure, number 0 when it did what was asked;
// else the failure number the fault maps to, with a detail that names the file as the
// messages show it and says why (FileFailure): "PWord.dbf: No space left on device", or for
// a file refused for what it is, "PWTemp.txt is a symbolic link".
struct Disk {
  virtual ~Disk() = default;
  // Opens `name` and hands back a handle.
  virtual RunTimeFailure Open(std::string_view name, FileMode mode, int* handle) = 0;
  // Reads at most `most` bytes at `offset` into *bytes: fewer only at the end of the file.
  virtual RunTimeFailure ReadAt(int handle, int64_t offset, size_t most, std::string* bytes) = 0;
  // Tells which file the handle reaches and how it stands now (see FileIdentity).
  virtual RunTimeFailure Identify(int handle, FileIdentity* identity) = 0;
  // Whether another program has the file the handle reaches open for writing, as far as the
  // system shows it (the user's own programs); false where it cannot tell.
  virtual bool OpenForWritingElsewhere(int handle) = 0;
  // Writes all of `bytes` at `offset`.
  virtual RunTimeFailure WriteAt(int handle, int64_t offset, std::string_view bytes) = 0;
  // Writes all of `bytes` at the end of the file as it stands when they go in: a writer that
  // appends meanwhile without a lock loses nothing to them.
  virtual RunTimeFailure WriteAtEnd(int handle, std::string_view bytes) = 0;
  // Cuts the file to `size` bytes.
  virtual RunTimeFailure Truncate(int handle, int64_t size) = 0;
  // Closes the file; a lock it holds is given up.
  virtual RunTimeFailure Close(int handle) = 0;

  // Tries once, without waiting, to take the exclusive lock of the open file, which keeps
  // other runs of the program from using it meanwhile: *locked is false when another run
  // holds it. A file system that keeps no locks takes none and answers *locked true.
  virtual RunTimeFailure TryLock(int handle, bool* locked) = 0;
  // Waits a moment between two tries to lock: a few milliseconds, or less.
  virtual void WaitAMoment() = 0;
  // Puts the data of every file written since the last call on the disk, and for a file this
  // program created, its name in its directory too, so that they outlast a loss of power.
  virtual RunTimeFailure SyncWritten() = 0;
  // Keeps every other run of the program out of the current directory for as long as this
  // one lasts, whatever the directory's mode: *held is false when another run holds it
  // already. The one object every run locks is the file `held_file` (the capture file),
  // opened as for output is; once its lock is held, a file made anew takes its place where
  // the directory allows it, so that nothing left running by an earlier run can write into
  // this run's file. From then on, opening `held_file` for output or input reaches that
  // file, open for the whole run: emptied for output, read from its start, and its closing
  // keeps it open. *made_anew is false where no file could be made anew (a directory the user
  // may not write): the file found is used, and what an earlier run left writing may write
  // into it. Answers the failure when no lock can be had: the run does not go on without one.
  virtual RunTimeFailure HoldCurrentDirectory(std::string_view held_file, bool* held,
                                              bool* made_anew) = 0;
};

// A ".\" name as the messages show it: "PWord.dbf" for ".\PWord.dbf".
std::string_view NameInMessages(std::string_view name);

// The failure `number` met on the file `name` (a ".\" name), as a disk answers it: the
// name as the messages show it, then ": " and the system's `reason` ("PWord.dbf: Permission
// denied"), or with `refused`, a space and what the file is ("PWTemp.txt is a symbolic
// link"); the name alone when there is no reason.
RunTimeFailure FileFailure(int number, std::string_view name, std::string_view reason,
                           bool refused = false);

}  // namespace keltra
