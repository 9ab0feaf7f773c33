#include "platform/posix_command_interpreter.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/signals.h"
#include "seams/break_request.h"
#include "seams/failure.h"

extern char** environ;

namespace keltra::platform {
namespace {

// How long a child that was passed an ending signal may take to end before it is killed.
constexpr long kChildGrace = 2000;  // milliseconds
// How long what the interpreter left running may take to end once asked, before it is killed.
constexpr long kLeftoverGrace = 500;  // milliseconds

// The directory this program was installed into, as the build was configured.
#ifdef KELTRA_INSTALLED_BINDIR
constexpr const char* kInstalledDirectory = KELTRA_INSTALLED_BINDIR;
#else
constexpr const char* kInstalledDirectory = "";
#endif

// The path this program was started by, as given to the system (not the arbitrary argv[0]).
const char* StartedAs() {
#ifdef AT_EXECFN
  return reinterpret_cast<const char*>(getauxval(AT_EXECFN));
#else
  return nullptr;
#endif
}

std::string ProgramDirectory() {
  return ProgramDirectoryFrom("/proc/self/exe", StartedAs(), kInstalledDirectory);
}

// The environment for the child: ours, with PATH replaced.
std::vector<std::string> ChildEnvironment(const std::string& search_path) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PATH=", 5) != 0) entries.emplace_back(*entry);
  }
  entries.push_back("PATH=" + search_path);
  return entries;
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

// Waits until `child` has ended and returns its status; `ended` is a descriptor that becomes
// readable then (-1: none, the end is looked for often). An ending signal, or a SIGINT sent
// to keltra alone, that comes meanwhile is passed on to the child; a child that has not ended
// kChildGrace milliseconds after the first one is killed.
int WaitForChild(pid_t child, int ended) {
  long kill_at = -1;
  bool killed = false;
  int status = 0;
  // With a descriptor, or with a child's end waking the wait, the wait comes first: it
  // returns at once for a child that has ended.
  bool woken_by_end = ended < 0 && ChildEndingsWake();
  bool may_have_ended = ended < 0 && !woken_by_end;
  for (;;) {
    if (may_have_ended) {
      pid_t got = waitpid(child, &status, WNOHANG);
      if (got == child || (got < 0 && errno != EINTR)) break;
    }
    may_have_ended = true;
    unsigned signals = TakeSignalsToPassOn();
    for (int signal_number = 0; signals != 0; ++signal_number, signals >>= 1) {
      if ((signals & 1) == 0 || killed) continue;
      kill(child, signal_number);
      if (kill_at < 0) kill_at = MillisecondsNow() + kChildGrace;
    }
    // Without a descriptor the end is looked for every 10 ms too, so that an end whose
    // signal was lost (its handling changed by a library) still ends the wait.
    int wait = ended >= 0 ? -1 : 10;
    if (kill_at >= 0 && !killed) {
      long left = kill_at - MillisecondsNow();
      if (left <= 0) {
        kill(child, SIGKILL);
        killed = true;
        continue;
      }
      if (wait < 0 || left < wait) wait = static_cast<int>(left);
    }
    if (woken_by_end) {
      WaitForChildEnd(wait);
    } else {
      WaitForInput(ended, wait, WakeFor::kNewSignal);
    }
  }
  return status;
}

// The files to try for `program`, in turn, as a search of PATH finds them: the name itself
// when it holds a slash, else each directory of this program's PATH (the system's default
// when unset; an empty entry is the current directory) joined with it.
std::vector<std::string> ProgramCandidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::string path = ChildSearchPath(std::getenv("PATH"), "");
  std::vector<std::string> candidates;
  size_t begin = 0;
  for (;;) {
    size_t end = path.find(':', begin);
    std::string directory = path.substr(begin, end == std::string::npos ? end : end - begin);
    candidates.push_back((directory.empty() ? std::string(".") : directory) + "/" + program);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return candidates;
}

// What the child needs to start the interpreter, in the memory it shares with keltra until
// it has started it; `error` is what it leaves there when it cannot.
struct ChildStart {
  const char* const* candidates = nullptr;  // null-terminated
  char** argv = nullptr;
  char** envp = nullptr;
  sigset_t defaults;  // the signals whose handling the run changed
  sigset_t ignored;   // the signals found ignored that the run needs handled
  int output_fd = -1;
  int error = 0;
};

// The stop signals: the stop key and a background job's use of the terminal.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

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
  // As a search of PATH does: a file that is missing is passed over, one that may not be run
  // is remembered, any other error is the answer.
  int error = ENOENT;
  bool denied = false;
  for (const char* const* candidate = start.candidates; *candidate != nullptr; ++candidate) {
    execve(*candidate, start.argv, start.envp);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ESTALE && error != ENOTDIR && error != ENODEV &&
               error != ETIMEDOUT) {
      break;
    }
  }
  if (denied && (error == ENOENT || error == ESTALE || error == ENOTDIR || error == ENODEV ||
                 error == ETIMEDOUT)) {
    error = EACCES;
  }
  start.error = error;
  _exit(127);
}

