// spawn_floor: the least a program can do to run a command COUNT times in turn. It starts
// PROGRAM with its arguments through posix_spawn, with this process's standard files,
// environment and signal settings, and waits for it to end before starting the next one.
// Nothing else happens per run, so its time is the floor for keltra's entry loop.
//
//   spawn_floor COUNT PROGRAM [ARGUMENT...]
//
// Exits 0 when every run was started and ended with exit code 0, else 1.

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace keltra {
namespace {

// Starts `argv` once and waits for it; returns its wait status, or -1 when it cannot start.
int SpawnAndWait(char** argv) {
  pid_t child = 0;
  int error = posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ);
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
  long count = argc >= 3 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (count <= 0) {
    std::fprintf(stderr, "usage: spawn_floor COUNT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  for (long run = 0; run < count; ++run) {
    int status = keltra::SpawnAndWait(argv + 2);
    if (status < 0) return 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "spawn_floor: run %ld of %s ended with status %d\n", run + 1, argv[2],
                   status);
      return 1;
    }
  }
  return 0;
}
