// SPDX-License-Identifier: MIT

#include "run/command_line.h"

#include <gtest/gtest.h>

namespace keltra {
namespace {

const std::string kHint = "Try 'keltra --help' for more information.\n";
const std::string kVersion =
    "keltra 9.8.7\nCopyright (C) 2026 The keltra developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

TEST(CommandLineTest, EachArgumentListHasItsAnswer) {
  struct Case {
    // The views point at string literals, which outlive the table.
    std::vector<std::string_view> arguments;
    StartAction action;
    std::string text;  // for answers other than the usage
    int exit_status;
  };
  const Case cases[] = {
      {{}, StartAction::kRun, "", 0},
      {{"-V"}, StartAction::kAnswer, kVersion, 0},
      {{"--version"}, StartAction::kAnswer, kVersion, 0},
      // "--" ends the options: alone or after the option it is passed over, and what follows
      // it is an argument.
      {{"--"}, StartAction::kRun, "", 0},
      {{"-V", "--"}, StartAction::kAnswer, kVersion, 0},
      {{"--", "20"}, StartAction::kRefuse, "keltra: unexpected argument '20'\n" + kHint, 2},
      {{"--", "--help"}, StartAction::kRefuse, "keltra: unexpected argument '--help'\n" + kHint, 2},
      {{"--", "--"}, StartAction::kRefuse, "keltra: unexpected argument '--'\n" + kHint, 2},
      {{"-V", "--", "-V"}, StartAction::kRefuse, "keltra: unexpected argument '-V'\n" + kHint, 2},
      {{"-x"}, StartAction::kRefuse, "keltra: unknown option '-x'\n" + kHint, 2},
      {{"--verbose"}, StartAction::kRefuse, "keltra: unknown option '--verbose'\n" + kHint, 2},
      {{"--help=all"}, StartAction::kRefuse, "keltra: unknown option '--help=all'\n" + kHint, 2},
      {{"-hV"}, StartAction::kRefuse, "keltra: unknown option '-hV'\n" + kHint, 2},
      {{"--Help"}, StartAction::kRefuse, "keltra: unknown option '--Help'\n" + kHint, 2},
      {{"20"}, StartAction::kRefuse, "keltra: unexpected argument '20'\n" + kHint, 2},
      {{"-"}, StartAction::kRefuse, "keltra: unexpected argument '-'\n" + kHint, 2},
      {{"---"}, StartAction::kRefuse, "keltra: unknown option '---'\n" + kHint, 2},
      {{""}, StartAction::kRefuse, "keltra: unexpected argument ''\n" + kHint, 2},
      // A second argument is refused, whatever it is; an unknown one first is named first.
      {{"--help", "--version"},
       StartAction::kRefuse,
       "keltra: unexpected argument '--version'\n" + kHint,
       2},
      {{"-V", "-V"}, StartAction::kRefuse, "keltra: unexpected argument '-V'\n" + kHint, 2},
      {{"-h", "-q"}, StartAction::kRefuse, "keltra: unknown option '-q'\n" + kHint, 2},
      {{"x", "--help"}, StartAction::kRefuse, "keltra: unexpected argument 'x'\n" + kHint, 2},
  };
  for (const Case& c : cases) {
    CommandLineAnswer answer = AnswerCommandLine(c.arguments, "9.8.7", "faults@example.org");
    // Labels a failing row by its first argument only, so rows such as "-V" and "-V -V" share a
    // label; the text in the mismatch tells them apart.
    std::string shown = c.arguments.empty() ? "(none)" : std::string(c.arguments[0]);
    EXPECT_EQ(answer.action, c.action) << shown;
    EXPECT_EQ(answer.text, c.text) << shown;
    EXPECT_EQ(answer.exit_status, c.exit_status) << shown;
  }
}

TEST(CommandLineTest, TheUsageSaysWhatKeltraDoesItsFilesEnvironmentAndManual) {
  for (std::string_view help : {"-h", "--help"}) {
    CommandLineAnswer answer = AnswerCommandLine({help}, "9.8.7", "faults@example.org");
    EXPECT_EQ(answer.action, StartAction::kAnswer);
    EXPECT_EQ(answer.exit_status, 0);
    const std::string& usage = answer.text;
    EXPECT_EQ(usage.rfind("Usage: keltra [-h | --help | -V | --version] [--]\n", 0), 0u) << usage;
    for (std::string_view part :
         {"RP.COM", "PWord.dbf", "PWTemp.txt", "COMSPEC", "PATH", "man keltra", "--version",
          "Report faults to: faults@example.org\n"}) {
      EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    // Lines fit a terminal of 80 columns, and the text ends its last line.
    size_t start = 0;
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    EXPECT_EQ(start, usage.size());
  }
}

}  // namespace
}  // namespace keltra
