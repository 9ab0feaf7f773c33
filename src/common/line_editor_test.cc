// SPDX-License-Identifier: MIT

#include "common/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace keltra {
namespace {

using enum KeyName;

// A step of a case: a text typed character by character, or one named key.
using Step = std::variant<std::string, KeyName>;

// `text` and `cursor` are the state expected after the last step. `beeps` counts over all steps,
// while `last` is the outcome of the final key alone, so a case that names neither expects no beep
// and an ending in kEditing.
struct EditCase {
  const char* name;
  std::vector<Step> steps;
  std::string text;
  size_t cursor;
  int beeps = 0;
  EditOutcome last = EditOutcome::kEditing;
};

// Exactly as long as a reply may be: typing it gives no beep, and one more character at its end
// does.
const std::string kFull(kReplyLimit, '7');

void ExpectEdits(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditor editor;
    int beeps = 0;
    EditOutcome last = EditOutcome::kEditing;
    auto apply = [&](const Key& key) {
      last = ApplyKey(editor, key);
      // The comparison adds 1 for a beep and 0 otherwise, so a refusal in the middle of a case is
      // counted even when later keys succeed.
      beeps += last == EditOutcome::kBeep;
    };
    for (const Step& step : c.steps) {
      if (const std::string* typed = std::get_if<std::string>(&step)) {
        for (char character : *typed) {
          apply(Key{kCharacter, character});
        }
      } else {
        apply(Key{std::get<KeyName>(step), 0});
      }
    }
    EXPECT_EQ(editor.text, c.text);
    EXPECT_EQ(editor.cursor, c.cursor);
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(last, c.last);
  }
}

// In "overwrite past the end appends", Left puts the cursor on the 'c' at 2; X replaces it, and Y,
// now at the end, lengthens the text to "abXY".
TEST(LineEditorTest, TypingAndModes) {
  ExpectEdits({
      {"typing appends", {"12.5"}, "12.5", 4},
      {"overwrite is the starting mode", {"abc", kHome, "X"}, "Xbc", 1},
      {"overwrite past the end appends", {"abc", kLeft, "XY"}, "abXY", 4},
      {"insert mode inserts", {"abc", kHome, kInsert, "XY"}, "XYabc", 2},
      {"Ins switches back", {"abc", kHome, kInsert, kInsert, "X"}, "Xbc", 1},
      {"Enter ends the reply", {"12", kEnter}, "12", 2, 0, EditOutcome::kEnter},
      {"Break", {"12", kBreak}, "12", 2, 0, EditOutcome::kBreak},
      {"keys that beep change nothing",
       {"12", kUp, kDown, kPageUp, kPageDown, kAltCombination},
       "12",
       2,
       5,
       EditOutcome::kBeep},
      {"function and ignored keys do nothing", {"12", kFunctionKey, kIgnored}, "12", 2},
  });
}

// Typing after the move shows where the cursor really is: Right at the end of "ab" makes it "ab "
// with cursor 3, so 'c' lands at 3 and leaves the cursor at 4.
TEST(LineEditorTest, MovingAndDeleting) {
  ExpectEdits({
      {"Backspace deletes to the left", {"abc", kLeft, kBackspace}, "ac", 1},
      {"Backspace at column 0", {"abc", kHome, kBackspace}, "abc", 0},
      {"Del deletes under the cursor", {"abc", kHome, kDelete}, "bc", 0},
      {"Del at the end", {"abc", kDelete}, "abc", 3},
      {"Left stops at column 0", {"ab", kLeft, kLeft, kLeft}, "ab", 0},
      {"Right inside the text", {"ab", kHome, kRight}, "ab", 1},
      {"Right at the end adds a blank", {"ab", kRight, "c"}, "ab c", 4},
      {"Home and End", {"abc", kHome, "X", kEnd, "Y"}, "XbcY", 4},
      {"Ctrl+End erases to the end", {"abcdef", kLeft, kLeft, kLeft, kCtrlEnd}, "abc", 3},
      {"Esc erases the line", {"abc", kLeft, kEscape}, "", 0},
  });
}

// Where no word qualifies, the cursor must stay and not run to an end of the line: in "  ab" with
// the cursor at 1 only a blank lies to the left, so it remains at 1.
TEST(LineEditorTest, WordMoves) {
  ExpectEdits({
      {"Ctrl+Left from the end", {"ab  cd", kCtrlLeft}, "ab  cd", 4},
      {"Ctrl+Left from a word start", {"ab  cd", kCtrlLeft, kCtrlLeft}, "ab  cd", 0},
      {"Ctrl+Left from inside a word", {"abcd", kLeft, kCtrlLeft}, "abcd", 0},
      {"Ctrl+Left past punctuation", {"12,34.", kCtrlLeft}, "12,34.", 3},
      {"Ctrl+Left with no word before", {"  ab", kHome, kRight, kCtrlLeft}, "  ab", 1},
      {"Ctrl+Right to the next word", {"ab-cd ef", kHome, kCtrlRight}, "ab-cd ef", 3},
      {"Ctrl+Right from blanks", {"a  b", kHome, kRight, kCtrlRight}, "a  b", 3},
      {"Ctrl+Right with no word after", {"ab cd", kHome, kCtrlRight, kCtrlRight}, "ab cd", 3},
  });
}

// "abc" and two Tabs add 5 blanks up to column 8, then a full 8 up to 16. Overwriting from column
// 1 replaces 7 characters, which leaves "ij" in place.
TEST(LineEditorTest, TabStops) {
  ExpectEdits({
      {"Tab from column 0", {kTab}, "        ", 8},
      {"Tab to the next multiple of 8", {"abc", kTab, kTab}, "abc             ", 16},
      {"Tab overwrites", {"abcdefghij", kHome, kRight, kTab}, "a       ij", 8},
      {"Tab inserts", {"ab", kHome, kInsert, kTab}, "        ab", 8},
  });
}

TEST(LineEditorTest, ReplyLimit) {
  // From column 250 the next stop is 256, so Tab needs 6 blanks and is refused as a whole, not cut
  // to the 5 that would fit. From 240 it adds 8 and ends at 248, within the limit.
  std::string almost_full = kFull.substr(0, 250);
  ExpectEdits({
      {"a character beyond the limit", {kFull, "8"}, kFull, 255, 1, EditOutcome::kBeep},
      {"overwrite at the limit",
       {kFull, kHome, "8"},
       std::string(1, '8') + kFull.substr(1),  // not "8" +: GCC 12 warns wrongly
       1},
      {"insert at the limit", {kFull, kHome, kInsert, "8"}, kFull, 0, 1, EditOutcome::kBeep},
      {"Right at the limit", {kFull, kRight}, kFull, 255, 1, EditOutcome::kBeep},
      {"Tab past the limit", {almost_full, kTab}, almost_full, 250, 1, EditOutcome::kBeep},
      {"Tab within the limit",
       {almost_full.substr(0, 240), kTab},
       almost_full.substr(0, 240) + std::string(8, ' '),
       248},
      {"Tab overwriting inside a full line",
       {kFull, kHome, kTab},
       std::string(8, ' ') + kFull.substr(8),
       8},
  });
}

}  // namespace
}  // namespace keltra