// The stack the child starts the interpreter on: made once, with a page below it that may not
// be touched, so that a child that ran out of it faults instead of writing into keltra's
// memory.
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

// Starts the child that starts the interpreter as `start` says, sharing keltra's memory (no
// copy of it is made), and returns once the interpreter has started in it or it has ended:
// its process id (-1 with errno when it could not be made) and, in *ended, a descriptor that
// becomes readable when it ends (-1 when the system gives none). Every signal is held back
// meanwhile, so that no handler of keltra's runs in the child.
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
  // (ChildEndingsWake): it costs the system more than the signal does.
  bool wants_descriptor = !ChildEndingsWake();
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

// The newest process id the system has given: that of a child made for this alone, which
// ends at once.
int EndAtOnce(void*) {
  _exit(0);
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

// The largest process id the system gives, beyond which ids start again from the lowest.
constexpr pid_t kLargestProcessId = 4 * 1024 * 1024;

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

// The processes of the run: the interpreter and all it started, each of which becomes
// keltra's child once its parent has ended (keltra is their reaper). keltra knows the
// children it had before it first started the interpreter (a job of the shell that started
// keltra, such as a logger of its output) and leaves them alone, reaping them when they end.
struct RunProcesses {
  bool reaper = false;
  std::vector<pid_t> not_of_the_run;

  // Before the first start of the interpreter: the children there are now are not the run's,
  // and keltra becomes the reaper of everything the interpreter starts.
  void BeforeFirstStart() {
    if (reaper) return;
    reaper = true;
    ListedChildren(&not_of_the_run);
#ifdef PR_SET_CHILD_SUBREAPER
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
  }

  bool OfTheRun(pid_t pid) const {
    return std::find(not_of_the_run.begin(), not_of_the_run.end(), pid) == not_of_the_run.end();
  }

  // What the interpreter `interpreter` left running and is now keltra's child: from the
  // system's list of keltra's children where there is one, else among the process ids given
  // since the interpreter was made.
  std::vector<pid_t> LeftNow(pid_t interpreter) const {
    std::vector<pid_t> children;
    if (!ListedChildren(&children)) children = ChildrenMadeSince(interpreter, NewestProcessId());
    std::erase_if(children, [this](pid_t pid) { return !OfTheRun(pid); });
    return children;
  }

  // Ends what the interpreter `interpreter` left running (a job it put in the background, a
  // process it did not wait for): each is asked to end (SIGTERM, and SIGCONT for one that is
  // stopped), killed when still there kLeftoverGrace milliseconds after the first was asked,
  // and waited for. Children that are not the run's are reaped when they have ended and left
  // alone otherwise. Returns when no process of the run is left.
  void EndLeftovers(pid_t interpreter) {
    std::vector<pid_t> asked;
    long kill_at = -1;
    for (;;) {
      int status = 0;
      pid_t got = waitpid(-1, &status, WNOHANG);
      if (got > 0) {
        std::erase(not_of_the_run, got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return;  // no child left
      std::vector<pid_t> left = LeftNow(interpreter);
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
};

// The interpreter's command line and environment, the same for every run of it.
struct Invocation {
  std::string program;
  std::vector<std::string> environment;
  std::vector<std::string> candidates;
  std::vector<char*> envp;
  std::vector<const char*> candidate_names;

  explicit Invocation(const std::string& program_directory)
      : program(InterpreterProgram(std::getenv("COMSPEC"))),
        environment(ChildEnvironment(ChildSearchPath(std::getenv("PATH"), program_directory))),
        candidates(ProgramCandidates(program)) {
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    for (const std::string& candidate : candidates) candidate_names.push_back(candidate.c_str());
    candidate_names.push_back(nullptr);
  }
};

struct PosixCommandInterpreter : CommandInterpreter {
  std::string program_directory = ProgramDirectory();
  RunProcesses processes;
  std::unique_ptr<Invocation> invocation;

  int Run(std::string_view command_line, int output_handle, std::string* why_not_started) override {
    processes.BeforeFirstStart();
    if (!invocation) invocation = std::make_unique<Invocation>(program_directory);
    const std::string& program = invocation->program;
    std::string program_name = program;
    std::string command(command_line);
    std::string switch_c = "-c";
    char* argv[] = {program_name.data(), switch_c.data(), command.data(), nullptr};

    ChildStart start;
    start.candidates = invocation->candidate_names.data();
    start.argv = argv;
    start.envp = invocation->envp.data();
    SignalsTaken(&start.defaults);
    SignalsIgnoredForChildren(&start.ignored);
    start.output_fd = output_handle;
    int ended = -1;
    pid_t child = StartChild(&start, &ended);
    if (child < 0) {
      int error = errno;
      *why_not_started = "cannot run '" + program + "': " + std::strerror(error);
      return FailureForStartError(error);
    }

    int status = WaitForChild(child, ended);
    if (ended >= 0) close(ended);
    processes.EndLeftovers(child);
    exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    if (start.error != 0) {
      *why_not_started = "cannot run '" + program + "': " + std::strerror(start.error);
      return FailureForStartError(start.error);
    }
    // The interrupt key stopped the generator: the run takes it as its own break.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
      RequestBreak();
    }
    return 0;
  }
};

}  // namespace

CommandInterpreter& SystemCommandInterpreter() {
  static PosixCommandInterpreter interpreter;
  return interpreter;
}

std::string InterpreterProgram(const char* comspec) {
  if (comspec == nullptr || *comspec == '\0') return "/bin/sh";
  return comspec;
}

std::string ProgramDirectoryFrom(const char* self_link, const char* started_as,
                                 const char* installed) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink(self_link, error);
  if (!error) return self.parent_path().string();
  if (started_as != nullptr && *started_as != '\0') {
    self = std::filesystem::canonical(started_as, error);
    if (!error) return self.parent_path().string();
  }
  return installed;
}

std::string ChildSearchPath(const char* path, std::string_view program_directory) {
  std::string search_path;
  if (path != nullptr) {
    search_path = path;
  } else {
    size_t length = confstr(_CS_PATH, nullptr, 0);
    if (length > 0) {
      search_path.resize(length);
      confstr(_CS_PATH, search_path.data(), length);
      search_path.resize(length - 1);
    }
  }
  if (program_directory.empty()) return search_path;
  if (!search_path.empty()) search_path += ':';
  search_path += program_directory;
  return search_path;
}

int FailureForStartError(int error) {
  return error == ENOMEM || error == EAGAIN ? kOutOfMemory : kIllegalFunctionCall;
}

}  // namespace keltra::platform
