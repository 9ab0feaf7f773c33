// SPDX-License-Identifier: MIT

#include "run/command_line.h"

namespace keltra {
namespace {

constexpr std::string_view kUsage =
    "Usage: keltra [-h | --help | -V | --version] [--]\n"
    "\n"
    "Makes a numbered list of passwords. keltra asks how many to make (1 to 999),\n"
    "runs the generator RP.COM once for each through the command interpreter, with\n"
    "its output captured in PWTemp.txt, shows each password and appends it as a\n"
    "quoted record to PWord.dbf. The reply may be typed, or piped in:\n"
    "  echo 20 | keltra > transcript.txt\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show keltra's version and exit\n"
    "  --             end the options; keltra runs as without it\n"
    "\n"
    "Files, in the current directory:\n"
    "  PWord.dbf      the list file, only ever added to\n"
    "  PWTemp.txt     the generator's captured output\n"
    "\n"
    "Environment:\n"
    "  COMSPEC        the command interpreter that runs RP.COM (else /bin/sh)\n"
    "  PATH           where RP.COM is found; keltra's own directory is searched last\n"
    "\n"
    "Exit status: 0 when the list is complete or after Ctrl+C, 1 after a failure,\n"
    "2 after a wrong argument.\n"
    "\n"
    "Manual: man keltra; the generator's: man RP.COM\n";

constexpr std::string_view kVersionNotice =
    "Copyright (C) 2026 The keltra developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr std::string_view kHint = "Try 'keltra --help' for more information.\n";

// The whole argument must match: "-hV", "--Help" and "--help=all" are unknown options.
bool IsHelp(std::string_view argument) {
  return argument == "-h" || argument == "--help";
}
bool IsVersion(std::string_view argument) {
  return argument == "-V" || argument == "--version";
}

// The quotes keep an empty argument visible, as in "unexpected argument ''".
CommandLineAnswer Refusal(std::string_view why, std::string_view argument) {
  return {StartAction::kRefuse,
          "keltra: " + std::string(why) + " '" + std::string(argument) + "'\n" + std::string(kHint),
          2};
}

}  // namespace

CommandLineAnswer AnswerCommandLine(const std::vector<std::string_view>& arguments,
                                    std::string_view version, std::string_view report_to) {
  // One option alone is answered; whatever else is there is named in the refusal. The first
  // "--" ends the options: what follows it is an argument, and refused as one.
  std::string_view option;
  bool options_ended = false;
  for (std::string_view argument : arguments) {
    // Only the first "--" is passed over; a second one falls through and is refused as an
    // unexpected argument.
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    bool known = !options_ended && (IsHelp(argument) || IsVersion(argument));
    // A second known option fails this test and goes on to the refusal. There `known` makes it an
    // "unexpected argument" rather than an "unknown option", as for the second -V of "-V -V".
    if (known && option.empty()) {
      option = argument;
      continue;
    }
    // A lone "-" counts as a plain argument. The size is tested first, so argument[0] is never
    // read from an empty one.
    bool looks_like_option = !options_ended && argument.size() > 1 && argument[0] == '-';
    return Refusal(looks_like_option && !known ? "unknown option" : "unexpected argument",
                   argument);
  }
  // An empty `option` can only mean that none was given, since a known option is never empty. The
  // default answer is kRun with status 0.
  if (option.empty()) return {};
  if (IsHelp(option)) {
    return {StartAction::kAnswer,
            std::string(kUsage) + "Report faults to: " + std::string(report_to) + "\n", 0};
  }
  // `option` holds only what IsHelp or IsVersion accepted, so what is not help is version.
  return {StartAction::kAnswer,
          "keltra " + std::string(version) + "\n" + std::string(kVersionNotice), 0};
}

}  // namespace keltra
