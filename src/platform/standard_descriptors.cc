// SPDX-License-Identifier: MIT

#include "platform/standard_descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace keltra::platform {

void KeepStandardDescriptorsTaken() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open(2) takes the lowest free descriptor: this one, as the lower ones are open. A
    // descriptor opened for a path alone is never read or written (EBADF), and needs nothing
    // but the root directory to be there. It fails only where the system gives no descriptor
    // at all (a limit under three): then no file of the run's can be opened there either.
    int placeholder = open("/", O_PATH);
    if (placeholder >= 0 && placeholder != fd) close(placeholder);
  }
}

}  // namespace keltra::platform
