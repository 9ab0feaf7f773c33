// SPDX-License-Identifier: MIT

#include "platform/file_lock.h"

#include <errno.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace keltra::platform {
namespace {

// The errors of a file system that keeps no locks.
bool KeepsNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

}  // namespace

// Writes *error only for kFailed; after the other answers it still holds what the caller put
// there.
LockAnswer TryLock(int fd, int* error) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockAnswer::kHeldByAnother;
    if (KeepsNoLocks(errno)) return LockAnswer::kNotKept;
    *error = errno;
    return LockAnswer::kFailed;
  }
  return LockAnswer::kTaken;
}

void WaitAMoment() {
  timespec moment = {0, 2'000'000};
  nanosleep(&moment, nullptr);
}

}  // namespace keltra::platform
