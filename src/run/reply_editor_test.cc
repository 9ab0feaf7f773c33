// SPDX-License-Identifier: MIT

#include "run/reply_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/test_fakes.h"
#include "seams/break_request.h"

namespace keltra {
namespace {

// A keyboard that types its bursts one after another: within a burst the bytes come at once;
// between two bursts, a wait for the rest of a sequence runs out.
struct BurstKeyboard : Keyboard {
  std::vector<std::string> bursts;
  size_t burst = 0;
  size_t next = 0;
  bool first_burst_typed_ahead = false;
  const FakeDisplay* display = nullptr;
  bool cursor_hidden_while_waiting = false;

  bool IsTerminal() override { return true; }
  int ReadByte() override {
    if (burst < bursts.size() && next == bursts[burst].size()) {
      ++burst;
      next = 0;
    }
    return ReadByteWithin(-1);
  }
  int ReadByteWithin(int) override {
    if (display != nullptr && !display->cursor_visible) cursor_hidden_while_waiting = true;
    if (burst >= bursts.size()) return kEndOfInput;
    if (next == bursts[burst].size()) return kNoByteYet;
    return static_cast<unsigned char>(bursts[burst][next++]);
  }
  size_t TypedAhead() override {
    return first_burst_typed_ahead && !bursts.empty() ? bursts[0].size() : 0;
  }
  void DiscardTyped() override {}
  ReplyTyping Typing() override { return ReplyTyping::kSingleKeys; }
};

struct ReplyEditorTest : ProgramOnFakes {
  BurstKeyboard keyboard;
  void SetUp() override {
    program.keyboard = &keyboard;
    keyboard.display = &display;
    display.terminal = true;
    ClearScreen(program.screen);
  }
  std::string Type(std::vector<std::string> bursts) {
    keyboard.bursts = std::move(bursts);
    keyboard.burst = keyboard.next = 0;
    return ReadTerminalReply(program);
  }
};

TEST_F(ReplyEditorTest, KeysInReplyOut) {
  const std::string nines(256, '9');
  struct Case {
    std::vector<std::string> bursts;
    std::string reply;
    int beeps;
  } cases[] = {
      {{"12", "\x1b[H", "3\r"}, "32", 0},  // overwrite at the start
      {{"abc\x1b[D\x1b[DX\r"}, "aXc", 0},  // Left, overwrite in the middle
      {{"12\x1b[H\x1b[2~3\r"}, "312", 0},  // Ins: insert mode
      {{"abc\x7f\x08"
        "d\r"},
       "ad",
       0},                                                 // Backspace as DEL and ^H
      {{"abc\x1b[D\x1b[D\x1b[3~\r"}, "ac", 0},             // Del under the cursor
      {{"junk", "\x1b", "ok\r"}, "ok", 0},                 // a lone Esc erases
      {{"abcdef\x1b[H\x1b[C\x1b[C\x1b[1;5F\r"}, "ab", 0},  // Ctrl+End
      {{"one two three\x1b[1;5D\x1b[1;5DT\x1b[1;5CX\r"}, "one Two Xhree", 0},  // words
      {{"abc\x1bOD\x1bODZ\x1bOF!\r"}, "aZc!", 0},                      // application cursor keys
      {{"ab\x1b[1~\x1b[4~\x1b[7~x\x1b[8~y\r"}, "xby", 0},              // VT220 and rxvt Home/End
      {{"ab\tx\r"}, "ab      x", 0},                                   // Tab to a multiple of 8
      {{"a\x1b[Cb\r"}, "a b", 0},                                      // Right at the end
      {{"q\x1b[A\x1b[B\x1b[5~\x1b[6~\x1bx\x1bOP\x1b[15~\r"}, "q", 5},  // beeps; F keys nothing
      {{nines + "\r"}, nines.substr(0, 255), 1},                       // the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bursts[0]);
    display.beeps = 0;
    ClearScreen(program.screen);
    WriteText(program.screen, "? ");
    EXPECT_EQ(Type(c.bursts), c.reply);
    EXPECT_EQ(display.beeps, c.beeps);
    std::string shown;
    for (int row = 1; row <= 4; ++row) shown += display.rows[static_cast<size_t>(row - 1)];
    std::string expected = "? " + c.reply;
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
    EXPECT_EQ(shown.find_first_not_of(' ', expected.size()), std::string::npos);
  }
}

TEST_F(ReplyEditorTest, EscapeTypedAheadIsEscapeLiveItIsAlt) {
  // "12", Esc, "5", Enter, all there before the reply began: Esc erases, the reply is "5".
  keyboard.first_burst_typed_ahead = true;
  EXPECT_EQ(Type({"12\x1b"
                  "5\r"}),
            "5");
  EXPECT_EQ(display.beeps, 0);
  // The same keys typed live at once: Esc and "5" are Alt+5, which beeps.
  keyboard.first_burst_typed_ahead = false;
  EXPECT_EQ(Type({"12\x1b"
                  "5\r"}),
            "12");
  EXPECT_EQ(display.beeps, 1);
}

TEST_F(ReplyEditorTest, AUtf8CharacterIsOneCharacterOfTheReply) {
  WriteText(program.screen, "? ");
  EXPECT_EQ(Type({"1\xc3\xb8"
                  "2\r"}),
            "1\xf8"
            "2");
  EXPECT_EQ(display.Row(1),
            "? 1\xf8"
            "2");  // one column: the terminal shows it as '?'
}

TEST_F(ReplyEditorTest, TheCursorShowsOnlyWhileTheReplyIsTyped) {
  EXPECT_EQ(Type({"1", "2", "\r"}), "12");
  EXPECT_FALSE(keyboard.cursor_hidden_while_waiting);
  EXPECT_FALSE(display.cursor_visible);
  EXPECT_EQ(display.Row(1), "12");
  EXPECT_EQ(program.screen.row, 2);
  EXPECT_EQ(program.screen.column, 1);
}

TEST_F(ReplyEditorTest, EditsAcrossTheWrapAndKeepsItsStartWhenTheWindowScrolls) {
  for (int line = 1; line <= 23; ++line) WriteLine(program.screen, "line " + std::to_string(line));
  const std::string question = std::string(53, 'Q') + "? ";
  WriteText(program.screen, question);  // the reply starts at row 24, column 56
  const std::string xs(100, 'x');
  EXPECT_EQ(Type({xs, "\x1b[H\x1b[2~A\r"}), "A" + xs);
  EXPECT_EQ(display.Row(21), "line 23");
  EXPECT_EQ(display.Row(22), question + "A" + std::string(24, 'x'));
  EXPECT_EQ(display.Row(23), std::string(76, 'x'));
  EXPECT_EQ(display.Row(24), "");
  EXPECT_EQ(program.screen.row, 24);
  EXPECT_EQ(program.screen.scrolled_rows, 2);
}

TEST_F(ReplyEditorTest, BlanksOverWhatWasRemovedOnTheNextRow) {
  WriteText(program.screen, "? ");
  EXPECT_EQ(Type({std::string(80, 'x') + "\x7f\x7f\x7f\r"}), std::string(77, 'x'));
  EXPECT_EQ(display.Row(1), "? " + std::string(77, 'x'));
  EXPECT_EQ(display.Row(2), "");
  EXPECT_EQ(program.screen.row, 2);
}

TEST_F(ReplyEditorTest, AReplyFillingItsRowEndsWithoutAnEmptyRow) {
  WriteText(program.screen, "? ");
  EXPECT_EQ(Type({std::string(78, '7') + "\r"}), std::string(78, '7'));
  EXPECT_EQ(program.screen.row, 2);
  EXPECT_EQ(program.screen.column, 1);
}

TEST_F(ReplyEditorTest, TheBreakKeyLeavesTheCursorAfterTheText) {
  WriteText(program.screen, "? ");
  EXPECT_THROW(Type({"12\x1b[D\x03"}), BreakRequest);
  EXPECT_EQ(program.screen.row, 1);
  EXPECT_EQ(program.screen.column, 5);
  EXPECT_FALSE(display.cursor_visible);
}

TEST_F(ReplyEditorTest, InputEndingBeforeEnterIsAFailure) {
  EXPECT_EQ(FailureRaisedBy([&] { Type({"12"}); }), kInputPastEndOfFile);
  EXPECT_FALSE(display.cursor_visible);
}

TEST(PlanRedrawTest, FromTheFirstChangeToTheEndWithBlanksOverWhatWasRemoved) {
  struct Case {
    std::string before, after;
    size_t from, count, blanks;
  } cases[] = {
      {"12", "123", 2, 1, 0},   // typed at the end
      {"ac", "abc", 1, 2, 0},   // inserted: the rest moves right
      {"abcd", "ad", 1, 1, 2},  // deleted: the rest moves left
      {"abc", "aXc", 1, 1, 0},  // overwritten: only what changed
      {"abc", "", 0, 0, 3},     // erased
      {"abc", "abc", 3, 0, 0},  // nothing changed
  };
  for (const Case& c : cases) {
    Redraw redraw = PlanRedraw(c.before, c.after);
    EXPECT_EQ(redraw.from, c.from) << c.before << " -> " << c.after;
    EXPECT_EQ(redraw.count, c.count) << c.before << " -> " << c.after;
    EXPECT_EQ(redraw.blanks, c.blanks) << c.before << " -> " << c.after;
  }
}

TEST(PlaceOfCharacterTest, TheReplyRunsOnFromRowToRow) {
  struct Case {
    ScreenPlace start;
    size_t index;
    int row, column;              // PlaceOfCharacter
    int after_row, after_column;  // PlaceAfterText with index as the length
  } cases[] = {
      {{7, 56}, 0, 7, 56, 7, 56}, {{7, 56}, 24, 7, 80, 7, 80},
      {{7, 56}, 25, 8, 1, 7, 81},  // a full row: the cursor stays behind it
      {{7, 56}, 26, 8, 2, 8, 2},  {{3, 1}, 160, 5, 1, 4, 81},
      {{3, 81}, 0, 4, 1, 3, 81},  // a start behind a full row
  };
  for (const Case& c : cases) {
    ScreenPlace place = PlaceOfCharacter(c.start, c.index);
    ScreenPlace after = PlaceAfterText(c.start, c.index);
    EXPECT_EQ(place.row, c.row) << c.index;
    EXPECT_EQ(place.column, c.column) << c.index;
    EXPECT_EQ(after.row, c.after_row) << c.index;
    EXPECT_EQ(after.column, c.after_column) << c.index;
  }
}

// Keys from a terminal, the output redirected: the keys are edited, nothing of the editing
// is written, and the output gets the finished line; before a break, the text typed so far.
TEST_F(ReplyEditorTest, WithTheOutputRedirectedTheFinishedLineIsWritten) {
  display.terminal = false;
  display.transcript.clear();
  EXPECT_EQ(Type({"99\x1b", "5\r"}), "5");  // Esc erases the line
  EXPECT_EQ(display.transcript, "5\n");
  display.transcript.clear();
  EXPECT_EQ(Type({"12\x1b[D3\r"}), "13");  // Left, and 3 over the 2
  EXPECT_EQ(display.transcript, "13\n");
  EXPECT_EQ(display.beeps, 0);
  display.transcript.clear();
  EXPECT_THROW(Type({"45\x1b[H3\x03"}), BreakRequest);
  EXPECT_EQ(display.transcript, "35");
}

}  // namespace
}  // namespace keltra
