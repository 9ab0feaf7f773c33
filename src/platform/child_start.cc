#include "platform/child_start.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/signals.h"

namespace keltra::platform {
namespace {

// The stop signals: the stop key and a background job's use of the terminal.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The errors a search of PATH passes over: the file is not there, or lies on a file system
// that cannot be reached now.
__attribute__((no_sanitize("address"))) constexpr bool PassedOver(int error) {
  return error == ENOENT || error == ESTALE || error == ENOTDIR || error == ENODEV ||
         error == ETIMEDOUT;
}

// A descriptor that becomes readable when `child` ends, or -1 where the system has none (or
// the child's end wakes the wait without one).
int DescriptorOfChild(pid_t child) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// The handling of a stop signal in the child until it has started the interpreter: nothing.
// A stop there would leave keltra waiting for a child that never starts (the child shares
// keltra's memory, and keltra goes on only once the interpreter has started). keltra had the
// same stop key and stops as soon as it goes on; the interpreter starts with the system's own
// handling, as starting a program gives every caught signal.
__attribute__((no_sanitize("address"))) void StopNotYet(int) {}

// In the child, before it starts the interpreter: the stop signals do nothing (StopNotYet);
// the signals the run took get the system's own handling back (those found ignored stay
// ignored) and those the run took back from being ignored are ignored again, as the user's
// shell gave them; the mask is emptied, so that what came meanwhile reaches those handlings;
// standard output becomes the capture file and every descriptor above standard error is
// closed. False, with errno, when a call failed.
__attribute__((no_sanitize("address"))) bool SetUpChild(const ChildStart& start) {
  struct sigaction handling = {};
  sigemptyset(&handling.sa_mask);
  for (int signal_number : kStopSignals) {
    struct sigaction found;
    if (sigaction(signal_number, nullptr, &found) != 0) return false;
    if (found.sa_handler == SIG_IGN) continue;
    handling.sa_handler = StopNotYet;
    if (sigaction(signal_number, &handling, nullptr) != 0) return false;
  }
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    bool stop = signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
    if (sigismember(&start.ignored, signal_number) == 1) {
      handling.sa_handler = SIG_IGN;
    } else if (sigismember(&start.defaults, signal_number) == 1 && !stop) {
      handling.sa_handler = SIG_DFL;
    } else {
      continue;
    }
    if (sigaction(signal_number, &handling, nullptr) != 0) return false;
  }
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  if (sigprocmask(SIG_SETMASK, &empty_mask, nullptr) != 0) return false;
#ifdef KELTRA_WIDE_SPAWN_WINDOW
  // A test build: the stop key lands in every child before it starts the interpreter, and the
  // child takes its time there.
  kill(0, SIGTSTP);
  timespec pause = {0, 50'000'000};
  nanosleep(&pause, nullptr);
#endif
  // The interpreter's standard output is the file the program opened, so that it never opens
  // the capture file by name itself; it gets standard input, output and error, and nothing of
  // keltra's own.
  if (dup2(start.output_fd, STDOUT_FILENO) < 0) return false;
  if (start.error_fd >= 0 && dup2(start.error_fd, STDERR_FILENO) < 0) return false;
  if (close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);  // a system without close_range
  }
  return true;
}

// The child, on a stack of its own in memory shared with keltra, which waits meanwhile: set
// up (SetUpChild), then the first candidate that can be run replaces it. When none can, or the
// set-up failed, the reason is left in the ChildStart and the child ends. Only
// async-signal-safe calls, and no write to memory keltra uses but the reason, are made here.
__attribute__((no_sanitize("address"))) int StartInChild(void* argument) {
  ChildStart& start = *static_cast<ChildStart*>(argument);
  if (!SetUpChild(start)) {
    start.error = errno;
    _exit(127);
  }
  ExecSearch search;
  for (const char* const* candidate = start.candidates; *candidate != nullptr; ++candidate) {
    execve(*candidate, start.argv, start.envp);
    if (!search.GoesOnAfter(errno)) break;
  }
  start.error = search.Answer();
  _exit(127);
}

// The stack the child starts the interpreter on: made once, with a page below it that may not
// be touched, so that a child that ran out of it faults instead of writing into keltra's
// memory. Kept for the whole run, the child running on it until exec: made at the first start,
// it is there for every later one, also once memory runs short.
constexpr size_t kChildStackSize = 64 * 1024;

char* ChildStackTop() {
  static char* top = [] {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* area = mmap(nullptr, kChildStackSize + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (area == MAP_FAILED) return static_cast<char*>(nullptr);
    if (mprotect(area, page, PROT_NONE) != 0) {
      munmap(area, kChildStackSize + page);
      return static_cast<char*>(nullptr);
    }
    return static_cast<char*>(area) + page + kChildStackSize;
  }();
  return top;
}

// The child made by NewestProcessId: it ends at once.
int EndAtOnce(void*) {
  _exit(0);
}

}  // namespace

__attribute__((no_sanitize("address"))) bool ExecSearch::GoesOnAfter(int candidate_error) {
  error = candidate_error;
  if (error == EACCES) denied = true;
  return error == EACCES || PassedOver(error);
}

__attribute__((no_sanitize("address"))) int ExecSearch::Answer() const {
  return denied && PassedOver(error) ? EACCES : error;
}

pid_t StartChild(ChildStart* start, int* ended) {
  *ended = -1;
  char* stack = ChildStackTop();
  if (stack == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  sigset_t all_signals;
  sigset_t mask;
  sigfillset(&all_signals);
  if (sigprocmask(SIG_SETMASK, &all_signals, &mask) != 0) return -1;
  int descriptor = -1;
  int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
  // A descriptor for the child's end is made only where its end does not wake the wait
  // (start->end_wakes): it costs the system more than the signal does.
  bool wants_descriptor = !start->end_wakes;
#ifdef CLONE_PIDFD
  pid_t child = wants_descriptor
                    ? clone(StartInChild, stack, flags | CLONE_PIDFD, start, &descriptor)
                    : clone(StartInChild, stack, flags, start);
  if (child < 0 && errno == EINVAL && wants_descriptor) {
    child = clone(StartInChild, stack, flags, start);
  }
#else
  pid_t child = clone(StartInChild, stack, flags, start);
#endif
  int error = errno;
  // The run cannot go on with every signal held back: a child started then is ended again.
  if (sigprocmask(SIG_SETMASK, &mask, nullptr) != 0 && child > 0) {
    error = errno;
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (descriptor >= 0) close(descriptor);
    errno = error;
    return -1;
  }
  if (child < 0) {
    errno = error;
    return -1;
  }
  *ended = descriptor >= 0 || !wants_descriptor ? descriptor : DescriptorOfChild(child);
  return child;
}

pid_t NewestProcessId() {
  char* stack = ChildStackTop();
  if (stack == nullptr) return -1;
  pid_t probe = clone(EndAtOnce, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
  if (probe > 0) {
    while (waitpid(probe, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return probe;
}

}  // namespace keltra::platform
