// SPDX-License-Identifier: MIT

#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal_sequences.h"

namespace keltra::platform {
namespace {

// The bytes the entry's row of `capability` says its key sends; the row's key must be `name`.
std::string Sent(const KeyTable& keys, const char* capability, KeyName name) {
  std::span<const KeyCapability> rows = KeyCapabilities();
  EXPECT_EQ(keys.size(), rows.size());
  for (size_t row = 0; row < rows.size() && row < keys.size(); ++row) {
    if (std::string(rows[row].capability) != capability) continue;
    EXPECT_EQ(rows[row].name, name) << capability;
    EXPECT_EQ(keys[row].name, name) << capability;
    return keys[row].bytes;
  }
  ADD_FAILURE() << capability << " is not in the table";
  return std::string();
}

// Every editor key of the README by the bytes the entry says it sends: the unmodified keys
// (Home and End as Find and Select on a VT220), Ctrl+Left, Ctrl+Right and Ctrl+End where the
// entry names them, and the keypad mode the sequences hold in.
struct EntryCase {
  const char* term;
  std::string left, right, home, end, ctrl_left, ctrl_right, ctrl_end, keypad_on, keypad_off;
};

TEST(TerminalKeysTest, EachEntryNamesTheBytesOfItsKeys) {
  const std::string xterm_keypad = "\x1b[?1h\x1b=";
  const std::string xterm_normal = "\x1b[?1l\x1b>";
  EntryCase cases[] = {
      {"xterm-256color", "\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[1;5D", "\x1b[1;5C",
       "\x1b[1;5F", xterm_keypad, xterm_normal},
      {"st-256color", "\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "\x1b[1;5D", "\x1b[1;5C", "",
       xterm_keypad, xterm_normal},
      {"rxvt-unicode", "\x1b[D", "\x1b[C", "\x1b[7~", "\x1b[8~", "\x1bOd", "\x1bOc", "\x1b[8^",
       "\x1b=", "\x1b>"},
      {"linux", "\x1b[D", "\x1b[C", "\x1b[1~", "\x1b[4~", "", "", "", "", ""},
      {"vt220", "\x1b[D", "\x1b[C", "", "", "", "", "", "", ""},
      {"screen", "\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "", "", "", xterm_keypad, xterm_normal},
      {"tmux-256color", "\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "\x1b[1;5D", "\x1b[1;5C",
       "\x1b[1;5F", xterm_keypad, xterm_normal},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalEntry read = ReadTerminalEntry(c.term);
    ASSERT_TRUE(read.screen.known);
    const KeyTable& keys = read.keys;
    EXPECT_EQ(Sent(keys, "kcub1", KeyName::kLeft), c.left);
    EXPECT_EQ(Sent(keys, "kcuf1", KeyName::kRight), c.right);
    EXPECT_EQ(Sent(keys, "khome", KeyName::kHome), c.home);
    EXPECT_EQ(Sent(keys, "kend", KeyName::kEnd), c.end);
    EXPECT_EQ(Sent(keys, "kLFT5", KeyName::kCtrlLeft), c.ctrl_left);
    EXPECT_EQ(Sent(keys, "kRIT5", KeyName::kCtrlRight), c.ctrl_right);
    EXPECT_EQ(Sent(keys, "kEND5", KeyName::kCtrlEnd), c.ctrl_end);
    ScreenSequences sequences = SequencesFor(read.screen, false, 25);
    EXPECT_EQ(sequences.keypad_on, c.keypad_on);
    EXPECT_EQ(sequences.keypad_off, c.keypad_off);
    // The same in every one of these entries.
    EXPECT_EQ(Sent(keys, "kdch1", KeyName::kDelete), "\x1b[3~");
    EXPECT_EQ(Sent(keys, "kich1", KeyName::kInsert), "\x1b[2~");
    EXPECT_EQ(Sent(keys, "kcuu1", KeyName::kUp), c.left.substr(0, 2) + "A");
    EXPECT_EQ(Sent(keys, "kcud1", KeyName::kDown), c.left.substr(0, 2) + "B");
    EXPECT_EQ(Sent(keys, "kpp", KeyName::kPageUp), "\x1b[5~");
    EXPECT_EQ(Sent(keys, "knp", KeyName::kPageDown), "\x1b[6~");
    EXPECT_EQ(Sent(keys, "kbs", KeyName::kBackspace),
              std::string(c.term) == "vt220" ? "\b" : "\x7f");
    if (std::string(c.term) == "vt220" || std::string(c.term) == "rxvt-unicode") {
      EXPECT_EQ(Sent(keys, "kfnd", KeyName::kHome), "\x1b[1~");
      EXPECT_EQ(Sent(keys, "kslt", KeyName::kEnd), "\x1b[4~");
    }
    // The Shift forms are the keys themselves where the entry names them.
    if (std::string(c.term) == "xterm-256color") {
      EXPECT_EQ(Sent(keys, "kLFT", KeyName::kLeft), "\x1b[1;2D");
      EXPECT_EQ(Sent(keys, "kRIT", KeyName::kRight), "\x1b[1;2C");
      EXPECT_EQ(Sent(keys, "kHOM", KeyName::kHome), "\x1b[1;2H");
      EXPECT_EQ(Sent(keys, "kEND", KeyName::kEnd), "\x1b[1;2F");
    }
  }
}

TEST(TerminalKeysTest, NoEntryNoKeys) {
  for (const char* term : {"", "no-such-terminal", static_cast<const char*>(nullptr)}) {
    TerminalEntry read = ReadTerminalEntry(term);
    EXPECT_FALSE(read.screen.known);
    EXPECT_TRUE(read.keys.empty());
    EXPECT_EQ(SequencesFor(read.screen, false, 25).keypad_on, "");
  }
}

}  // namespace
}  // namespace keltra::platform
