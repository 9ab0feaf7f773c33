// SPDX-License-Identifier: MIT

#pragma once

namespace keltra::platform {

// Advisory locks that keep runs of the program out of each other's way. A lock is exclusive
// and belongs to the open file that took it; closing the file gives it up. A file system that
// keeps no locks takes none, and says so.

// What an attempt to lock came to.
enum class LockAnswer {
  kTaken,          // this program holds the lock
  kNotKept,        // the file system keeps no locks: none was taken
  kHeldByAnother,  // another open file holds it
  kFailed,         // the system refused; its error is in *error
};

// Tries once, without waiting, to take the lock of the open file `fd`.
LockAnswer TryLock(int fd, int* error);

// Waits a moment between two tries: a few milliseconds, or less when a signal comes.
void WaitAMoment();

}  // namespace keltra::platform
