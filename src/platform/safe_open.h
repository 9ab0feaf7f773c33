// SPDX-License-Identifier: MIT

#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/error_mapping.h"

namespace keltra::platform {

// Opening the program's own files so that nothing else behind their names is ever touched:
// not a file of someone else's through a symbolic link, not a device, a FIFO, a socket or a
// directory. Every open is non-blocking, and what was opened is checked on the descriptor
// itself, never by name first. A file refused this way is the failure "Path/File access
// error", its reason saying what the file is.

// An open file, or why there is none.
struct OpenedFile {
  int fd = -1;
  bool created = false;  // the file was absent and this open made it (mode 0600)
  FileFault fault;       // failure 0 when `fd` is open
  dev_t device = 0;      // which file `fd` reaches
  ino_t inode = 0;
  int error = 0;      // the system's error, when the open itself failed
  bool gone = false;  // refused as it had lost its name (nlink 0) when it was looked at
};

// What a name turned out to hold.
struct FoundFile {
  mode_t type;  // st_mode
  uid_t owner;
  nlink_t names;  // hard links
};

// How a found file must be for the program to use it. Either is a regular file of this
// user's that not everyone may write (a file of the user's group that the group may write is
// used: a team's folder).
enum class FileUse {
  kScratch,  // the capture file: with no other name either
  kRecords,  // the list file
};

// Why the program may not use `found` for `use` while running as `user` ("is not a regular
// file", "belongs to another user", "is writable by everyone", "has other hard links", or
// "was removed while it was opened" for one with no name left), or null when it may.
const char* RefusalOf(const FoundFile& found, FileUse use, uid_t user);

// Opens `path` itself, never through a symbolic link, with `access` (O_RDONLY, O_WRONLY or
// O_RDWR), when it is a file of this user's for scratch use; creates it exclusively when it
// is absent and `create` is set. The descriptor blocks as a regular file does (the program
// that writes into it gets it as it is).
OpenedFile OpenScratchFile(const std::string& path, int access, bool create);

// Makes `path` anew, for reading and writing, for its owner alone: only when nothing stands
// at that name (else "File already exists" comes back: someone made it meanwhile).
OpenedFile CreateScratchFile(const std::string& path);

// Opens `path` for reading and writing when it is a regular file of this user's that not
// everyone may write, creating it exclusively
// when it is absent. A symbolic link in its place is followed only when it belongs to this
// user and leads to a file that exists (so a link nobody made for this user leads nowhere,
// and a dangling one creates nothing); so is each link it leads to.
OpenedFile OpenRecordsFile(const std::string& path);

// Where a symbolic link at `link_path` that holds `target` leads: `target` itself when it is
// absolute, else `target` in the directory that holds the link.
std::string LinkTargetPath(std::string_view link_path, std::string_view target);

}  // namespace keltra::platform
