#include "platform/run_processes.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

void RunProcesses::BeforeFirstStart() {
  if (prepared) return;
  prepared = true;
  ListedChildren(&not_of_the_run);
#ifdef PR_SET_CHILD_SUBREAPER
  reaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
#endif
}

void RunProcesses::EndLeftovers(pid_t interpreter) {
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
