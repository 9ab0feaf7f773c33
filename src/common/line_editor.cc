// SPDX-License-Identifier: MIT

#include "common/line_editor.h"

#include <algorithm>

namespace keltra {
namespace {

constexpr size_t kTabWidth = 8;

bool IsWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsWordStart(const std::string& text, size_t position) {
  return IsWordCharacter(text[position]) && (position == 0 || !IsWordCharacter(text[position - 1]));
}

// Tests position - 1, so only starts strictly left of the cursor count. In "12,34." with the
// cursor at 6, the '.' and '4' fail and '3' after the comma matches: the cursor goes to 3.
void MoveToPreviousWordStart(LineEditor& editor) {
  for (size_t position = editor.cursor; position > 0; --position) {
    if (IsWordStart(editor.text, position - 1)) {
      editor.cursor = position - 1;
      return;
    }
  }
}

// Starts one past the cursor, so a word beginning right under it is not found again.
void MoveToNextWordStart(LineEditor& editor) {
  for (size_t position = editor.cursor + 1; position < editor.text.size(); ++position) {
    if (IsWordStart(editor.text, position)) {
      editor.cursor = position;
      return;
    }
  }
}

// Puts `count` copies of `c` at the cursor, overwriting or inserting as the mode says, and
// moves the cursor past them; refused when the text would grow beyond the limit.
EditOutcome PutAtCursor(LineEditor& editor, size_t count, char c) {
  // Overwriting grows the text only by what passes its end: 10 characters, cursor 1 and 7 blanks
  // give max(10, 8) = 10. A full line can therefore still be overwritten.
  size_t new_size = editor.insert_mode ? editor.text.size() + count
                                       : std::max(editor.text.size(), editor.cursor + count);
  if (new_size > kReplyLimit) {
    return EditOutcome::kBeep;
  }
  if (editor.insert_mode) {
    editor.text.insert(editor.cursor, count, c);
  } else {
    editor.text.resize(new_size);
    editor.text.replace(editor.cursor, count, count, c);
  }
  editor.cursor += count;
  return EditOutcome::kEditing;
}

}  // namespace

EditOutcome ApplyKey(LineEditor& editor, const Key& key) {
  std::string& text = editor.text;
  switch (key.name) {
    case KeyName::kCharacter:
      return PutAtCursor(editor, 1, key.character);
    case KeyName::kTab:
      // Gives 1 to 8 blanks: 5 from column 3, and a full 8 from a column that is already a
      // multiple of 8.
      return PutAtCursor(editor, kTabWidth - editor.cursor % kTabWidth, ' ');
    case KeyName::kBackspace:
      if (editor.cursor > 0) {
        --editor.cursor;
        text.erase(editor.cursor, 1);
      }
      break;
    case KeyName::kDelete:
      if (editor.cursor < text.size()) {
        text.erase(editor.cursor, 1);
      }
      break;
    case KeyName::kLeft:
      if (editor.cursor > 0) {
        --editor.cursor;
      }
      break;
    case KeyName::kRight:
      if (editor.cursor == text.size()) {
        if (text.size() >= kReplyLimit) {
          return EditOutcome::kBeep;
        }
        // The blank must exist before the shared increment below, or the cursor would pass the
        // end.
        text.push_back(' ');
      }
      ++editor.cursor;
      break;
    case KeyName::kHome:
      editor.cursor = 0;
      break;
    case KeyName::kEnd:
      editor.cursor = text.size();
      break;
    case KeyName::kCtrlLeft:
      MoveToPreviousWordStart(editor);
      break;
    case KeyName::kCtrlRight:
      MoveToNextWordStart(editor);
      break;
    case KeyName::kCtrlEnd:
      text.erase(editor.cursor);
      break;
    case KeyName::kEscape:
      text.clear();
      editor.cursor = 0;
      break;
    case KeyName::kInsert:
      editor.insert_mode = !editor.insert_mode;
      break;
    case KeyName::kUp:
    case KeyName::kDown:
    case KeyName::kPageUp:
    case KeyName::kPageDown:
    case KeyName::kAltCombination:
      return EditOutcome::kBeep;
    case KeyName::kEnter:
      return EditOutcome::kEnter;
    case KeyName::kBreak:
      return EditOutcome::kBreak;
    case KeyName::kFunctionKey:
    case KeyName::kIgnored:
      break;
  }
  return EditOutcome::kEditing;
}

}  // namespace keltra
