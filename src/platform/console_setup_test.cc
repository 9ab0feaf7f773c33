#include "platform/console_setup.h"

#include <gtest/gtest.h>

namespace keltra::platform {
namespace {

TEST(ChooseConsoleTest, TheScreenFitsTheTerminalOrGoesPlain) {
  using L = TerminalLayout;
  struct Case {
    bool input_terminal, output_terminal;
    int columns, rows;
    bool terminal_display;
    TerminalLayout layout;
    bool raw_keys, terminal_lines;
  } cases[] = {
      {true, true, 80, 25, true, L::kWholeScreen, true, false},
      {true, true, 200, 60, true, L::kWholeScreen, true, false},
      {true, true, 0, 0, true, L::kWholeScreen, true, false},  // size unknown
      {false, true, 80, 25, true, L::kWholeScreen, false, false},
      {true, true, 80, 24, true, L::kRows, true, false},
      {true, true, 132, 6, true, L::kRows, true, false},
      {true, true, 80, 5, false, L::kWholeScreen, false, true},
      {true, true, 79, 50, false, L::kWholeScreen, false, true},
      {false, true, 40, 20, false, L::kWholeScreen, false, false},
      {true, false, 0, 0, false, L::kWholeScreen, false, false},
      {false, false, 0, 0, false, L::kWholeScreen, false, false},
  };
  for (const Case& c : cases) {
    ConsoleSetup setup = ChooseConsole(c.input_terminal, c.output_terminal, c.columns, c.rows);
    SCOPED_TRACE(testing::Message()
                 << c.input_terminal << c.output_terminal << " " << c.columns << "x" << c.rows);
    EXPECT_EQ(setup.terminal_display, c.terminal_display);
    if (c.terminal_display) {
      EXPECT_EQ(setup.layout, c.layout);
    }
    EXPECT_EQ(setup.raw_keys, c.raw_keys);
    EXPECT_EQ(setup.terminal_lines, c.terminal_lines);
  }
}

}  // namespace
}  // namespace keltra::platform
