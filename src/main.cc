// SPDX-License-Identifier: MIT

// keltra's entry: the one place where the real disk, screen, keyboard, command interpreter
// and signals of this machine are wired into the run.

#include <cstdlib>
#include <memory>
#include <new>

#include "common/program.h"
#include "platform/job_control.h"
#include "platform/memory_reserve.h"
#include "platform/posix_command_interpreter.h"
#include "platform/posix_disk.h"
#include "platform/posix_standard_error.h"
#include "platform/raw_mode.h"
#include "platform/run_console.h"
#include "platform/signals.h"
#include "platform/standard_descriptors.h"
#include "platform/write_all.h"
#include "run/abnormal_ending.h"
#include "run/command_line.h"
#include "seams/failure.h"

namespace {

// The answer to arguments that ask for no run (the version, the usage, a refusal), written
// where it belongs; the exit status.
int AnswerInsteadOfRun(const keltra::CommandLineAnswer& answer) {
  using namespace keltra;
  int error = platform::WriteAll(answer.action == StartAction::kAnswer ? 1 : 2, answer.text);
  if (error == 0) return answer.exit_status;
  // An answer that standard output could not take is told as a run tells it; a refusal that
  // standard error could not take cannot be told.
  if (answer.action == StartAction::kAnswer) {
    platform::PosixStandardError().SayWhy(FailureText(platform::StandardOutputFailure(error)));
  }
  return 1;
}

// Never inlined: its frame, the run's console and program, is tens of KiB, and main() checks
// the stack's room (KeepMemoryInReserve) before anything of that size is on it, so that a
// small stack limit is "Out of memory", never a crash.
[[gnu::noinline]] int RunOnThisMachine(int argc, char** argv) {
  using namespace keltra;
  // The arguments are answered before anything is touched: no file, no terminal, no signal.
  CommandLineAnswer answer =
      AnswerCommandLine({argv + 1, argv + argc}, KELTRA_VERSION, KELTRA_REPORT_TO);
  if (answer.action != StartAction::kRun) return AnswerInsteadOfRun(answer);
  platform::Console console;
  // The signals are taken before the terminal is: a fault from here on gives it back. A wake
  // pipe the system has no descriptor for (signals.wake_pipe_error) is no reason to refuse
  // the run: it goes on, its waits woken by the signals that come while they wait.
  platform::TakenSignals signals = platform::TakeSignals();
  platform::TakeFaultSignals(platform::RestoreTerminalNow);
  console.Take();
  std::unique_ptr<Disk> disk = platform::NewRealDisk();
  std::unique_ptr<CommandInterpreter> interpreter =
      platform::NewCommandInterpreter(signals.child, &console.lent_terminal());
  Program program;
  program.files.disk = disk.get();
  program.screen.display = &console.display();
  program.keyboard = &console.keyboard();
  program.interpreter = interpreter.get();
  program.standard_error = &console.standard_error();
  program.terminal_keys = UsableKeySequences(console.keys());
  // Every way out gives the terminal back: here, or as the console goes with a failure that
  // escapes the run.
  int status = RunWithFailureTrap(program);
  console.End(program.ending_signal);
  if (program.ending_signal != 0) platform::EndBySignal(program.ending_signal);
  // The output failed while the run was ending: not a success either.
  if (status == 0 && console.EndingFailure().number != 0) {
    program.standard_error->SayWhy(FailureText(console.EndingFailure()));
    status = 1;
  }
  return status;
}

// Out of memory before the run's failure trap took over: the failure report where the
// screen shows it, ended on a terminal by the key prompt and its wait for one key, and the
// reason on standard error, from fixed texts, as nothing can be allocated now.
int OutOfMemoryBeforeTheRun() {
  using namespace keltra;
  platform::RestoreTerminalNow();
  platform::WriteAllWaking(
      1, "\r\nOut of memory in line 0 of module KELTRA   at address 0000:0000\r\n");
  if (platform::StandardInputIsTerminal() && platform::StandardOutputIsTerminal()) {
    platform::WriteAllWaking(1, "Hit any key to return to system");
    platform::AwaitOneKeyNow(0);
    platform::WriteAllWaking(1, "\r\n");
  }
  platform::WriteAllWaking(2, "keltra: Out of memory\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keltra;
  // Nothing of keltra's own is ever opened as standard input, output or error.
  platform::KeepStandardDescriptorsTaken();
  // Before the first allocation of any size: running out of memory is a failure from here on.
  if (!platform::KeepMemoryInReserve()) return OutOfMemoryBeforeTheRun();
  try {
    return RunOnThisMachine(argc, argv);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryBeforeTheRun();
  } catch (...) {
    // Caught so that the run is unwound, and its console gives the terminal back, before the
    // failure ends the program.
    throw;
  }
}
