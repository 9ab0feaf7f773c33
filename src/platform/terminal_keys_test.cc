#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace keltra::platform {
namespace {

// Every editor key of the README by the bytes the entry says it sends: the unmodified keys
// (Home and End as Find and Select on a VT220), Ctrl+Left, Ctrl+Right and Ctrl+End where the
// entry names them, and the keypad mode the sequences hold in.
struct EntryCase {
  const char* term;
  TerminalKeys keys;
};

TEST(TerminalKeysTest, EachEntryNamesTheBytesOfItsKeys) {
  auto keys = [](std::string left, std::string right, std::string home, std::string end,
                 std::string ctrl_left, std::string ctrl_right, std::string ctrl_end,
                 std::string keypad_on, std::string keypad_off) {
    TerminalKeys k;
    k.known = true;
    k.left = left;
    k.right = right;
    k.home = home;
    k.end = end;
    k.ctrl_left = ctrl_left;
    k.ctrl_right = ctrl_right;
    k.ctrl_end = ctrl_end;
    k.keypad_on = keypad_on;
    k.keypad_off = keypad_off;
    return k;
  };
  const std::string xterm_keypad = "\x1b[?1h\x1b=";
  const std::string xterm_normal = "\x1b[?1l\x1b>";
  EntryCase cases[] = {
      {"xterm-256color", keys("\x1bOD", "\x1bOC", "\x1bOH", "\x1bOF", "\x1b[1;5D", "\x1b[1;5C",
                              "\x1b[1;5F", xterm_keypad, xterm_normal)},
      {"st-256color", keys("\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "\x1b[1;5D", "\x1b[1;5C", "",
                           xterm_keypad, xterm_normal)},
      {"rxvt-unicode", keys("\x1b[D", "\x1b[C", "\x1b[7~", "\x1b[8~", "\x1bOd", "\x1bOc", "\x1b[8^",
                            "\x1b=", "\x1b>")},
      {"linux", keys("\x1b[D", "\x1b[C", "\x1b[1~", "\x1b[4~", "", "", "", "", "")},
      {"vt220", keys("\x1b[D", "\x1b[C", "", "", "", "", "", "", "")},
      {"screen",
       keys("\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "", "", "", xterm_keypad, xterm_normal)},
      {"tmux-256color", keys("\x1bOD", "\x1bOC", "\x1b[1~", "\x1b[4~", "\x1b[1;5D", "\x1b[1;5C",
                             "\x1b[1;5F", xterm_keypad, xterm_normal)},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalKeys read = ReadTerminalKeys(c.term);
    ASSERT_TRUE(read.known);
    EXPECT_EQ(read.left, c.keys.left);
    EXPECT_EQ(read.right, c.keys.right);
    EXPECT_EQ(read.home, c.keys.home);
    EXPECT_EQ(read.end, c.keys.end);
    EXPECT_EQ(read.ctrl_left, c.keys.ctrl_left);
    EXPECT_EQ(read.ctrl_right, c.keys.ctrl_right);
    EXPECT_EQ(read.ctrl_end, c.keys.ctrl_end);
    EXPECT_EQ(read.keypad_on, c.keys.keypad_on);
    EXPECT_EQ(read.keypad_off, c.keys.keypad_off);
    // The same in every one of these entries.
    EXPECT_EQ(read.delete_key, "\x1b[3~");
    EXPECT_EQ(read.insert, "\x1b[2~");
    EXPECT_EQ(read.up, read.left.substr(0, 2) + "A");
    EXPECT_EQ(read.page_up, "\x1b[5~");
    EXPECT_EQ(read.page_down, "\x1b[6~");
    EXPECT_EQ(read.backspace, std::string(c.term) == "vt220" ? "\b" : "\x7f");
    if (std::string(c.term) == "vt220" || std::string(c.term) == "rxvt-unicode") {
      EXPECT_EQ(read.find, "\x1b[1~");
      EXPECT_EQ(read.select, "\x1b[4~");
    }
  }
}

TEST(TerminalKeysTest, NoEntryNoKeys) {
  for (const char* term : {"", "no-such-terminal"}) {
    TerminalKeys read = ReadTerminalKeys(term);
    EXPECT_FALSE(read.known);
    EXPECT_EQ(read.left, "");
  }
  EXPECT_FALSE(ReadTerminalKeys(nullptr).known);
}

}  // namespace
}  // namespace keltra::platform
