// SPDX-License-Identifier: MIT

#include "platform/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include "platform/signals.h"
#include "platform/waits.h"
#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// Writes from `offset` on, or at the descriptor's offset when `offset` is negative.
int WriteFrom(int fd, int64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = offset < 0 ? write(fd, bytes.data(), bytes.size())
                             : pwrite(fd, bytes.data(), bytes.size(), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(put));
    if (offset >= 0) offset += put;
  }
  return 0;
}

// How a write to an output may wait.
enum class OutputKind : char {
  kUnknown,
  kNeverWaits,  // a file, or a device that is not a terminal: written as it comes
  kNowait,      // a pipe or a socket: each write asked never to block
  kPipeRoom,    // a pipe that refuses RWF_NOWAIT (a named FIFO): written what room it has
  kPolled,      // a terminal, or a socket on a system without RWF_NOWAIT
};

// The kind of standard output and standard error, looked at once: it stays what it was given.
// Kept here for the give-back that the stop and fault handlers write with WriteAllWaking.
OutputKind kinds[3] = {OutputKind::kUnknown, OutputKind::kUnknown, OutputKind::kUnknown};

OutputKind KindOf(int fd) {
  OutputKind* known = fd >= 0 && fd <= 2 ? &kinds[fd] : nullptr;
  if (known != nullptr && *known != OutputKind::kUnknown) return *known;
  struct stat found = {};
  OutputKind kind = OutputKind::kPolled;  // what cannot be looked at is treated with care
  if (fstat(fd, &found) == 0) {
    if (S_ISFIFO(found.st_mode) || S_ISSOCK(found.st_mode)) {
      kind = OutputKind::kNowait;
    } else if (S_ISCHR(found.st_mode)) {
      kind = isatty(fd) == 1 ? OutputKind::kPolled : OutputKind::kNeverWaits;
    } else {
      kind = OutputKind::kNeverWaits;
    }
  }
  if (known != nullptr) *known = kind;
  return kind;
}

// The room a pipe has now: its size less what waits in it to be read (at least 1, and 1 where
// either cannot be asked).
size_t RoomInPipe(int fd) {
  int size = fcntl(fd, F_GETPIPE_SZ);
  int waiting = 0;
  if (size <= 0 || ioctl(fd, FIONREAD, &waiting) != 0 || waiting >= size) return 1;
  return static_cast<size_t>(size - waiting);
}

// One write of `bytes` to `fd` of `kind`, that never waits without a signal being able to end
// the wait (and, with `break_stops`, a break): -1 and EAGAIN when there is no room, EINTR when
// the wait was cut short.
ssize_t WriteSome(int fd, OutputKind* kind, std::string_view bytes, bool break_stops) {
  if (*kind == OutputKind::kNowait) {
    iovec piece = {const_cast<char*>(bytes.data()), bytes.size()};
    ssize_t put = pwritev2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (put >= 0 || (errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS)) return put;
    // This system writes this pipe or socket only as it likes (a named FIFO refuses the flag).
    struct stat found = {};
    bool pipe = fstat(fd, &found) == 0 && S_ISFIFO(found.st_mode);
    *kind = pipe ? OutputKind::kPipeRoom : OutputKind::kPolled;
    if (fd >= 0 && fd <= 2) kinds[fd] = *kind;
  }
  if (*kind == OutputKind::kPipeRoom) {
    // poll(2) tells room only for a whole free page: the pipe is written, blocking, no more
    // than the room it has, so that what fits goes in; a write that waits for room is cut
    // short by a signal, and by a break that came before the call was marked.
    BlockingCall during;
    if (break_stops && BreakIsPending()) {
      errno = EINTR;
      return -1;
    }
    return write(fd, bytes.data(), std::min(bytes.size(), RoomInPipe(fd)));
  }
  // poll(2) tells room for at least PIPE_BUF bytes in a pipe; a terminal that fills up
  // meanwhile keeps the write waiting, which a signal then cuts short.
  BlockingCall during;
  pollfd room = {fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&room, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    errno = EAGAIN;
    return -1;
  }
  return write(fd, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
}

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  return WriteFrom(fd, -1, bytes);
}

int WriteAllAt(int fd, int64_t offset, std::string_view bytes) {
  return WriteFrom(fd, offset, bytes);
}

int WriteAllWaking(int fd, std::string_view bytes, bool break_stops) {
  OutputKind kind = KindOf(fd);
  if (kind == OutputKind::kNeverWaits) return WriteAll(fd, bytes);
  while (!bytes.empty()) {
    ssize_t put = WriteSome(fd, &kind, bytes, break_stops);
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put == 0) return ENOSPC;
    int error = errno;
    if (error != EINTR && error != EAGAIN) return error;
    // No room (also on an output left non-blocking by whoever shares it), or a wait for it cut
    // short: looked at before every wait, and the wait wakes for a signal that comes after
    // the look.
    if (EndingSignal() != 0 || (break_stops && BreakIsPending())) return EINTR;
    if (error == EAGAIN) WaitForRoom(fd, -1, WakeFor::kNewSignal);
  }
  return 0;
}

}  // namespace keltra::platform
