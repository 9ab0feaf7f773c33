// SPDX-License-Identifier: MIT

#include "platform/raw_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/job_control.h"
#include "platform/terminal_input.h"
#include "platform/terminal_keyboard.h"

namespace keltra::platform {
namespace {

// The settings of a pseudo-terminal, compared byte for byte.
std::string SettingsOf(int fd) {
  // Starts zeroed, so that members the call leaves alone cannot make two equal settings differ.
  termios settings = {};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return std::string(reinterpret_cast<const char*>(&settings), sizeof settings);
}

TEST(RawModeTest, KeepsTypeAheadAndTheInterruptKeyAndGivesTheSettingsBack) {
  // O_NOCTTY, here and on the terminal's side, keeps the pair from becoming the test process's
  // controlling terminal.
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
  // ISIG stays on, so the interrupt key still raises its signal while line editing and echo are
  // off.
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR), 0u);

  TerminalInput input;
  input.fd = terminal;
  TerminalKeyboard keyboard(&input, ReplyTyping::kSingleKeys);
  // Sent only now that raw mode is on: with ICRNL still set, the terminal would turn it into '\n'
  // on arrival.
  ASSERT_EQ(write(master, "\r", 1), 1);
  // The bytes typed before the switch come first and in order, so entering raw mode may not
  // discard waiting input.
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
