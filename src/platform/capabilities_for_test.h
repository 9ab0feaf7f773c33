// SPDX-License-Identifier: MIT
// What this machine gives a program of keltra's build, for the tests that leave out what it
// cannot do: an emulator such as qemu-user runs the program but not every call as the kernel
// does. Each question is asked the way keltra's own code asks it, and leaves the caller as it
// was.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keltra::platform {

// Whether a process may become the reaper of what its children leave behind
// (PR_SET_CHILD_SUBREAPER); asked in a child of its own.
inline bool SubreaperIsTaken() {
  pid_t child = fork();
  if (child == 0) _exit(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Whether a child made with clone(CLONE_VM | CLONE_VFORK) shares its parent's memory until it
// ends, as the interpreter's start relies on to tell why it could not start.
inline bool CloneSharesMemory() {
  static volatile sig_atomic_t written_by_the_child = 0;
  alignas(16) static char stack[64 * 1024];
  written_by_the_child = 0;
  pid_t child = clone(
      [](void*) -> int {
        written_by_the_child = 1;
        return 0;
      },
      stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
  if (child < 0) return false;
  waitpid(child, nullptr, 0);
  return written_by_the_child == 1;
}

// Whether a pipe takes a write that never waits (pwritev2 with RWF_NOWAIT), as standard
// output is written.
inline bool PipeTakesWritesThatNeverWait() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  char byte = 'x';
  iovec piece = {&byte, 1};
  bool taken = pwritev2(ends[1], &piece, 1, -1, RWF_NOWAIT) == 1;
  close(ends[0]);
  close(ends[1]);
  return taken;
}

// Whether a file takes a write at its end wherever the descriptor stands (pwritev2 with
// RWF_APPEND), as the list file is written.
inline bool FileTakesWritesAtItsEnd() {
  char name[] = "/tmp/keltra-probe-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return false;
  unlink(name);
  char byte = 'x';
  iovec piece = {&byte, 1};
  struct stat info;
  bool taken = pwrite(fd, &byte, 1, 0) == 1 && pwritev2(fd, &piece, 1, -1, RWF_APPEND) == 1 &&
               fstat(fd, &info) == 0 && info.st_size == 2;
  close(fd);
  return taken;
}

}  // namespace keltra::platform
