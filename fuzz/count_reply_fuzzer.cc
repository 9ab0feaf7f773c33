// SPDX-License-Identifier: MIT

// Feeds arbitrary typed replies to the count reply reader and checks the reply rules: a
// reply always gives the same verdict, blanks and tabs around it and the case of its letters
// change nothing, a comma is always "Redo from start", a plain whole number reads as itself
// or overflows, and every 16-bit value written in decimal, hexadecimal or octal, with blanks
// between its digits, with a type mark or with a fraction, reads back as the rules say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "run/count_reply.h"

namespace keltra {
namespace {

constexpr ReplyVerdict kAccepted = ReplyVerdict::kAccepted;

// Small choices taken in turn from the fuzz input, so that one input drives them all.
struct Choices {
  std::string_view bytes;
  size_t next = 0;
};

uint8_t TakeChoice(Choices& choices) {
  if (choices.bytes.empty()) {
    return 0;
  }
  uint8_t choice = static_cast<uint8_t>(choices.bytes[choices.next % choices.bytes.size()]);
  ++choices.next;
  return choice;
}

bool ReadTheSame(const CountReply& a, const CountReply& b) {
  return a.verdict == b.verdict && (a.verdict != kAccepted || a.value == b.value);
}

bool IsAcceptedAs(const CountReply& reply, int64_t value) {
  return reply.verdict == kAccepted && reply.value == value;
}

// A whole number is accepted as itself within 16 bits and is an overflow beyond them.
void CheckReadsAsWholeNumber(std::string_view text, int64_t value) {
  const CountReply reply = ParseCountReply(text);
  if (value >= -32768 && value <= 32767) {
    CHECK(IsAcceptedAs(reply, value));
  } else {
    CHECK(reply.verdict == ReplyVerdict::kOverflow);
  }
}

// The whole number `value` + 0.5 (away from zero), rounded half to even.
int64_t RoundedHalfAbove(int64_t value) {
  const int64_t magnitude = value < 0 ? -value : value;
  const int64_t rounded = magnitude % 2 == 0 ? magnitude : magnitude + 1;
  return value < 0 ? -rounded : rounded;
}

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

// The digits of `pattern` in `base` (8 or 16), most significant first, at least one.
std::string DigitsOf(uint32_t pattern, uint32_t base, bool lower_case) {
  const char* digit_names = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), digit_names[pattern % base]);
    pattern /= base;
  } while (pattern != 0);
  return digits;
}

// A run of zero to two blanks or tabs.
std::string BlanksFrom(Choices& choices) {
  const uint8_t choice = TakeChoice(choices);
  std::string blanks;
  for (int i = 0; i < choice % 3; ++i) {
    blanks.push_back((choice >> (4 + i)) & 1 ? '\t' : ' ');
  }
  return blanks;
}

// True when `text` is an optional sign and one or more digits and nothing else; *value
// gets its value, held within a few million so that it cannot overflow.
bool ReadPlainInteger(std::string_view text, int64_t* value) {
  size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    at = 1;
  }
  if (at == text.size()) {
    return false;
  }
  int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') {
      return false;
    }
    magnitude = std::min<int64_t>(magnitude * 10 + (text[at] - '0'), 10'000'000);
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

// The rules that hold for any reply whatever.
void CheckAnyReply(std::string_view reply, Choices& choices) {
  const CountReply first = ParseCountReply(reply);
  const CountReply again = ParseCountReply(reply);
  CHECK(first.verdict == again.verdict && first.value == again.value);

  const std::vector<std::string_view> lines = RejectionLines(first.verdict);
  CHECK(lines.empty() == (first.verdict == kAccepted));
  CHECK(lines.empty() || lines.back() == "Redo from start");

  const std::string reply_text(reply);
  CHECK(ReadTheSame(first, ParseCountReply(" \t" + reply_text + "\t ")));
  CHECK(
      ReadTheSame(first, ParseCountReply(BlanksFrom(choices) + reply_text + BlanksFrom(choices))));
  CHECK(ReadTheSame(first, ParseCountReply(UpperCased(reply))));

  if (reply.find(',') != std::string_view::npos) {
    CHECK(first.verdict == ReplyVerdict::kRedoFromStart);
  }
  CHECK(ParseCountReply(reply_text + ",").verdict == ReplyVerdict::kRedoFromStart);

  int64_t plain_value = 0;
  if (ReadPlainInteger(reply, &plain_value)) {
    CheckReadsAsWholeNumber(reply, plain_value);
  }
}

