// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keltra {

// What keltra does before anything else, from the arguments it was started with.
enum class StartAction {
  kRun,     // no arguments: the run
  kAnswer,  // --help or --version: `text` to standard output, then the exit status
  kRefuse,  // any other argument: `text` to standard error, then the exit status
};

struct CommandLineAnswer {
  StartAction action = StartAction::kRun;
  std::string text;
  int exit_status = 0;  // 0 after an answer, 2 after a refusal
};

// Answers the arguments after the program's name. Without arguments (or "--" alone) keltra
// runs as ever; -h or --help alone gives the usage, ending with where to report faults
// (`report_to`), -V or --version alone "keltra <version>" and the copyright and licence
// lines; any other argument, or a second one, is refused with a line naming it and the
// hint to --help. A first "--" ends the options (and may follow the one option).
CommandLineAnswer AnswerCommandLine(const std::vector<std::string_view>& arguments,
                                    std::string_view version, std::string_view report_to);

}  // namespace keltra
