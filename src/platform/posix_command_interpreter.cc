// SPDX-License-Identifier: MIT

#include "platform/posix_command_interpreter.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_start.h"
#include "platform/child_wait.h"
#include "platform/program_search.h"
#include "platform/run_processes.h"
#include "platform/signals.h"
#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra::platform {
namespace {

// The interpreter's command line and environment, the same for every run of it.
struct Invocation {
  // Stands before candidates, which is made from it: members are initialised in the order they are
  // declared.
  std::string program;
  std::vector<std::string> environment;
  std::vector<std::string> candidates;
  std::vector<char*> envp;
  std::vector<const char*> candidate_names;

  // The pointer lists point into the strings of environment and candidates, so neither vector may
  // change after this and an Invocation must not be copied. Both lists end with a null pointer,
  // which marks their end for the code that walks them.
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

// The failure of an interpreter `program` that could not be started with the system error
// `error`: its number, and what could not be run and why.
RunTimeFailure StartFailure(const std::string& program, int error) {
  return RunTimeFailure{FailureForStartError(error),
                        "cannot run '" + program + "': " + std::strerror(error)};
}

struct PosixCommandInterpreter : CommandInterpreter {
  PosixCommandInterpreter(const ChildSignals& signals, const LentTerminal* lent_terminal)
      : child_signals(signals), lent(lent_terminal) {}

  ChildSignals child_signals;
  const LentTerminal* lent;
  std::string program_directory = ProgramDirectory();
  RunProcesses processes;
  ChildWay way = ChildWay::kNotChosen;  // chosen at the first start, kept for the run
  std::unique_ptr<Invocation> invocation;

  RunTimeFailure Run(std::string_view command_line, int output_handle) override {
    output_size = -1;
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
    start.ignored = child_signals.ignored;
    start.end_wakes = child_signals.endings_wake;
    start.own_group = processes.own_group;
    start.output_fd = output_handle;
    start.error_fd = lent != nullptr ? GeneratorErrorDescriptor(*lent) : -1;
    int ended = -1;
    pid_t child = StartChild(&start, &way, &ended);
    if (child < 0) return StartFailure(program, errno);

    int status = WaitForChild(child, ended, child_signals);
    if (ended >= 0) close(ended);
    // The output as the interpreter left it: what its leftovers write before they are ended
    // is not the run's.
    struct stat output;
    output_size = fstat(output_handle, &output) == 0 ? output.st_size : -1;
    processes.EndLeftovers(child);
    exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    if (start.error != 0) return StartFailure(program, start.error);
    // The interrupt key stopped the generator: the run takes it as its own break.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
      RequestBreak();
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<CommandInterpreter> NewCommandInterpreter(const ChildSignals& signals,
                                                          const LentTerminal* lent) {
  return std::make_unique<PosixCommandInterpreter>(signals, lent);
}

int FailureForStartError(int error) {
  return error == ENOMEM || error == EAGAIN ? kOutOfMemory : kIllegalFunctionCall;
}

}  // namespace keltra::platform
