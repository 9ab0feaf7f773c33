#include "platform/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/signals.h"
#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// The non-blocking descriptors of standard output and standard error (-1: none).
int writers[3] = {-1, -1, -1};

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

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  return WriteFrom(fd, -1, bytes);
}

int WriteAllAt(int fd, int64_t offset, std::string_view bytes) {
  return WriteFrom(fd, offset, bytes);
}

void OpenNonBlockingWriter(int fd) {
  if (fd < 1 || fd > 2 || writers[fd] >= 0) return;
  struct stat found = {};
  if (fstat(fd, &found) != 0) return;
  // A file or a device opened anew would not share the descriptor's offset: only pipes and
  // terminals, which have none, are opened again.
  if (!S_ISFIFO(found.st_mode) && !(S_ISCHR(found.st_mode) && isatty(fd) == 1)) return;
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  writers[fd] = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int WriteAllWaking(int fd, std::string_view bytes, bool break_stops) {
  int writer = fd >= 1 && fd <= 2 ? writers[fd] : -1;
  if (writer < 0) return WriteAll(fd, bytes);
  while (!bytes.empty()) {
    ssize_t put = write(writer, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put == 0) return ENOSPC;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return errno;
    // No room: looked at before every wait, and the wait wakes for a signal that comes
    // after the look.
    if (EndingSignal() != 0 || (break_stops && BreakIsPending())) return EINTR;
    WaitForRoom(writer, -1, WakeFor::kNewSignal);
  }
  return 0;
}

}  // namespace keltra::platform
