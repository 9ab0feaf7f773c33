// SPDX-License-Identifier: MIT

#include "common/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keltra {
namespace {

using enum KeyName;

constexpr size_t kNeedMore = 0;

struct DecodeCase {
  std::string bytes;
  bool more_may_come;
  KeyName name;        // unused when length is kNeedMore
  size_t length;       // kNeedMore: the decoder must ask for more bytes
  char character = 0;  // checked for kCharacter
  Arrival arrival = Arrival::kLive;
};

// The bytes spelled out for the trace of a failing case: ESC, and ^ with the code for other
// control bytes.
std::string Readable(const std::string& bytes) {
  std::string readable;
  for (char c : bytes) {
    unsigned char code = static_cast<unsigned char>(c);
    if (code == 0x1b) {
      readable += "ESC ";
    } else if (code < 32 || code == 127) {
      readable += '^';
      readable += std::to_string(code);
      readable += ' ';
    } else {
      readable += c;
      readable += ' ';
    }
  }
  return readable;
}

void ExpectDecodes(const std::vector<DecodeCase>& cases, const KeyTable& table = {}) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(Readable(c.bytes) + (c.more_may_come ? "(more may come)" : "(no more)") +
                 (c.arrival == Arrival::kTypedAhead ? " typed ahead" : ""));
    DecodedKey decoded = DecodeKey(c.bytes, c.more_may_come, c.arrival, table);
    if (c.length == kNeedMore) {
      EXPECT_FALSE(decoded.complete);
      continue;
    }
    ASSERT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.key.name, c.name);
    EXPECT_EQ(decoded.length, c.length);
    if (c.name == kCharacter) {
      EXPECT_EQ(decoded.key.character, c.character);
    }
  }
}

TEST(KeyDecoderTest, PlainBytes) {
  ExpectDecodes({
      {"7", true, kCharacter, 1, '7'},
      {" ", false, kCharacter, 1, ' '},
      {"~", false, kCharacter, 1, '~'},
      {"\xe9", false, kCharacter, 1, '\xe9'},
      {"\r", true, kEnter, 1},
      {"\n", true, kEnter, 1},
      {"\x7f", true, kBackspace, 1},
      {"\b", true, kBackspace, 1},
      {"\t", true, kTab, 1},
      {"\x03", true, kBreak, 1},
      {"\x01", true, kIgnored, 1},
      {"\x1a", true, kIgnored, 1},
      {"", true, kIgnored, kNeedMore},
      {"", false, kIgnored, kNeedMore},
      // Two keys back to back: only the first is taken.
      {"12", true, kCharacter, 1, '1'},
      {"\x1b[A\x1b[B", true, kUp, 3},
      {"\x1b[1;5D9", true, kCtrlLeft, 6},
      {"\x1bOP\r", true, kFunctionKey, 3},
  });
}

TEST(KeyDecoderTest, EscapeAloneOrWithAlt) {
  ExpectDecodes({
      // A prefix waits; at the timeout what is there is decoded.
      {"\x1b", true, kIgnored, kNeedMore},
      {"\x1b", false, kEscape, 1},
      {"\x1b[", true, kIgnored, kNeedMore},
      {"\x1b[", false, kIgnored, 2},
      {"\x1b[1;5", true, kIgnored, kNeedMore},
      {"\x1b[1;5", false, kIgnored, 5},
      {"\x1bO", true, kIgnored, kNeedMore},
      {"\x1bO", false, kIgnored, 2},
      {"\x1b[[", true, kIgnored, kNeedMore},
      {"\x1b[[", false, kIgnored, 3},
      {"\x1b\x1b", true, kIgnored, kNeedMore},
      {"\x1b\x1b", false, kEscape, 1},
      {"\x1b\x1b[", true, kIgnored, kNeedMore},
      // Alt as an ESC prefix (ESC in octal here: it takes at most three digits).
      {"\033a", true, kAltCombination, 2},
      {"\0335", false, kAltCombination, 2},
      {"\x1b\r", false, kAltCombination, 2},
      {"\x1b\x1b[A", true, kAltCombination, 4},
      {"\x1b\x1bOd", true, kAltCombination, 4},
      {"\x1b\x1bx", true, kEscape, 1},
      // Ctrl+C is never part of a sequence.
      {"\x1b\x03", true, kEscape, 1},
      {"\x1b[1\x03", true, kIgnored, 3},
      {"\x1bO\x03", true, kIgnored, 2},
  });
}

