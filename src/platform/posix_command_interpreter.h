// SPDX-License-Identifier: MIT

#pragma once

#include <memory>

#include "platform/lent_terminal.h"
#include "platform/signals.h"
#include "seams/command_interpreter.h"

namespace keltra::platform {

// The interpreter named by COMSPEC, else /bin/sh (InterpreterProgram), found and started on
// this machine by a child that shares keltra's memory until the interpreter has started in it,
// or by a fork where the system refuses that (StartChild, the way chosen at the first Run and
// kept); it runs `-c` and the command line, gets standard input, output (the capture
// file) and error alone, and the signal handling the user's shell gave keltra. The child's
// PATH ends with the directory that holds this program, so that the generator installed
// beside it is found when no other comes first. Run returns once the interpreter has ended
// and so has everything it started: what it left running is ended then (EndLeftovers);
// children keltra had before it first started the interpreter are not the run's and are left
// alone. An interpreter that cannot be started is the failure FailureForStartError names,
// with "cannot run '<program>': <the system's reason>"; one that a SIGINT ended sets the break
// request. It reads COMSPEC and PATH at its first Run, and takes the children there are then
// as not the run's. Each call makes a new one: the run holds its own, and so does each test.
// `signals` are how TakeSignals left the signals for a child (none taken: ChildSignals{}).
// `lent`: the terminal the screen lends, whose GeneratorErrorDescriptor is the interpreter's
// standard error at each Run (null: keltra's own).
std::unique_ptr<CommandInterpreter> NewCommandInterpreter(const ChildSignals& signals,
                                                          const LentTerminal* lent = nullptr);

// The failure number for an interpreter that could not be started with the system error
// `error`: "Out of memory" when memory or processes ran short, else "Illegal function call".
int FailureForStartError(int error);

}  // namespace keltra::platform
