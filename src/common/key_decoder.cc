// SPDX-License-Identifier: MIT

#include "common/key_decoder.h"

#include <algorithm>
#include <string>

namespace keltra {
namespace {

constexpr char kEsc = '\x1b';

struct FixedSequence {
  std::string_view bytes;
  KeyName name;
};

// The sequences terminals send for the keys the editor knows. The unmodified forms here
// are also the base the modified forms are looked up by (see KeyOfControlSequence).
constexpr FixedSequence kFixedSequences[] = {
    // xterm, normal cursor mode.
    {"\x1b[A", KeyName::kUp},
    {"\x1b[B", KeyName::kDown},
    {"\x1b[C", KeyName::kRight},
    {"\x1b[D", KeyName::kLeft},
    {"\x1b[H", KeyName::kHome},
    {"\x1b[F", KeyName::kEnd},
    // xterm, application cursor mode, and F1 to F4.
    {"\x1bOA", KeyName::kUp},
    {"\x1bOB", KeyName::kDown},
    {"\x1bOC", KeyName::kRight},
    {"\x1bOD", KeyName::kLeft},
    {"\x1bOH", KeyName::kHome},
    {"\x1bOF", KeyName::kEnd},
    {"\x1bOP", KeyName::kFunctionKey},
    {"\x1bOQ", KeyName::kFunctionKey},
    {"\x1bOR", KeyName::kFunctionKey},
    {"\x1bOS", KeyName::kFunctionKey},
    // VT220 editing keys (1 and 7 Home, 4 and 8 End) and function keys, also sent by rxvt
    // and the Linux console; 25 to 34 are the Linux console's shifted function keys.
    {"\x1b[1~", KeyName::kHome},
    {"\x1b[2~", KeyName::kInsert},
    {"\x1b[3~", KeyName::kDelete},
    {"\x1b[4~", KeyName::kEnd},
    {"\x1b[5~", KeyName::kPageUp},
    {"\x1b[6~", KeyName::kPageDown},
    {"\x1b[7~", KeyName::kHome},
    {"\x1b[8~", KeyName::kEnd},
    {"\x1b[11~", KeyName::kFunctionKey},
    {"\x1b[12~", KeyName::kFunctionKey},
    {"\x1b[13~", KeyName::kFunctionKey},
    {"\x1b[14~", KeyName::kFunctionKey},
    {"\x1b[15~", KeyName::kFunctionKey},
    {"\x1b[17~", KeyName::kFunctionKey},
    {"\x1b[18~", KeyName::kFunctionKey},
    {"\x1b[19~", KeyName::kFunctionKey},
    {"\x1b[20~", KeyName::kFunctionKey},
    {"\x1b[21~", KeyName::kFunctionKey},
    {"\x1b[23~", KeyName::kFunctionKey},
    {"\x1b[24~", KeyName::kFunctionKey},
    {"\x1b[25~", KeyName::kFunctionKey},
    {"\x1b[26~", KeyName::kFunctionKey},
    {"\x1b[28~", KeyName::kFunctionKey},
    {"\x1b[29~", KeyName::kFunctionKey},
    {"\x1b[31~", KeyName::kFunctionKey},
    {"\x1b[32~", KeyName::kFunctionKey},
    {"\x1b[33~", KeyName::kFunctionKey},
    {"\x1b[34~", KeyName::kFunctionKey},
    // rxvt: Ctrl+Left and Ctrl+Right, and the shifted arrows.
    {"\x1bOd", KeyName::kCtrlLeft},
    {"\x1bOc", KeyName::kCtrlRight},
    {"\x1b[a", KeyName::kUp},
    {"\x1b[b", KeyName::kDown},
    {"\x1b[c", KeyName::kRight},
    {"\x1b[d", KeyName::kLeft},
    // Linux console F1 to F5.
    {"\x1b[[A", KeyName::kFunctionKey},
    {"\x1b[[B", KeyName::kFunctionKey},
    {"\x1b[[C", KeyName::kFunctionKey},
    {"\x1b[[D", KeyName::kFunctionKey},
    {"\x1b[[E", KeyName::kFunctionKey},
};

// Returns true and sets *name when `sequence` is one of the fixed sequences.
bool FindFixedSequence(std::string_view sequence, KeyName* name) {
  for (const FixedSequence& fixed : kFixedSequences) {
    if (fixed.bytes == sequence) {
      *name = fixed.name;
      return true;
    }
  }
  return false;
}

Key NamedKey(KeyName name) {
  return Key{name, 0};
}

DecodedKey Complete(KeyName name, size_t length) {
  return DecodedKey{true, NamedKey(name), length};
}

DecodedKey NeedMoreBytes() {
  return DecodedKey{};
}

// The key a plain (non-ESC) byte stands for.
Key KeyOfPlainByte(char byte) {
  unsigned char code = static_cast<unsigned char>(byte);
  switch (code) {
    case 13:
    case 10:
      return NamedKey(KeyName::kEnter);
    case 127:
    case 8:
      return NamedKey(KeyName::kBackspace);
    case 9:
      return NamedKey(KeyName::kTab);
    case 3:
      return NamedKey(KeyName::kBreak);
  }
  if (code < 32) {
    return NamedKey(KeyName::kIgnored);
  }
  return Key{KeyName::kCharacter, byte};
}

// The key with a terminal modifier number applied: 1 + (Shift 1, Alt 2, Ctrl 4).
KeyName ApplyModifier(KeyName name, int modifier) {
  if (modifier < 1 || modifier > 8) {
    return KeyName::kIgnored;
  }
  int bits = modifier - 1;
  if (bits & 2) {
    return KeyName::kAltCombination;
  }
  if (bits & 4) {
    switch (name) {
      case KeyName::kLeft:
        return KeyName::kCtrlLeft;
      case KeyName::kRight:
        return KeyName::kCtrlRight;
      case KeyName::kEnd:
        return KeyName::kCtrlEnd;
      default:
        return KeyName::kIgnored;
    }
  }
  return name;
}

// Splits the parameters of a control sequence into at most two numbers; false when they
// hold anything else (private markers, sub-parameters, empty or extra numbers).
bool SplitParameters(std::string_view parameters, std::string_view numbers[2], int* count) {
  *count = 0;
  while (!parameters.empty()) {
    size_t end = parameters.find(';');
    std::string_view number = parameters.substr(0, end);
    if (number.empty() || *count == 2) {
      return false;
    }
    for (char c : number) {
      if (c < '0' || c > '9') {
        return false;
      }
    }
    numbers[(*count)++] = number;
    if (end == std::string_view::npos) {
      break;
    }
    parameters.remove_prefix(end + 1);
    if (parameters.empty()) {
      return false;
    }
  }
  return true;
}

int ModifierNumber(std::string_view digits) {
  if (digits.size() > 2) {
    return 0;
  }
  int value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

// The key of a complete control sequence ESC [ parameters final: a fixed sequence, or a
// modified form of one, or else an ignored key.
KeyName KeyOfControlSequence(std::string_view sequence) {
  KeyName name;
  if (FindFixedSequence(sequence, &name)) {
    return name;
  }
  char final_byte = sequence.back();
  std::string_view numbers[2];
  int count = 0;
  if (!SplitParameters(sequence.substr(2, sequence.size() - 3), numbers, &count)) {
    return KeyName::kIgnored;
  }
  std::string base;
  int modifier = 0;
  if (final_byte == '~' && count == 2) {
    // ESC [ n ; m ~
    base = std::string("\x1b[") + std::string(numbers[0]) + "~";
    modifier = ModifierNumber(numbers[1]);
  } else if ((final_byte == '^' || final_byte == '$' || final_byte == '@') && count == 1) {
    // rxvt: ESC [ n ^ (Ctrl), ESC [ n $ (Shift), ESC [ n @ (Ctrl+Shift).
    base = std::string("\x1b[") + std::string(numbers[0]) + "~";
    modifier = final_byte == '^' ? 5 : final_byte == '$' ? 2 : 6;
  } else if (count == 2 && numbers[0] == "1") {
    // ESC [ 1 ; m X, the modified form of ESC O X.
    base = std::string("\x1bO") + final_byte;
    modifier = ModifierNumber(numbers[1]);
  } else {
    return KeyName::kIgnored;
  }
  if (!FindFixedSequence(base, &name)) {
    return KeyName::kIgnored;
  }
  return ApplyModifier(name, modifier);
}

bool IsParameterByte(char c) {
  return c >= 0x30 && c <= 0x3f;
}
bool IsIntermediateByte(char c) {
  return c >= 0x20 && c <= 0x2f;
}
bool IsFinalByte(char c) {
  return c >= 0x40 && c <= 0x7e;
}

// What the numeric keypad in application mode (with the keypad transmitting, as keltra sets
// it while it reads keys) sends as ESC O and `final`: the character of that key, CR for its
// Enter, or 0 for none.
char KeypadCharacter(char final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<char>('0' + (final_byte - 'p'));
  switch (final_byte) {
    case 'M':
      return '\r';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
  }
  return 0;
}

// Decodes a sequence that starts with ESC [ or ESC O.
DecodedKey DecodeSequence(std::string_view bytes, bool more_may_come) {
  size_t size = bytes.size();
  if (bytes[1] == 'O' || (size > 2 && bytes[1] == '[' && bytes[2] == '[')) {
    // ESC O and one byte; the Linux console's ESC [ [ and one byte.
    size_t length = bytes[1] == 'O' ? 3 : 4;
    if (size < length) {
      return more_may_come ? NeedMoreBytes() : Complete(KeyName::kIgnored, size);
    }
    if (!IsFinalByte(bytes[length - 1])) {
      return Complete(KeyName::kIgnored, length - 1);  // the odd byte is the next key
    }
    KeyName name;
    if (FindFixedSequence(bytes.substr(0, length), &name)) return Complete(name, length);
    if (bytes[1] == 'O') {
      char typed = KeypadCharacter(bytes[2]);
      if (typed == '\r') return Complete(KeyName::kEnter, length);
      if (typed != 0) return DecodedKey{true, Key{KeyName::kCharacter, typed}, length};
    }
    return Complete(KeyName::kIgnored, length);
  }
  size_t end = 2;
  while (end < size && IsParameterByte(bytes[end])) {
    ++end;
  }
  // rxvt ends its shifted keys with '$', which is otherwise an intermediate byte; no key
  // sequence uses it as one.
  if (end < size && bytes[end] == '$') {
    return Complete(KeyOfControlSequence(bytes.substr(0, end + 1)), end + 1);
  }
  while (end < size && IsIntermediateByte(bytes[end])) {
    ++end;
  }
  if (end == size) {
    return more_may_come ? NeedMoreBytes() : Complete(KeyName::kIgnored, size);
  }
  if (!IsFinalByte(bytes[end])) {
    // Broken off by a byte that cannot be part of it: what came so far is dropped and the
    // byte is left to be the next key.
    return Complete(KeyName::kIgnored, end);
  }
  return Complete(KeyOfControlSequence(bytes.substr(0, end + 1)), end + 1);
}

// The length a UTF-8 character announces by its first byte (2 to 4), or 0 for a byte that
// does not start one.
size_t Utf8Length(unsigned char first) {
  if (first >= 0xc2 && first <= 0xdf) return 2;
  if (first >= 0xe0 && first <= 0xef) return 3;
  if (first >= 0xf0 && first <= 0xf4) return 4;
  return 0;
}

// Whether `bytes` (at least two) can start the UTF-8 character their first byte announces:
// continuation bytes, and a second byte that leaves out overlong forms, surrogates and code
// points past U+10FFFF.
bool StartsUtf8Character(std::string_view bytes) {
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  for (size_t i = 1; i < bytes.size(); ++i) {
    unsigned char next = static_cast<unsigned char>(bytes[i]);
    if (next < 0x80 || next > 0xbf) return false;
  }
  unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (first == 0xe0 && second < 0xa0) return false;
  if (first == 0xed && second > 0x9f) return false;
  if (first == 0xf0 && second < 0x90) return false;
  if (first == 0xf4 && second > 0x8f) return false;
  return true;
}

// A plain byte from 128 up: the UTF-8 character it starts, or a character of its own.
DecodedKey DecodeHighByte(std::string_view bytes, bool more_may_come) {
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  size_t length = Utf8Length(first);
  DecodedKey alone{true, Key{KeyName::kCharacter, bytes[0]}, 1};
  if (length == 0 || bytes.size() == 1) {
    return length != 0 && more_may_come ? NeedMoreBytes() : alone;
  }
  std::string_view character = bytes.substr(0, length);
  if (!StartsUtf8Character(character)) return alone;
  if (character.size() < length) return more_may_come ? NeedMoreBytes() : alone;
  unsigned code = first & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (character[i] & 0x3f);
  char shown = code < 256 ? static_cast<char>(code) : '?';
  return DecodedKey{true, Key{KeyName::kCharacter, shown}, length};
}

// The key of the longest sequence of `table` that `bytes` starts with; with `more_may_come`,
// bytes that are a proper prefix of a longer sequence of the table wait for more. False when
// the table has nothing to say.
bool FindInTable(const KeyTable& table, std::string_view bytes, bool more_may_come,
                 DecodedKey* decoded) {
  const KeySequence* found = nullptr;
  bool longer_may_come = false;
  for (const KeySequence& sequence : table) {
    std::string_view entry = sequence.bytes;
    if (bytes.substr(0, entry.size()) == entry) {
      if (found == nullptr || entry.size() > found->bytes.size()) found = &sequence;
    } else if (entry.size() > bytes.size() && entry.substr(0, bytes.size()) == bytes) {
      longer_may_come = true;
    }
  }
  if (more_may_come && longer_may_come && (found == nullptr || found->bytes.size() < 2)) {
    *decoded = NeedMoreBytes();
    return true;
  }
  if (found == nullptr) return false;
  *decoded = Complete(found->name, found->bytes.size());
  return true;
}

}  // namespace

KeyTable UsableKeySequences(const KeyTable& table) {
  KeyTable usable;
  for (const KeySequence& sequence : table) {
    const std::string& bytes = sequence.bytes;
    bool escape = bytes.size() >= 2 && bytes[0] == kEsc;
    unsigned char first = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
    bool control = bytes.size() == 1 && (first < 32 || first == 127) && first != 27 &&
                   first != 13 && first != 10 && first != 9 && first != 3;
    if (escape || control) usable.push_back(sequence);
  }
  return usable;
}

DecodedKey DecodeKey(std::string_view bytes, bool more_may_come, Arrival arrival,
                     const KeyTable& table) {
  if (bytes.empty()) {
    return NeedMoreBytes();
  }
  DecodedKey from_table;
  if (!table.empty() && FindInTable(table, bytes, more_may_come, &from_table)) {
    return from_table;
  }
  if (static_cast<unsigned char>(bytes[0]) >= 0x80) {
    return DecodeHighByte(bytes, more_may_come);
  }
  if (bytes[0] != kEsc) {
    return DecodedKey{true, KeyOfPlainByte(bytes[0]), 1};
  }
  if (bytes.size() == 1) {
    return more_may_come ? NeedMoreBytes() : Complete(KeyName::kEscape, 1);
  }
  char second = bytes[1];
  if (second == '[' || second == 'O') {
    return DecodeSequence(bytes, more_may_come);
  }
  if (second == kEsc) {
    // ESC before a sequence is Alt with that key; ESC ESC otherwise is two presses of Esc.
    if (bytes.size() == 2) {
      return more_may_come ? NeedMoreBytes() : Complete(KeyName::kEscape, 1);
    }
    if (bytes[2] == '[' || bytes[2] == 'O') {
      DecodedKey sequence = DecodeSequence(bytes.substr(1), more_may_come);
      if (!sequence.complete) {
        return sequence;
      }
      return Complete(KeyName::kAltCombination, 1 + sequence.length);
    }
    return Complete(KeyName::kEscape, 1);
  }
  if (static_cast<unsigned char>(second) >= 0x80 && arrival == Arrival::kLive) {
    // Alt with a character of more than one byte takes the whole character.
    DecodedKey character = DecodeHighByte(bytes.substr(1), more_may_come);
    if (!character.complete) return character;
    return Complete(KeyName::kAltCombination, 1 + character.length);
  }
  if (second == '\x03' || arrival == Arrival::kTypedAhead) {
    return Complete(KeyName::kEscape, 1);
  }
  return Complete(KeyName::kAltCombination, 2);
}

std::string WithoutKeySequences(std::string_view line) {
  std::string text;
  while (!line.empty()) {
    size_t length = 1;
    if (line[0] == kEsc) {
      length = std::max<size_t>(DecodeKey(line, false).length, 1);
    } else {
      text += line[0];
    }
    line.remove_prefix(std::min(length, line.size()));
  }
  return text;
}

}  // namespace keltra