// The rules for the 16-bit value `value` written in the ways a user may type it.
void CheckValueForms(int16_t value, Choices& choices) {
  const std::string decimal = std::to_string(value);
  CheckReadsAsWholeNumber(decimal, value);

  // Blanks and tabs between the sign and digits and around them are ignored.
  std::string spaced = BlanksFrom(choices);
  for (char c : decimal) {
    spaced += c;
    spaced += BlanksFrom(choices);
  }
  CheckReadsAsWholeNumber(spaced, value);

  // Every type mark takes a whole 16-bit value as it is, with blanks around it or not.
  for (std::string_view mark : {"%", "&", "!", "#"}) {
    CheckReadsAsWholeNumber(decimal + std::string(mark), value);
    CheckReadsAsWholeNumber(spaced + std::string(mark) + BlanksFrom(choices), value);
  }

  // Exponents that leave the value whole.
  CheckReadsAsWholeNumber(decimal + "E0", value);
  CheckReadsAsWholeNumber(decimal + "0e-1", value);
  CheckReadsAsWholeNumber(decimal + "D+0", value);

  // Hexadecimal and octal take the value's 16-bit pattern, leading zeros allowed.
  const uint8_t form = TakeChoice(choices);
  const std::string zeros(form % 4, '0');
  const bool lower_case = (form >> 2) & 1;
  const uint32_t pattern = static_cast<uint16_t>(value);
  const std::string hex = DigitsOf(pattern, 16, lower_case);
  const std::string octal = DigitsOf(pattern, 8, false);
  CheckReadsAsWholeNumber((lower_case ? "&h" : "&H") + zeros + hex, value);
  CheckReadsAsWholeNumber((lower_case ? "&o" : "&O") + zeros + octal, value);
  CheckReadsAsWholeNumber("&" + zeros + octal, value);
  CheckReadsAsWholeNumber("&H" + hex + "%", value);
  CheckReadsAsWholeNumber(" &O" + octal + " & ", value);
  // A pattern beyond 16 bits cannot be held.
  CHECK(ParseCountReply("&H" + DigitsOf(pattern + 0x10000, 16, false)).verdict ==
        ReplyVerdict::kOverflow);

  // A comma anywhere makes a second item.
  std::string with_comma = decimal;
  with_comma.insert(TakeChoice(choices) % (decimal.size() + 1), ",");
  CHECK(ParseCountReply(with_comma).verdict == ReplyVerdict::kRedoFromStart);

  // Fractions round to the nearest whole number, a half to the even neighbour; "%" and "&"
  // refuse any fraction.
  const int64_t away = value < 0 ? value - 1 : value + 1;
  CheckReadsAsWholeNumber(decimal + ".4", value);
  CheckReadsAsWholeNumber(decimal + ".6", away);
  CheckReadsAsWholeNumber(decimal + ".5", RoundedHalfAbove(value));
  CheckReadsAsWholeNumber(decimal + "5E-1", RoundedHalfAbove(value));
  CheckReadsAsWholeNumber(decimal + ".5#", RoundedHalfAbove(value));
  CheckReadsAsWholeNumber(decimal + ".50000000000000000001", away);
  CHECK(ParseCountReply(decimal + ".5%").verdict == ReplyVerdict::kTypeMismatch);
  CHECK(ParseCountReply(decimal + ".5&").verdict == ReplyVerdict::kTypeMismatch);
}

}  // namespace
}  // namespace keltra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  keltra::Choices choices{reply};
  keltra::CheckAnyReply(reply, choices);

  const int16_t value = size >= 2 ? static_cast<int16_t>(data[0] | (data[1] << 8)) : 0;
  keltra::CheckValueForms(value, choices);
  return 0;
}