TEST(KeyDecoderTest, TypedAheadEscapeIsEscapeThenTheNextKey) {
  constexpr Arrival kAhead = Arrival::kTypedAhead;
  ExpectDecodes({
      {"\0335", true, kEscape, 1, 0, kAhead},
      {"\033a\r", false, kEscape, 1, 0, kAhead},
      {"\x1b\xc3\xb8", true, kEscape, 1, 0, kAhead},
      // Sequences typed ahead are the keys they are.
      {"\x1b[D5", true, kLeft, 3, 0, kAhead},
      {"\x1b[1;5C", true, kCtrlRight, 6, 0, kAhead},
      {"\x1b\x1b[A", true, kAltCombination, 4, 0, kAhead},
      {"\x1b", true, kIgnored, kNeedMore, 0, kAhead},
  });
}

TEST(KeyDecoderTest, AUtf8CharacterIsOneKey) {
  ExpectDecodes({
      // Stock xterm's Alt+x (8-bit meta in UTF-8) is U+00F8: one character.
      {"\xc3\xb8", true, kCharacter, 2, '\xf8'},
      {"\xc3\xa9"
       "5",
       true, kCharacter, 2, '\xe9'},
      {"\xe2\x82\xac", true, kCharacter, 3, '?'},  // beyond one byte: '?'
      {"\xf0\x9f\x98\x80", true, kCharacter, 4, '?'},
      // Cut short: more is waited for, and without more the first byte is one character.
      {"\xc3", true, kIgnored, kNeedMore},
      {"\xe2\x82", true, kIgnored, kNeedMore},
      {"\xe2\x82", false, kCharacter, 1, '\xe2'},
      // Not UTF-8: each byte a character of its own, as on a Latin-1 terminal.
      {"\xe9"
       "5",
       true, kCharacter, 1, '\xe9'},
      {"\xc3(", true, kCharacter, 1, '\xc3'},
      {"\xb8", true, kCharacter, 1, '\xb8'},
      {"\xc0\x80", true, kCharacter, 1, '\xc0'},      // overlong
      {"\xed\xa0\x80", true, kCharacter, 1, '\xed'},  // a surrogate
      // Alt with such a character takes all of it.
      {"\x1b\xc3\xa9", true, kAltCombination, 3},
      {"\x1b\xc3", true, kIgnored, kNeedMore},
  });
}

TEST(KeyDecoderTest, XtermAndVt220Sequences) {
  ExpectDecodes({
      // xterm: normal and application cursor mode, and F1 as the keypad sends it.
      {"\x1b[A", true, kUp, 3},
      {"\x1b[H", true, kHome, 3},
      {"\x1bOB", true, kDown, 3},
      {"\x1bOC", true, kRight, 3},
      {"\x1bOF", true, kEnd, 3},
      {"\x1bOP", true, kFunctionKey, 3},
      // VT220 editing keys, rxvt's Home and End among them, and a two-digit function key
      // that waits for its last byte.
      {"\x1b[2~", true, kInsert, 4},
      {"\x1b[3~", true, kDelete, 4},
      {"\x1b[5~", true, kPageUp, 4},
      {"\x1b[6~", true, kPageDown, 4},
      {"\x1b[7~", true, kHome, 4},
      {"\x1b[8~", true, kEnd, 4},
      {"\x1b[24", true, kIgnored, kNeedMore},
      {"\x1b[24~", true, kFunctionKey, 5},
  });
}

TEST(KeyDecoderTest, ModifiedForms) {
  ExpectDecodes({
      // xterm: Ctrl, Shift (the plain key), Alt (a combination), Ctrl+Shift, Ctrl+Alt.
      {"\x1b[1;5D", true, kCtrlLeft, 6},
      {"\x1b[1;5C", true, kCtrlRight, 6},
      {"\x1b[1;5F", true, kCtrlEnd, 6},
      {"\x1b[4;5~", true, kCtrlEnd, 6},
      {"\x1b[8;5~", true, kCtrlEnd, 6},
      {"\x1b[1;6C", true, kCtrlRight, 6},
      {"\x1b[1;2D", true, kLeft, 6},
      {"\x1b[3;2~", true, kDelete, 6},
      {"\x1b[1;2P", true, kFunctionKey, 6},
      {"\x1b[15;2~", true, kFunctionKey, 7},
      {"\x1b[1;3D", true, kAltCombination, 6},
      {"\x1b[1;3A", true, kAltCombination, 6},
      {"\x1b[1;7C", true, kAltCombination, 6},
      {"\x1b[1;8F", true, kAltCombination, 6},
      {"\x1b[1;5H", true, kIgnored, 6},
      {"\x1b[1;5A", true, kIgnored, 6},
      {"\x1b[1;9D", true, kIgnored, 6},
      {"\x1b[1;5Z", true, kIgnored, 6},
      // rxvt.
      {"\x1bOd", true, kCtrlLeft, 3},
      {"\x1bOc", true, kCtrlRight, 3},
      {"\x1b[8^", true, kCtrlEnd, 4},
      {"\x1b[8@", true, kCtrlEnd, 4},
      {"\x1b[7^", true, kIgnored, 4},
      {"\x1b[3$", true, kDelete, 4},
      {"\x1b[23$", true, kFunctionKey, 5},
      {"\x1b[d", true, kLeft, 3},
      {"\x1b[a", true, kUp, 3},
  });
}

