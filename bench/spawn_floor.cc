// SPDX-License-Identifier: MIT

// spawn_floor: the least a program can do to run a command COUNT times in turn. It starts
// PROGRAM with its arguments through posix_spawn, with this process's standard files,
// environment and signal settings, and waits for it to end before starting the next one.
// Nothing else happens per run, so its time is the floor for keltra's entry loop.
//
//   spawn_floor [--capture FILE] COUNT PROGRAM [ARGUMENT...]
//
// With --capture, FILE is opened once and emptied before every run (ftruncate and a seek to
// its start), and each run gets it as standard output: the floor of keltra's own job, which
// hands the interpreter its capture file the same way.
//
// Exits 0 when every run was started and ended with exit code 0, else 1.

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace keltra {
namespace {

// Starts `argv` once and waits for it, its standard output `capture` emptied first (-1: this
// process's own); returns its wait status, or -1 when it cannot start.
int SpawnAndWait(char** argv, int capture) {
  pid_t child = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture >= 0) {
    if (ftruncate(capture, 0) != 0 || lseek(capture, 0, SEEK_SET) != 0) {
      std::fprintf(stderr, "spawn_floor: cannot empty the capture file: %s\n",
                   std::strerror(errno));
      return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, capture, STDOUT_FILENO);
  }
  int error = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "spawn_floor: %s: %s\n", argv[0], std::strerror(error));
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace
}  // namespace keltra

int main(int argc, char** argv) {
  int capture = -1;
  if (argc >= 3 && std::strcmp(argv[1], "--capture") == 0) {
    capture = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (capture < 0) {
      std::fprintf(stderr, "spawn_floor: %s: %s\n", argv[2], std::strerror(errno));
      return 1;
    }
    argc -= 2;
    argv += 2;
  }
  long count = argc >= 3 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (count <= 0) {
    std::fprintf(stderr, "usage: spawn_floor [--capture FILE] COUNT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  for (long run = 0; run < count; ++run) {
    int status = keltra::SpawnAndWait(argv + 2, capture);
    if (status < 0) return 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "spawn_floor: run %ld of %s ended with status %d\n", run + 1, argv[2],
                   status);
      return 1;
    }
  }
  return 0;
}
