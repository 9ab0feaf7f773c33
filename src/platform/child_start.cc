// SPDX-License-Identifier: MIT

#include "platform/child_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

// Whether the system refused the shared way of making a child, for good: a sandbox's filter
// (EPERM), a system without it (ENOSYS) or one that takes its flags for wrong (EINVAL).
bool SharedWayRefused(int error) {
  return error == EPERM || error == ENOSYS || error == EINVAL;
}

// The descriptor number `text` names (a name in /proc/self/fd), or -1.
__attribute__((no_sanitize("address"))) int DescriptorNamed(const char* text) {
  if (*text == '\0') return -1;
  int fd = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9' || fd > (INT_MAX - 9) / 10) return -1;
    fd = fd * 10 + (*text - '0');
  }
  return fd;
}

// Closes every descriptor above standard error but `kept` (-1: none) with close_range; false
// where the system has no such call.
__attribute__((no_sanitize("address"))) bool ClosedByRange(int kept) {
  if (kept < 3) return close_range(3, ~0U, 0) == 0;
  if (kept > 3 && close_range(3, static_cast<unsigned>(kept) - 1, 0) != 0) return false;
  return close_range(static_cast<unsigned>(kept) + 1, ~0U, 0) == 0;
}

// Closes, in the child, every descriptor above standard error but `kept`: with close_range,
// else those /proc/self/fd lists, else every number below the limit of open descriptors.
// Only calls a child that shares keltra's memory may make.
__attribute__((no_sanitize("address"))) void CloseAboveStandardError(int kept) {
  if (ClosedByRange(kept)) return;
  // A system without close_range: the descriptors open, as /proc lists them, read again until
  // none is left to close, as closing changes the list.
  int listing = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing >= 0) {
    alignas(8) char entries[4096];
    for (bool closed = true; closed;) {
      closed = false;
      if (lseek(listing, 0, SEEK_SET) != 0) break;
      for (;;) {
        long got = syscall(SYS_getdents64, listing, entries, sizeof entries);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
          const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
          at += entry->d_reclen;
          int fd = DescriptorNamed(entry->d_name);
          if (fd > 2 && fd != kept && fd != listing) {
            close(fd);
            closed = true;
          }
        }
      }
    }
    close(listing);
    return;
  }
  // Without /proc: every number a descriptor may have, up to the hard limit (a descriptor
  // above the limit in force may have been opened before it was lowered).
  rlimit limit = {};
  rlim_t last = 1 << 20;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY) {
    last = limit.rlim_max;
  }
  for (rlim_t fd = 3; fd < last; ++fd) {
    if (static_cast<int>(fd) != kept) close(static_cast<int>(fd));
  }
}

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
  // keltra's own (the report pipe is closed as the interpreter starts).
  if (dup2(start.output_fd, STDOUT_FILENO) < 0) return false;
  if (start.error_fd >= 0 && dup2(start.error_fd, STDERR_FILENO) < 0) return false;
  // Its group, whose id is its own, is what is left of the run once it has ended.
  if (start.own_group && setpgid(0, 0) != 0) return false;
  CloseAboveStandardError(start.report_fd);
  return true;
}

// Tells keltra why the interpreter could not be started: in the memory it shares, and through
// the report pipe where it may not share it.
__attribute__((no_sanitize("address"))) void Report(ChildStart& start, int error) {
  start.error = error;
  if (start.report_fd >= 0) {
    while (write(start.report_fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
  }
}

// The child, on a stack of its own in memory shared with keltra, which waits meanwhile: set
// up (SetUpChild), then the first candidate that can be run replaces it. When none can, or the
// set-up failed, the reason is left in the ChildStart and the child ends. Only
// async-signal-safe calls, and no write to memory keltra uses but the reason, are made here.
__attribute__((no_sanitize("address"))) int StartInChild(void* argument) {
  ChildStart& start = *static_cast<ChildStart*>(argument);
  start.shares_memory = true;  // seen by keltra only where the memory is its own
  if (!SetUpChild(start)) {
    Report(start, errno);
    _exit(127);
  }
  ExecSearch search;
  for (const char* const* candidate = start.candidates; *candidate != nullptr; ++candidate) {
    execve(*candidate, start.argv, start.envp);
    if (!search.GoesOnAfter(errno)) break;
  }
  Report(start, search.Answer());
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

// Makes the child the shared way (a vfork-like clone, on the child's stack); -1 with errno.
pid_t CloneSharing(ChildStart* start, bool wants_descriptor, int* descriptor) {
  char* stack = ChildStackTop();
  if (stack == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
#ifdef CLONE_PIDFD
  if (wants_descriptor) {
    pid_t child = clone(StartInChild, stack, flags | CLONE_PIDFD, start, descriptor);
    if (child >= 0 || errno != EINVAL) return child;
  }
#else
  (void)wants_descriptor;
  (void)descriptor;
#endif
  return clone(StartInChild, stack, flags, start);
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

pid_t StartChild(ChildStart* start, ChildWay* way, int* ended) {
  *ended = -1;
  start->error = 0;
  start->shares_memory = false;
  start->report_fd = -1;
  sigset_t all_signals;
  sigset_t mask;
  sigfillset(&all_signals);
  if (sigprocmask(SIG_SETMASK, &all_signals, &mask) != 0) return -1;
  // Where the child's memory may not be keltra's, the reason it could not start the
  // interpreter comes back through a pipe that starting it closes. At the first start a pipe
  // that cannot be made leaves the look at the memory alone to choose the way.
  int report[2] = {-1, -1};
  auto make_report_pipe = [&] {
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    start->report_fd = report[1];
    return true;
  };
  if (*way == ChildWay::kNotChosen) make_report_pipe();
  int descriptor = -1;
  // A descriptor for the child's end is made only where its end does not wake the wait
  // (start->end_wakes): it costs the system more than the signal does.
  bool wants_descriptor = !start->end_wakes;
  pid_t child = -1;
  int error = 0;
  if (*way != ChildWay::kCopied) {
    child = CloneSharing(start, wants_descriptor, &descriptor);
    error = errno;
    if (child < 0 && SharedWayRefused(error)) *way = ChildWay::kCopied;
  }
  if (child < 0 && *way == ChildWay::kCopied) {
    if (report[1] >= 0 || make_report_pipe()) {
      child = fork();
      if (child == 0) StartInChild(start);  // it never comes back
    }
    error = errno;
  }
  if (report[1] >= 0) close(report[1]);
  if (report[0] >= 0) {
    // Ends once the interpreter has started (the pipe closed) or the child has told why not.
    int told = 0;
    ssize_t got = 0;
    while (child > 0 && (got = read(report[0], &told, sizeof told)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof told)) start->error = told;
    close(report[0]);
  }
  if (child > 0 && *way == ChildWay::kNotChosen) {
    *way = start->shares_memory ? ChildWay::kShared : ChildWay::kCopied;
  }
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
  pid_t probe = -1;
  if (stack != nullptr) probe = clone(EndAtOnce, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
  if (probe < 0 && (stack == nullptr || SharedWayRefused(errno))) {
    probe = fork();
    if (probe == 0) _exit(0);
  }
  if (probe > 0) {
    while (waitpid(probe, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return probe;
}

}  // namespace keltra::platform