TEST(KeyDecoderTest, LinuxConsoleAndUnknownSequences) {
  ExpectDecodes({
      {"\x1b[[A", true, kFunctionKey, 4},
      {"\x1b[[E", true, kFunctionKey, 4},
      {"\x1b[[Z", true, kIgnored, 4},
      {"\x1b[1~", true, kHome, 4},
      {"\x1b[4~", true, kEnd, 4},
      // Unknown sequences are consumed whole.
      {"\x1b[200~12", true, kIgnored, 6},
      {"\x1b[?1;2c", true, kIgnored, 7},
      {"\x1b[12;34;56x", true, kIgnored, 11},
      {"\x1b[1 q", true, kIgnored, 5},
      {"\x1b[16~", true, kIgnored, 5},
      {"\x1b[E", true, kIgnored, 3},
      {"\x1bOZ", true, kIgnored, 3},
      {"\x1b[1;;5D", true, kIgnored, 7},
  });
}

TEST(KeyDecoderTest, TheTerminalsOwnSequencesComeFirstAndTheFixedOnesFillIn) {
  // A terminal whose entry names keys the fixed table does not know (st's sequences with its
  // keypad in normal mode, and one of no family at all), and one it knows otherwise.
  KeyTable table = UsableKeySequences({
      {"\x1b[P", kDelete},
      {"\x1b[4h", kInsert},
      {"\x1b[J", kCtrlEnd},
      {"\x1b[3~", kInsert},  // the entry wins over the fixed table
      {"\x1b!x", kHome},     // not a control sequence: only the table knows its length
      {"\x08", kBackspace},
      {"\x7f", kLeft},  // a single control byte is taken too
      {"", kEnd},       // left out: empty, or plain keys
      {"a", kEnd},
      {"\r", kEnd},
      {"\x1b", kEnd},
      {"\x03", kEnd},
  });
  ASSERT_EQ(table.size(), 7u);
  ExpectDecodes(
      {
          {"\x1b[P", true, kDelete, 3},
          {"\x1b[4h1", true, kInsert, 4},
          {"\x1b[J", false, kCtrlEnd, 3},
          {"\x1b[3~", true, kInsert, 4},
          {"\x1b!", true, kIgnored, kNeedMore},
          {"\x1b!x", true, kHome, 3},
          {"\x1b!", false, kAltCombination, 2},
          {"\x7f", true, kLeft, 1},
          // What the table lacks is decoded as before.
          {"\x1b[D", true, kLeft, 3},
          {"\x1b[1;5D", true, kCtrlLeft, 6},
          {"\x1b", true, kIgnored, kNeedMore},
          {"\x1b", false, kEscape, 1},
          {"\x1b"
           "5",
           true, kAltCombination, 2},
          {"\x1b"
           "5",
           true, kEscape, 1, 0, Arrival::kTypedAhead},
          {"\x1b\x1b[P", true, kAltCombination, 4},
          {"a", true, kCharacter, 1, 'a'},
          {"\r", true, kEnter, 1},
      },
      table);
}

TEST(KeyDecoderTest, TheKeypadInApplicationModeTypesItsCharactersAndEnter) {
  ExpectDecodes({
      {"\x1bOp", true, kCharacter, 3, '0'},
      {"\x1bOq5", true, kCharacter, 3, '1'},
      {"\x1bOy", true, kCharacter, 3, '9'},
      {"\x1bOM", true, kEnter, 3},
      {"\x1bOk", true, kCharacter, 3, '+'},
      {"\x1bOn", true, kCharacter, 3, '.'},
      {"\x1bOo", true, kCharacter, 3, '/'},
      {"\x1bOX", true, kCharacter, 3, '='},
      {"\x1bOz", true, kIgnored, 3},
      {"\x1b[1;5q", true, kIgnored, 6},
  });
}

TEST(KeyDecoderTest, ALineTypedInLineModeKeepsItsTextAlone) {
  struct {
    std::string line;
    std::string text;
  } cases[] = {
      {"12", "12"},
      {"1\x1b[D2\x1bOA", "12"},
      {"\x1b[3~7\x1b[1;5C", "7"},
      {"9\x1b", "9"},
      {"\x1bx5", "5"},  // Alt+x
      {"4\x1b[", "4"},  // a sequence cut short
      {"\xc3\xb8!", "\xc3\xb8!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Readable(c.line));
    EXPECT_EQ(WithoutKeySequences(c.line), c.text);
  }
}

}  // namespace
}  // namespace keltra
