// SPDX-License-Identifier: MIT

#pragma once

#include <sys/types.h>

#include <vector>

namespace keltra::platform {

// The processes of the run: the interpreter and all it started, each of which becomes
// keltra's child once its parent has ended (keltra is their reaper). keltra knows the
// children it had before it first started the interpreter (a job of the shell that started
// keltra, such as a logger of its output) and leaves them alone, reaping them when they end.
struct RunProcesses {
  bool prepared = false;   // BeforeFirstStart has been called
  bool reaper = false;     // what the run leaves running becomes keltra's child
  bool own_group = false;  // the interpreter is started in a process group of its own
  std::vector<pid_t> not_of_the_run;

  // Before the first start of the interpreter (later calls do nothing): the children there
  // are now are not the run's, and keltra becomes the reaper of everything the interpreter
  // starts. Where the system refuses that (or has no such call), the interpreter is started
  // in a process group of its own (`own_group`), which EndLeftovers ends as a whole, unless
  // keltra is the foreground job of a terminal: the terminal's keys and its use stay the
  // foreground job's, and what the interpreter leaves running is then adopted by another
  // process and runs on, as after any program a shell started.
  void BeforeFirstStart();

  // Ends what the interpreter `interpreter` (waited for already) left running, a job it put
  // in the background or a process it did not wait for, found in the system's list of
  // keltra's children where there is one (/proc), else among the process ids given since the
  // interpreter was made: each is asked to end (SIGTERM, and SIGCONT for one that is
  // stopped), killed when still there half a second after the first was asked, and waited
  // for. Children that are not the run's are reaped when they have ended and left alone
  // otherwise. In a process group of its own, each process of the group, which has gone
  // elsewhere, is asked and killed in the same way, and looked at until none is left.
  // Returns when no process of the run is left.
  void EndLeftovers(pid_t interpreter);
};

}  // namespace keltra::platform
