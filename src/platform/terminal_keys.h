// What the keys of the one-line editor send on a terminal, as its terminfo entry says, and
// the keypad mode those sequences hold in.
#pragma once

#include <string>

namespace keltra::platform {

// The bytes each key sends (empty where the entry does not name the key). The entry
// describes the keys with the keypad in transmit mode (`keypad_on`) where it has one.
struct TerminalKeys {
  bool known = false;       // the terminal is in the terminfo database
  std::string left;         // kcub1
  std::string right;        // kcuf1
  std::string up;           // kcuu1
  std::string down;         // kcud1
  std::string home;         // khome
  std::string end;          // kend
  std::string find;         // kfnd: Home on a VT220 keyboard
  std::string select;       // kslt: End on a VT220 keyboard
  std::string delete_key;   // kdch1
  std::string insert;       // kich1
  std::string backspace;    // kbs
  std::string page_up;      // kpp
  std::string page_down;    // knp
  std::string shift_left;   // kLFT
  std::string shift_right;  // kRIT
  std::string shift_home;   // kHOM
  std::string shift_end;    // kEND
  std::string ctrl_left;    // kLFT5 (extended)
  std::string ctrl_right;   // kRIT5
  std::string ctrl_end;     // kEND5
  std::string keypad_on;    // smkx
  std::string keypad_off;   // rmkx
};

// The keys of the terminal named `term` (null or empty, or not in the database: none known).
TerminalKeys ReadTerminalKeys(const char* term);

}  // namespace keltra::platform
