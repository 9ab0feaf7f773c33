#include "platform/command_interpreter.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/signals.h"
#include "seams/break_request.h"
#include "seams/failure.h"

extern char** environ;

namespace keltra::platform {
namespace {

// How long a child that was passed an ending signal may take to end before it is killed.
constexpr long kChildGrace = 2000;  // milliseconds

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

struct SpawnedInterpreter : CommandInterpreter {
  std::string program_directory = ProgramDirectory();

  int Run(std::string_view command_line, std::string* why_not_started) override {
    std::string program = InterpreterProgram(std::getenv("COMSPEC"));
    std::string command(command_line);
    std::string switch_c = "-c";
    char* argv[] = {program.data(), switch_c.data(), command.data(), nullptr};

    std::vector<std::string> environment =
        ChildEnvironment(ChildSearchPath(std::getenv("PATH"), program_directory));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The child starts with the system's own handling of the signals the run took, the ones
    // found ignored staying ignored, and an empty mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    SignalsTaken(&defaults);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty_mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    int error = posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
      *why_not_started = "cannot run '" + program + "': " + std::strerror(error);
      return FailureForStartError(error);
    }

    int status = WaitForChild(child);
    exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    // The interrupt key stopped the generator: the run takes it as its own break.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
      RequestBreak();
    }
    return 0;
  }
};

}  // namespace

CommandInterpreter& SystemCommandInterpreter() {
  static SpawnedInterpreter interpreter;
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
