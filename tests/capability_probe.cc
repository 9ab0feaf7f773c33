// SPDX-License-Identifier: MIT
// Tells the end-to-end tests what this machine gives a program built as keltra is
// (tests/machine.py asks it): one line a capability, its name and "yes" or "no". With the
// argument "quit" it ends by SIGQUIT instead, for the tests to see what that leaves on
// standard error; with "start", it only starts and ends.

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include "platform/capabilities_for_test.h"

int main(int argc, char** argv) {
  using namespace keltra::platform;
  if (argc > 1 && strcmp(argv[1], "start") == 0) return 0;
  if (argc > 1 && strcmp(argv[1], "quit") == 0) {
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGQUIT, SIG_DFL);
    raise(SIGQUIT);
    return 1;
  }
  const struct {
    const char* name;
    bool given;
  } capabilities[] = {
      {"subreaper", SubreaperIsTaken()},
      {"shared-clone", CloneSharesMemory()},
      {"pipe-nowait", PipeTakesWritesThatNeverWait()},
      {"file-append", FileTakesWritesAtItsEnd()},
  };
  for (const auto& capability : capabilities) {
    printf("%s %s\n", capability.name, capability.given ? "yes" : "no");
  }
  return 0;
}
