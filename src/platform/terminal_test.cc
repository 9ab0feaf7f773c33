#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace keltra::platform {
namespace {

TEST(FindCursorReportTest, FindsTheReportAmongOtherBytes) {
  struct Case {
    std::string bytes;
    bool found;
    size_t start, length;
    int row, column;
  } cases[] = {
      {"\x1b[12;34R", true, 0, 8, 12, 34},
      {"ab\x1b[A\x1b[5;1Rcd", true, 5, 6, 5, 1},  // after a key sequence
      {"\x1b\x1b[25;80R", true, 1, 8, 25, 80},    // after a lone Esc
      {"\x1b[1;5D\x1b[3;4R", true, 6, 6, 3, 4},   // Ctrl+Left is not a report
      {"\x1b[12;3", false, 0, 0, 0, 0},           // not complete yet
      {"\x1b[;5R", false, 0, 0, 0, 0},
      {"\x1b[1;2;3R", false, 0, 0, 0, 0},
      {"12;34R", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CursorReport report = FindCursorReport(c.bytes);
    EXPECT_EQ(report.found, c.found) << c.bytes.substr(1);
    if (!c.found) continue;
    EXPECT_EQ(report.start, c.start) << c.bytes.substr(1);
    EXPECT_EQ(report.length, c.length) << c.bytes.substr(1);
    EXPECT_EQ(report.row, c.row) << c.bytes.substr(1);
    EXPECT_EQ(report.column, c.column) << c.bytes.substr(1);
  }
}

// A pipe standing in for the keyboard terminal: what is written to `typing` is typed.
struct PipeInput {
  int ends[2] = {-1, -1};
  TerminalInput input;
  PipeInput() {
    EXPECT_EQ(pipe(ends), 0);
    input.fd = ends[0];
  }
  ~PipeInput() {
    close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
  }
  void Type(std::string_view bytes) {
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void HangUp() {
    close(ends[1]);
    ends[1] = -1;
  }
};

TEST(AskCursorPlaceTest, TakesTheReportAndKeepsTheKeysAroundIt) {
  PipeInput keyboard;
  int written[2];
  ASSERT_EQ(pipe(written), 0);
  Output out;
  out.fd = written[1];
  // One character as a string: GCC 12 warns wrongly (-Wrestrict) of a literal assigned.
  keyboard.input.held = std::string(1, '1');
  keyboard.Type("2\x1b[A\x1b[7;9R3");
  int row = 0;
  int column = 0;
  EXPECT_TRUE(AskCursorPlace(out, keyboard.input, "\x1b[6n", 5000, &row, &column));
  EXPECT_EQ(row, 7);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(keyboard.input.held, "12\x1b[A3");
  char asked[8] = {};
  EXPECT_EQ(read(written[0], asked, sizeof asked), 4);
  EXPECT_STREQ(asked, "\x1b[6n");
  close(written[0]);
  close(written[1]);

  // No answer: the question is given up, and what was typed stays.
  out.fd = open("/dev/null", O_WRONLY);
  EXPECT_FALSE(AskCursorPlace(out, keyboard.input, "\x1b[6n", 1, &row, &column));
  EXPECT_EQ(keyboard.input.held, "12\x1b[A3");
  close(out.fd);
}

TEST(TerminalKeyboardTest, ReadsHeldBytesFirstThenWaitsThenSeesTheEnd) {
  PipeInput typed;
  TerminalKeyboard keyboard(&typed.input, ReplyTyping::kSingleKeys);
  typed.input.held = std::string(1, 'a');  // as above
  typed.Type("b\xe9");
  EXPECT_EQ(keyboard.ReadByteWithin(0), 'a');
  EXPECT_EQ(keyboard.ReadByte(), 'b');
  EXPECT_EQ(keyboard.ReadByte(), 0xe9);
  EXPECT_EQ(keyboard.ReadByteWithin(1), kNoByteYet);
  typed.HangUp();
  EXPECT_EQ(keyboard.ReadByte(), -1);
}

TEST(TerminalKeyboardTest, TheKeyWaitTakesAKeyNeverAWakeUpOrACursorReport) {
  PipeInput typed;
  TerminalKeyboard keyboard(&typed.input, ReplyTyping::kSingleKeys);
  WakeWaits();  // as a signal handler does, the wait not begun yet
  typed.Type("k");
  EXPECT_EQ(keyboard.AwaitKey(), 'k');
  typed.input.held = "\x1b[3;4R";  // late answers to the cursor question
  typed.Type("\x1b[12;1Rm");
  EXPECT_EQ(keyboard.AwaitKey(), 'm');
  typed.Type("\x1b");  // a lone Esc is a key once nothing follows it
  EXPECT_EQ(keyboard.AwaitKey(), 0x1b);
  typed.Type("\x1b[A");  // so is a key sequence that is no answer
  EXPECT_EQ(keyboard.AwaitKey(), 0x1b);
  typed.HangUp();
  typed.input.held.clear();
  EXPECT_EQ(keyboard.AwaitKey(), kEndOfInput);
}

TEST(CursorReportAheadTest, TellsAWholeReportFromTheStartOfOneAndFromKeys) {
  struct Case {
    std::string bytes;
    ReportAhead ahead;
    size_t length;
  } cases[] = {
      {"", ReportAhead::kNone, 0},
      {"x\x1b[1;1R", ReportAhead::kNone, 0},
      {"\x1b", ReportAhead::kPartial, 0},
      {"\x1b[", ReportAhead::kPartial, 0},
      {"\x1b[12", ReportAhead::kPartial, 0},
      {"\x1b[12;", ReportAhead::kPartial, 0},
      {"\x1b[12;80", ReportAhead::kPartial, 0},
      {"\x1b[12;80R", ReportAhead::kWhole, 8},
      {"\x1b[1;1Rx", ReportAhead::kWhole, 6},
      {"\x1b[A", ReportAhead::kNone, 0},
      {"\x1b[1;5D", ReportAhead::kNone, 0},  // Ctrl+Left
      {"\x1b[;1R", ReportAhead::kNone, 0},
      {"\x1bOP", ReportAhead::kNone, 0},
      {"\x1b[123456;1R", ReportAhead::kNone, 0},
  };
  for (const Case& c : cases) {
    size_t length = 99;
    EXPECT_EQ(CursorReportAhead(c.bytes, &length), c.ahead) << c.bytes.substr(1);
    EXPECT_EQ(length, c.length) << c.bytes.substr(1);
  }
}

TEST(ShownBytesTest, OneColumnForEveryByte) {
  EXPECT_EQ(ShownBytes(std::string("a\tb\x1b[2J\x7f\0c\xc3\xa9", 12)), "a b [2J  c??");
}

// The settings of a pseudo-terminal, compared byte for byte.
std::string SettingsOf(int fd) {
  termios settings = {};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return std::string(reinterpret_cast<const char*>(&settings), sizeof settings);
}

TEST(RawModeTest, KeepsTypeAheadAndTheInterruptKeyAndGivesTheSettingsBack) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  std::string found = SettingsOf(terminal);

  ASSERT_EQ(write(master, "12", 2), 2);  // typed ahead, in line mode, without Enter
  ASSERT_TRUE(EnterRawMode(terminal));
  termios raw = {};
  tcgetattr(terminal, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR), 0u);

  TerminalInput input;
  input.fd = terminal;
  TerminalKeyboard keyboard(&input, ReplyTyping::kSingleKeys);
  ASSERT_EQ(write(master, "\r", 1), 1);
  EXPECT_EQ(keyboard.ReadByteWithin(5000), '1');
  EXPECT_EQ(keyboard.ReadByteWithin(5000), '2');
  EXPECT_EQ(keyboard.ReadByteWithin(5000), '\r');

  RestoreTerminalNow();
  EXPECT_EQ(SettingsOf(terminal), found);
  RestoreTerminalNow();  // a second time changes nothing
  EXPECT_EQ(SettingsOf(terminal), found);
  close(terminal);
  close(master);
}

}  // namespace
}  // namespace keltra::platform
