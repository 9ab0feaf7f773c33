// SPDX-License-Identifier: MIT

#include "platform/run_processes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/child_start.h"
#include "platform/signals.h"
#include "platform/waits.h"

namespace keltra::platform {
namespace {

// How long what the interpreter left running may take to end once asked, before it is killed.
constexpr long kLeftoverGrace = 500;  // milliseconds

// The largest process id the system gives, beyond which ids start again from the lowest.
constexpr pid_t kLargestProcessId = 4 * 1024 * 1024;

// Whether `pid` is a child of keltra's (running, stopped or ended), without reaping it.
bool IsOwnChild(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT) == 0;
}

// The processes that are keltra's children now, from the system's list of them; false when
// there is no such list (no /proc). Read with the system's own calls: the list is looked at
// before every run starts, and keltra's streams would bring in much more of the C++ library.
bool ListedChildren(std::vector<pid_t>* children) {
  children->clear();
  std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string listed;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    listed.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  long pid = 0;
  bool in_number = false;
  for (char c : listed) {
    if (c >= '0' && c <= '9') {
      pid = pid * 10 + (c - '0');
      in_number = true;
    } else if (in_number) {
      children->push_back(static_cast<pid_t>(pid));
      pid = 0;
      in_number = false;
    }
  }
  if (in_number) children->push_back(static_cast<pid_t>(pid));
  return true;
}

// Without a list of children: those of keltra's children that the system made after
// `interpreter`, found among the ids it gave since then, up to `newest`.
std::vector<pid_t> ChildrenMadeSince(pid_t interpreter, pid_t newest) {
  std::vector<pid_t> children;
  if (newest <= 0) return children;  // no process could be made to tell
  for (pid_t pid = interpreter;;) {
    pid = pid >= kLargestProcessId ? 1 : pid + 1;
    if (IsOwnChild(pid)) children.push_back(pid);
    if (pid == newest || pid == interpreter) break;
  }
  return children;
}

// What the interpreter `interpreter` left running and is now keltra's child (none when keltra
// is not the reaper): from the system's list of keltra's children where there is one, else
// among the process ids given since the interpreter was made.
std::vector<pid_t> LeftNow(const RunProcesses& processes, pid_t interpreter) {
  std::vector<pid_t> children;
  if (!processes.reaper) return children;
  if (!ListedChildren(&children)) children = ChildrenMadeSince(interpreter, NewestProcessId());
  const std::vector<pid_t>& others = processes.not_of_the_run;
  std::erase_if(children, [&others](pid_t pid) {
    return std::find(others.begin(), others.end(), pid) != others.end();
  });
  return children;
}

// Whether keltra is the foreground job of a terminal on its standard input, output or error.
bool InTheForeground() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (isatty(fd) && tcgetpgrp(fd) == getpgrp()) return true;
  }
  return false;
}

// The state of process `pid` (its letter in /proc/PID/stat) when it is in process group
// `group`; 0 when it is not, or cannot be read.
char StateInGroup(const char* pid, pid_t group) {
  std::string path = std::string("/proc/") + pid + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  // After the name in parentheses, which may hold anything: the state, the parent, the group.
  const char* after_name = strrchr(text, ')');
  char state = 0;
  long parent = 0;
  long its_group = 0;
  if (after_name == nullptr ||
      sscanf(after_name + 1, " %c %ld %ld", &state, &parent, &its_group) != 3) {
    return 0;
  }
  return its_group == group ? state : 0;
}

// Whether a process of `group` still runs: one that has ended and waits for its new parent to
// reap it runs no more, which only /proc tells; without it, any process of the group counts.
bool GroupRuns(pid_t group) {
  if (kill(-group, 0) != 0) return false;
  DIR* listing = opendir("/proc");
  if (listing == nullptr) return true;
  bool runs = false;
  bool listed = false;
  while (dirent* entry = readdir(listing)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    listed = true;
    char state = StateInGroup(entry->d_name, group);
    if (state != 0 && state != 'Z' && state != 'X') {
      runs = true;
      break;
    }
  }
  closedir(listing);
  return runs || !listed;
}

// How long, once killed, the processes of a group of their own may take to be gone (where
// only the system's knowledge of them tells, their new parent must reap them) before keltra
// stops looking: a parent that never reaps would hold the run otherwise.
constexpr long kGroupGone = 2000;  // milliseconds

// Ends what is left of the process group `group` (the interpreter's own, it has ended): each
// is asked to end, killed when still there half a second later, and looked for until none is
// left; children of keltra's among them are reaped meanwhile.
void EndGroup(pid_t group) {
  int64_t kill_at = -1;
  int64_t give_up_at = -1;
  while (GroupRuns(group)) {
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    int64_t now = MillisecondsNow();
    if (kill_at < 0) {
      kill(-group, SIGTERM);
      kill(-group, SIGCONT);
      kill_at = now + kLeftoverGrace;
    } else if (give_up_at < 0 && now >= kill_at) {
      kill(-group, SIGKILL);
      give_up_at = now + kGroupGone;
    } else if (give_up_at >= 0 && now >= give_up_at) {
      return;
    }
    WaitForInput(-1, 5, WakeFor::kNewSignal);
  }
  // None runs, yet the group is there: those that ended wait to be reaped, or one was made
  // after the last look and never asked. Killed, it goes with them, and a killed process
  // makes no other.
  if (kill(-group, 0) == 0) kill(-group, SIGKILL);
}

}  // namespace

void RunProcesses::BeforeFirstStart() {
  if (prepared) return;
  prepared = true;
  ListedChildren(&not_of_the_run);
#ifdef PR_SET_CHILD_SUBREAPER
  reaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
#endif
  own_group = !reaper && !InTheForeground();
}

void RunProcesses::EndLeftovers(pid_t interpreter) {
  if (own_group) EndGroup(interpreter);
  std::vector<pid_t> asked;
  int64_t kill_at = -1;
  for (;;) {
    int status = 0;
    pid_t got = waitpid(-1, &status, WNOHANG);
    if (got > 0) {
      std::erase(not_of_the_run, got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // no child left
    std::vector<pid_t> left = LeftNow(*this, interpreter);
    if (left.empty()) return;  // only children that are not the run's
    bool late = kill_at >= 0 && MillisecondsNow() >= kill_at;
    for (pid_t child : left) {
      if (late) {
        kill(child, SIGKILL);
      } else if (std::find(asked.begin(), asked.end(), child) == asked.end()) {
        kill(child, SIGTERM);
        kill(child, SIGCONT);
        asked.push_back(child);
      }
    }
    if (kill_at < 0) kill_at = MillisecondsNow() + kLeftoverGrace;
    WaitForInput(-1, 2, WakeFor::kNewSignal);
  }
}

}  // namespace keltra::platform
