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

// Answers the arguments after the program's name. Without arguments keltra runs as ever;
// -h or --help alone gives the usage, -V or --version alone "keltra <version>"; any other
// argument, or a second one, is refused with a line naming it and the hint to --help.
CommandLineAnswer AnswerCommandLine(const std::vector<std::string_view>& arguments,
                                    std::string_view version);

}  // namespace keltra
