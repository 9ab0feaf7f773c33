// SPDX-License-Identifier: MIT

// The keys of the one-line editor, by name, and the bytes a terminal says each key sends.
#pragma once

#include <string>
#include <vector>

namespace keltra {

// The keys the editor tells apart (kCharacter: a character typed).
enum class KeyName {
  kCharacter,
  kEnter,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kCtrlLeft,
  kCtrlRight,
  kCtrlEnd,
  kEscape,
  kInsert,
  kTab,
  kUp,
  kDown,
  kPageUp,
  kPageDown,
  kAltCombination,
  kFunctionKey,
  kBreak,
  kIgnored
};

// The bytes the terminal in use says one of its keys sends (from its own description). The key
// decoder looks a table of them up before its fixed sequences, which cover what it does not
// name.
struct KeySequence {
  std::string bytes;
  KeyName name;
};
using KeyTable = std::vector<KeySequence>;

}  // namespace keltra
