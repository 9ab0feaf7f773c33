// SPDX-License-Identifier: MIT

#include "platform/standard_descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace keltra::platform {
namespace {

// In a child of its own, which has `closed` closed: what KeepStandardDescriptorsTaken leaves.
// The child's exit status tells what it found, 0 when all was as it should be.
int InAChildWith(std::vector<int> closed) {
  pid_t child = fork();
  if (child == 0) {
    for (int fd : closed) close(fd);
    KeepStandardDescriptorsTaken();
    int fds[2];
    if (pipe(fds) != 0) _exit(10);
    if (fds[0] <= 2 || fds[1] <= 2) _exit(11);  // a pipe took a standard descriptor
    char byte = 'x';
    for (int fd : closed) {
      // The placeholder is open, and neither read nor written: as closed, EBADF.
      if (fcntl(fd, F_GETFD) == -1) _exit(12);
      if (read(fd, &byte, 1) != -1 || errno != EBADF) _exit(13);
      if (write(fd, &byte, 1) != -1 || errno != EBADF) _exit(14);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(KeepStandardDescriptorsTakenTest, AClosedOneGetsAPlaceholderThatFailsAsClosed) {
  std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    std::string named;
    for (int fd : closed) named += std::to_string(fd) + " ";
    EXPECT_EQ(InAChildWith(closed), 0) << "closed: " << named;
  }
}

TEST(KeepStandardDescriptorsTakenTest, AnOpenOneIsLeftAlone) {
  int before = fcntl(1, F_GETFL);
  KeepStandardDescriptorsTaken();
  EXPECT_EQ(fcntl(1, F_GETFL), before);
}

}  // namespace
}  // namespace keltra::platform
