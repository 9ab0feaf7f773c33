#include "platform/posix_command_interpreter.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// A descriptor that becomes readable when `child` ends, or -1 where the system has none.
int DescriptorOfChild(pid_t child) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// Waits until `child` has ended and returns its status. An ending signal, or a SIGINT sent
// to keltra alone, that comes meanwhile is passed on to the child; a child that has not ended
// kChildGrace milliseconds after the first one is killed.
int WaitForChild(pid_t child) {
  int ended = DescriptorOfChild(child);
  long kill_at = -1;
  bool killed = false;
  int status = 0;
  for (;;) {
    pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child || (got < 0 && errno != EINTR)) break;
    unsigned signals = TakeSignalsToPassOn();
    for (int signal_number = 0; signals != 0; ++signal_number, signals >>= 1) {
      if ((signals & 1) == 0 || killed) continue;
      kill(child, signal_number);
      if (kill_at < 0) kill_at = MillisecondsNow() + kChildGrace;
    }
    int wait = ended >= 0 ? -1 : 10;  // without a descriptor, the end is looked for often
    if (kill_at >= 0 && !killed) {
      long left = kill_at - MillisecondsNow();
      if (left <= 0) {
        kill(child, SIGKILL);
        killed = true;
        continue;
      }
      if (wait < 0 || left < wait) wait = static_cast<int>(left);
    }
    WaitForInput(ended, wait, WakeFor::kNewSignal);
  }
  if (ended >= 0) close(ended);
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

// Ends the child after a system call failed: the reason (errno) goes to `report_fd`.
[[noreturn]] void EndChildOnError(int report_fd) {
  int error = errno;
  ssize_t put = write(report_fd, &error, sizeof error);
  (void)put;
  _exit(127);
}

// In the child, between fork and exec: the signals the run took get the system's own
// handling back (those found ignored stay ignored), the mask is emptied, standard output
// becomes `output_fd`, and the first candidate that can be run replaces the child. When none
// can, the reason goes to `report_fd` and the child ends. Only async-signal-safe calls are made
// here.
[[noreturn]] void StartInChild(const std::vector<const char*>& candidates, char** argv, char** envp,
                               const sigset_t& defaults, int output_fd, int report_fd) {
  struct sigaction system_handling = {};
  system_handling.sa_handler = SIG_DFL;
  sigemptyset(&system_handling.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&defaults, signal_number) == 1 &&
        sigaction(signal_number, &system_handling, nullptr) != 0) {
      EndChildOnError(report_fd);
    }
  }
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  if (sigprocmask(SIG_SETMASK, &empty_mask, nullptr) != 0) EndChildOnError(report_fd);
  // The interpreter's standard output is the file the program opened, so that it never opens
  // the capture file by name itself.
  if (dup2(output_fd, STDOUT_FILENO) < 0) EndChildOnError(report_fd);
  // As a search of PATH does: a file that is missing is passed over, one that may not be run
  // is remembered, any other error is the answer.
  int error = ENOENT;
  bool denied = false;
  for (const char* candidate : candidates) {
    execve(candidate, argv, envp);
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
  ssize_t put = write(report_fd, &error, sizeof error);
  (void)put;
  _exit(127);
}

// Makes keltra the reaper of every process the interpreter starts: one whose parent ends
// becomes keltra's child instead of the system's, so that keltra can find it and end it.
void BecomeReaperOfDescendants() {
#ifdef PR_SET_CHILD_SUBREAPER
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
}

// The processes that are keltra's children now.
std::vector<pid_t> ChildrenNow() {
  std::vector<pid_t> children;
  std::ifstream listed("/proc/self/task/" + std::to_string(getpid()) + "/children");
  if (listed) {
    for (long pid = 0; listed >> pid;) children.push_back(static_cast<pid_t>(pid));
    return children;
  }
  // Without that list, every process's parent is looked at.
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return children;
  pid_t self = getpid();
  while (dirent* entry = readdir(processes)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + name_end + 1, " %c %ld", &state, &parent) == 2 &&
        parent == self) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(processes);
  return children;
}

// Ends what the interpreter left running (a job it put in the background, a process it did
// not wait for), all of which has become keltra's children: each is asked to end (SIGTERM,
// and SIGCONT for one that is stopped), killed when still there kLeftoverGrace milliseconds
// after the first was asked, and waited for. Returns when keltra has no child left.
void EndLeftovers() {
  std::vector<pid_t> asked;
  long kill_at = -1;
  for (;;) {
    int status = 0;
    pid_t got = waitpid(-1, &status, WNOHANG);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // no child left
    bool late = kill_at >= 0 && MillisecondsNow() >= kill_at;
    for (pid_t child : ChildrenNow()) {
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

struct PosixCommandInterpreter : CommandInterpreter {
  std::string program_directory = ProgramDirectory();
  bool reaper = false;

  int Run(std::string_view command_line, int output_handle, std::string* why_not_started) override {
    if (!reaper) {
      BecomeReaperOfDescendants();
      reaper = true;
    }
    std::string program = InterpreterProgram(std::getenv("COMSPEC"));
    std::string command(command_line);
    std::string switch_c = "-c";
    char* argv[] = {program.data(), switch_c.data(), command.data(), nullptr};

    std::vector<std::string> environment =
        ChildEnvironment(ChildSearchPath(std::getenv("PATH"), program_directory));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> candidates = ProgramCandidates(program);
    std::vector<const char*> candidate_names;
    for (const std::string& candidate : candidates) candidate_names.push_back(candidate.c_str());

    // The child starts with the system's own handling of the signals the run took, the ones
    // found ignored staying ignored, and an empty mask. It is a copy of keltra (fork), not a
    // child sharing keltra's memory until it has started the interpreter: a stop (Ctrl+Z)
    // that reaches it before then stops it and keltra alike, and `fg` goes on with both.
    sigset_t defaults;
    SignalsTaken(&defaults);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      int error = errno;
      *why_not_started = "cannot run '" + program + "': " + std::strerror(error);
      return FailureForStartError(error);
    }
    // No handler of keltra's runs in the child before it has given the signals back.
    sigset_t all_signals;
    sigset_t mask;
    sigfillset(&all_signals);
    if (sigprocmask(SIG_SETMASK, &all_signals, &mask) != 0) {
      int error = errno;
      close(report[0]);
      close(report[1]);
      *why_not_started = "cannot run '" + program + "': " + std::strerror(error);
      return FailureForStartError(error);
    }
    pid_t child = fork();
    if (child == 0) {
      StartInChild(candidate_names, argv, envp.data(), defaults, output_handle, report[1]);
    }
    int fork_error = child < 0 ? errno : 0;
    // The run cannot go on with every signal held back: a child started then is ended again.
    if (sigprocmask(SIG_SETMASK, &mask, nullptr) != 0 && child > 0) {
      fork_error = errno;
      kill(child, SIGKILL);
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      child = -1;
    }
    close(report[1]);
    if (child < 0) {
      close(report[0]);
      *why_not_started = "cannot run '" + program + "': " + std::strerror(fork_error);
      return FailureForStartError(fork_error);
    }

    int status = WaitForChild(child);
    int start_error = 0;
    ssize_t got;
    do {
      got = read(report[0], &start_error, sizeof start_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    EndLeftovers();
    exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    if (got == static_cast<ssize_t>(sizeof start_error) && start_error != 0) {
      *why_not_started = "cannot run '" + program + "': " + std::strerror(start_error);
      return FailureForStartError(start_error);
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
