#include "platform/write_all.h"

#include <errno.h>
#include <unistd.h>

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

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  return WriteFrom(fd, -1, bytes);
}

int WriteAllAt(int fd, int64_t offset, std::string_view bytes) {
  return WriteFrom(fd, offset, bytes);
}

}  // namespace keltra::platform
