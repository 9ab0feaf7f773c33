// SPDX-License-Identifier: MIT

#include "platform/terminal_sequences.h"

#include <gtest/gtest.h>

namespace keltra::platform {
namespace {

// What a terminal kind gets, read from the terminfo database of this machine.
struct KindCase {
  const char* term;
  bool no_colour;
  bool draws_screen;
  std::string colours;
  bool paints_blanks;
};

TEST(SequencesForTest, EachKindOfTerminalGetsWhatItsEntrySays) {
  const std::string grey_on_black = "\x1b[0;37;40m";
  const std::string reset = "\x1b[0m";
  KindCase cases[] = {
      {"xterm", false, true, grey_on_black, false},
      {"xterm-256color", false, true, grey_on_black, false},
      {"rxvt-unicode-256color", false, true, grey_on_black, false},
      {"linux", false, true, grey_on_black, false},
      // No background-colour erase in these entries: keltra paints the blanks itself.
      {"screen", false, true, grey_on_black, true},
      {"tmux-256color", false, true, grey_on_black, true},
      // No colours, or none wanted: the attributes reset alone, nothing painted.
      {"vt220", false, true, reset, false},
      {"xterm-256color", true, true, reset, false},
      {"screen", true, true, reset, false},
      // No cursor addressing: plain text.
      {"dumb", false, false, "", false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.no_colour ? " NO_COLOR" : ""));
    TerminalCapabilities terminal = ReadTerminalEntry(c.term).screen;
    ASSERT_TRUE(terminal.known);
    ScreenSequences sequences = SequencesFor(terminal, c.no_colour, 25);
    EXPECT_EQ(sequences.draws_screen, c.draws_screen);
    EXPECT_EQ(sequences.screen_colours, c.colours);
    EXPECT_EQ(sequences.paints_blanks, c.paints_blanks);
    if (!c.draws_screen) continue;
    // Where no keys are read from the terminal, its keypad is left as found (the keypad's
    // sequences of each entry are in terminal_keys_test.cc).
    sequences.keypad_on.clear();
    sequences.keypad_off.clear();
    // The VT100 family's own forms, as keltra has always sent them.
    EXPECT_EQ(sequences.clear_screen, "\x1b[H\x1b[2J");
    // Every entry here asks and selects the standard set in one of the VT100 family's ways:
    // both are undone, after the cursor's restore.
    EXPECT_EQ(sequences.ask_cursor, "\x1b[6n");
    EXPECT_EQ(sequences.standard_set, "\x0f\x1b(B");
    EXPECT_EQ(GiveBackSequence(sequences),
              "\x1b"
              "7\x1b[r\x1b"
              "8\x0f\x1b(B\x1b[0m\x1b[?25h");
    // Lent to the generator, the colours and the scroll region stay and the cursor stays
    // hidden; lent and given back, the keypad too is as found.
    EXPECT_EQ(LendSequence(sequences), "");
    sequences.keypad_off = "\x1b[?1l\x1b>";
    EXPECT_EQ(LendSequence(sequences), "\x1b[?1l\x1b>");
    EXPECT_EQ(GiveBackSequence(sequences),
              "\x1b"
              "7\x1b[r\x1b"
              "8\x0f\x1b(B\x1b[0m\x1b[?1l\x1b>\x1b[?25h");
    EXPECT_EQ(CursorRowsBy(sequences, -1) + CursorRowsBy(sequences, 1), "\x1b[1A\x1b[1B");
    EXPECT_EQ(sequences.hide_cursor, "\x1b[?25l");
    EXPECT_EQ(sequences.bell, "\a");
    EXPECT_EQ(CursorTo(sequences, 7, 56), "\x1b[7;56H");
    EXPECT_EQ(ScrollRegion(sequences, 1, 24), "\x1b[1;24r");
    EXPECT_EQ(CursorFromColumnOne(sequences, -3, 55), "\r\x1b[3A\x1b[55C");
    EXPECT_EQ(CursorFromColumnOne(sequences, 1, 0), "\r\x1b[1B");
  }
}

TEST(SequencesForTest, AnUnknownOrUnsetTerminalGetsPlainText) {
  for (const char* term : {"no-such-terminal", "", static_cast<const char*>(nullptr)}) {
    TerminalCapabilities terminal = ReadTerminalEntry(term).screen;
    EXPECT_FALSE(terminal.known);
    EXPECT_FALSE(SequencesFor(terminal, false, 25).draws_screen);
  }
}

// A terminal of another family: its own strings are sent, without their padding.
TerminalCapabilities OtherFamily() {
  TerminalCapabilities terminal;
  terminal.known = true;
  terminal.cursor_address = "\x1b=%p1%' '%+%c%p2%' '%+%c$<5>";
  terminal.scroll_region = "\x1b[%p1%d;%p2%dS";
  terminal.save_cursor = "\x1bs";
  terminal.restore_cursor = "\x1bu";
  terminal.clear_screen = "\x1b*$<50>";
  terminal.cursor_up = "\x1bU%p1%d;";
  terminal.cursor_down =
      "\x1b"
      "D%p1%d;";
  terminal.cursor_right = "\x1bR%p1%d;";
  terminal.set_foreground =
      "\x1b"
      "F%p1%d;";
  terminal.set_background =
      "\x1b"
      "B%p1%d;";
  terminal.reset_attributes = "\x1bG0";
  terminal.show_cursor = "\x1b.1";
  terminal.colours = 8;
  terminal.auto_margins = true;
  return terminal;
}

TEST(SequencesForTest, AnotherFamilyGetsItsOwnStringsAndNothingItLacks) {
  ScreenSequences sequences = SequencesFor(OtherFamily(), false, 30);
  EXPECT_TRUE(sequences.draws_screen);
  EXPECT_EQ(CursorTo(sequences, 1, 3), "\x1b= \"");
  EXPECT_EQ(ScrollRegion(sequences, 1, 24), "\x1b[0;23S");
  EXPECT_EQ(sequences.full_region, "\x1b[0;29S");  // the whole of a 30-row terminal
  EXPECT_EQ(sequences.clear_screen, "\x1b*");
  EXPECT_EQ(sequences.screen_colours,
            "\x1bG0\x1b"
            "F7;\x1b"
            "B0;");
  EXPECT_EQ(sequences.hide_cursor, "");  // it cannot hide the cursor: nothing is sent
  EXPECT_EQ(sequences.bell, "");
  EXPECT_TRUE(sequences.paints_blanks);
  EXPECT_EQ(sequences.painted_columns, 79);  // its last column would wrap at once
  EXPECT_EQ(sequences.ask_cursor, "");       // no question it could be asked
  EXPECT_EQ(GiveBackSequence(sequences), "\x1bs\x1b[0;29S\x1bu\x1bG0\x1b.1");

  // A question of another form, or an answer of another form, is never asked.
  TerminalCapabilities other_question = OtherFamily();
  other_question.ask_cursor = "\x1b[?6n";
  EXPECT_EQ(SequencesFor(other_question, false, 30).ask_cursor, "");
  // Its own way back to the standard set, as its entry has it.
  TerminalCapabilities own_set = OtherFamily();
  own_set.standard_set = "\x1b[10m$<2>";
  EXPECT_EQ(SequencesFor(own_set, false, 30).standard_set, "\x1b[10m");

  TerminalCapabilities no_region = OtherFamily();
  no_region.scroll_region.clear();
  EXPECT_FALSE(SequencesFor(no_region, false, 30).draws_screen);
}

TEST(SequencesForTest, OnlyTheVisibilityAndTheAttributesAreTakenFromLargerStrings) {
  TerminalCapabilities terminal =
      ReadTerminalEntry("linux").screen;  // civis/cnorm set the shape too
  terminal.reset_attributes = "\x1b[m\x0f";
  terminal.show_cursor = "\x1b[?25h\x1b[?0c";
  terminal.hide_cursor = "\x1b[?25l\x1b[?1c";
  ScreenSequences sequences = SequencesFor(terminal, false, 25);
  EXPECT_EQ(sequences.show_cursor, "\x1b[?25h");
  EXPECT_EQ(sequences.hide_cursor, "\x1b[?25l");
  EXPECT_EQ(sequences.reset_attributes, "\x1b[0m");
}

TEST(WithoutPaddingTest, DropsTheDelayMarks) {
  EXPECT_EQ(WithoutPadding("\x1b[H\x1b[J$<50>"), "\x1b[H\x1b[J");
  EXPECT_EQ(WithoutPadding("a$<2*/>b$c$<"), "ab$c$<");
}

}  // namespace
}  // namespace keltra::platform
