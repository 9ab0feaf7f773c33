// SPDX-License-Identifier: MIT

#pragma once

// The editing rules of the one-line editor the count reply is typed in: what each key does
// to the text and the cursor. Showing the line and reading the keys are done elsewhere.

#include <cstddef>
#include <string>

#include "common/key_decoder.h"

namespace keltra {

// The most characters a reply holds.
inline constexpr size_t kReplyLimit = 255;

struct LineEditor {
  std::string text;
  size_t cursor = 0;         // 0..text.size()
  bool insert_mode = false;  // overwrite is the starting mode
};

enum class EditOutcome { kEditing, kBeep, kEnter, kBreak };

// Applies one key to the editor. A key that would make the text longer than kReplyLimit
// is refused with kBeep and changes nothing.
//
// Characters go at the cursor: overwrite mode replaces the one under the cursor (or adds
// at the end), insert mode inserts. Backspace deletes left of the cursor, Del under it
// (neither does anything where there is nothing to delete). Left and Right move; Right at
// the end adds a blank. Home and End go to column 0 and to the end. Ctrl+End erases from
// the cursor to the end, Esc the whole line. Ins switches the mode. Tab puts blanks from
// the cursor up to the next multiple of 8 (overwriting or inserting as the mode says).
//
// Words are runs of ASCII letters and digits; every other byte separates them.
// Ctrl+Left goes to the first character of the word that starts before the cursor
// nearest to it (from inside a word, its own start); Ctrl+Right to the first character
// of the next word that starts after the cursor. Without such a word the cursor stays.
//
// Up, Down, PgUp, PgDn and Alt combinations give kBeep; function keys and ignored keys do
// nothing. Enter gives kEnter and Break kBreak, both leaving the editor as it is.
EditOutcome ApplyKey(LineEditor& editor, const Key& key);

}  // namespace keltra
