// SPDX-License-Identifier: MIT

#include "platform/console_setup.h"

#include <gtest/gtest.h>

namespace keltra::platform {
namespace {

// Runs ChooseConsole over a table of terminal kinds and sizes and compares the setup it returns
// with the expected one, case by case.
TEST(ChooseConsoleTest, TheScreenFitsTheTerminalOrGoesPlain) {
  using L = TerminalLayout;
  // The sizes sit on the edges of the choice: 80x25 gets the whole screen, 80x24 is one row short
  // and gets kRows, 132x6 still has the six rows a long reply needs, while 80x5 and 79x50 fall
  // back to plain text.
  struct Case {
    bool input_terminal, output_terminal;
    int columns, rows;
    bool draws_screen;
    bool terminal_display;
    TerminalLayout layout;
    bool raw_keys, terminal_lines;
  } cases[] = {
      {true, true, 80, 25, true, true, L::kWholeScreen, true, false},
      {true, true, 200, 60, true, true, L::kWholeScreen, true, false},
      {true, true, 0, 0, true, true, L::kWholeScreen, true, false},  // size unknown
      {false, true, 80, 25, true, true, L::kWholeScreen, false, false},
      {true, true, 80, 24, true, true, L::kRows, true, false},
      {true, true, 132, 6, true, true, L::kRows, true, false},
      {true, true, 80, 5, true, false, L::kWholeScreen, false, true},
      {true, true, 79, 50, true, false, L::kWholeScreen, false, true},
      {false, true, 40, 20, true, false, L::kWholeScreen, false, false},
      {true, false, 0, 0, true, false, L::kWholeScreen, true, false},  // keltra > out
      {false, false, 0, 0, true, false, L::kWholeScreen, false, false},
      // A terminal that cannot position the cursor or set a scroll region (dumb, unknown).
      {true, true, 80, 25, false, false, L::kWholeScreen, false, true},
      {false, true, 80, 25, false, false, L::kWholeScreen, false, false},
  };
  for (const Case& c : cases) {
    ConsoleSetup setup =
        ChooseConsole(c.input_terminal, c.output_terminal, c.columns, c.rows, c.draws_screen);
    // Names the case in a failure message, for example "truetrue 80x24", with " plain" added when
    // the terminal cannot draw the screen.
    SCOPED_TRACE(testing::Message() << c.input_terminal << c.output_terminal << " " << c.columns
                                    << "x" << c.rows << (c.draws_screen ? "" : " plain"));
    EXPECT_EQ(setup.terminal_display, c.terminal_display);
    // Without the terminal display the layout keeps its default and means nothing, so it is
    // compared only when the screen is drawn.
    if (c.terminal_display) {
      EXPECT_EQ(setup.layout, c.layout);
    }
    EXPECT_EQ(setup.raw_keys, c.raw_keys);
    EXPECT_EQ(setup.terminal_lines, c.terminal_lines);
  }
}

}  // namespace
}  // namespace keltra::platform
