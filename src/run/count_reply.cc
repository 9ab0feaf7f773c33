// SPDX-License-Identifier: MIT

#include "run/count_reply.h"

#include <algorithm>
#include <string>

namespace keltra {
namespace {

// Magnitudes at or beyond this are far outside the 16-bit range; larger ones are held
// at it so that no arithmetic below can overflow.
constexpr int64_t kFarOutside = 10'000'000;
// Exponents are held within this bound; any bigger one already decides the outcome.
constexpr int64_t kExponentBound = 1'000'000'000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) {
    ++at;
  }
  return at;
}

// A number as read from the reply, before the type mark is weighed.
struct ReadNumber {
  int64_t rounded = 0;  // nearest whole number, half to even; held within kFarOutside
  bool has_fraction = false;
  bool pattern_too_large = false;  // a "&H"/"&O" value above FFFF
};

bool IsInRange(int64_t value) {
  return value >= -32768 && value <= 32767;
}

// The value of a hexadecimal or octal digit, or -1 when `c` is none in `base`.
int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c)) {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// Reads "&H" + hexadecimal digits, or "&O" or "&" alone + octal digits, starting at the
// "&" at `*at`. No blanks are allowed inside; a prefix without digits is 0. The value is
// a 16-bit pattern, so 8000..FFFF stand for -32768..-1.
ReadNumber ReadPrefixedNumber(std::string_view text, size_t* at) {
  size_t pos = *at + 1;
  int base = 8;
  if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
    ++pos;
  }
  int64_t pattern = 0;
  while (pos < text.size() && DigitValue(text[pos], base) >= 0) {
    pattern = std::min<int64_t>(pattern * base + DigitValue(text[pos], base), 0x10000);
    ++pos;
  }
  *at = pos;
  ReadNumber number;
  number.pattern_too_large = pattern > 0xFFFF;
  number.rounded = pattern >= 0x8000 ? pattern - 0x10000 : pattern;
  return number;
}

// Rounds the positive value 0.`digits` x 10^`point` to a whole number, half to even.
// `digits` holds no leading and no trailing zeros. Works on the decimal digits
// themselves, so a reply such as 2.5000000000000000001 rounds up as written.
ReadNumber RoundDecimal(const std::string& digits, int64_t point, bool negative) {
  ReadNumber number;
  if (digits.empty()) {
    return number;
  }
  const int64_t digit_count = static_cast<int64_t>(digits.size());
  number.has_fraction = digit_count > point;
  int64_t magnitude = 0;
  if (point > 7) {
    magnitude = kFarOutside;
  } else {
    for (int64_t i = 0; i < point; ++i) {
      magnitude = magnitude * 10 + (i < digit_count ? digits[i] - '0' : 0);
    }
    // The fraction starts at digits[point]; with point < 0 it is below 0.1 and rounds down.
    if (point >= 0 && point < digit_count) {
      const char first = digits[point];
      const bool more_follow = point + 1 < digit_count;  // nonzero, as trailing zeros are gone
      if (first > '5' || (first == '5' && (more_follow || magnitude % 2 == 1))) {
        ++magnitude;
      }
    }
    magnitude = std::min(magnitude, kFarOutside);
  }
  number.rounded = negative ? -magnitude : magnitude;
  return number;
}

// Reads a decimal number from `*at`: optional sign, digits with at most one decimal point
// and an optional exponent (E or D, optional sign, digits). Blanks and tabs anywhere inside
// are ignored, so "1 2" is 12. Returns false when no digit is found.
bool ReadDecimal(std::string_view text, size_t* at, ReadNumber* number) {
  size_t pos = *at;
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') {
    negative = text[pos] == '-';
    ++pos;
  }
  std::string digits;
  int64_t whole_digits = 0;
  bool seen_point = false;
  for (pos = SkipBlanks(text, pos); pos < text.size(); pos = SkipBlanks(text, pos + 1)) {
    const char c = text[pos];
    if (IsDigit(c)) {
      digits.push_back(c);
      if (!seen_point) {
        ++whole_digits;
      }
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) {
    return false;
  }

  int64_t exponent = 0;
  if (pos < text.size() &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    size_t exponent_at = SkipBlanks(text, pos + 1);
    bool exponent_negative = false;
    if (exponent_at < text.size() && (text[exponent_at] == '+' || text[exponent_at] == '-')) {
      exponent_negative = text[exponent_at] == '-';
      exponent_at = SkipBlanks(text, exponent_at + 1);
    }
    // Without digits the letter is no exponent; it stays as a character after the number.
    if (exponent_at < text.size() && IsDigit(text[exponent_at])) {
      while (exponent_at < text.size() && IsDigit(text[exponent_at])) {
        exponent = std::min(exponent * 10 + (text[exponent_at] - '0'), kExponentBound);
        exponent_at = SkipBlanks(text, exponent_at + 1);
      }
      if (exponent_negative) {
        exponent = -exponent;
      }
      pos = exponent_at;
    }
  }
  *at = pos;

  // The value is 0.digits x 10^point once leading zeros are moved into the point.
  int64_t point = whole_digits + exponent;
  const size_t first_nonzero = std::min(digits.find_first_not_of('0'), digits.size());
  point -= static_cast<int64_t>(first_nonzero);
  digits.erase(0, first_nonzero);
  digits.erase(std::min(digits.find_last_not_of('0') + 1, digits.size()));
  *number = RoundDecimal(digits, point, negative);
  return true;
}

CountReply Rejected(ReplyVerdict verdict) {
  return CountReply{verdict, 0};
}

}  // namespace

CountReply ParseCountReply(std::string_view reply) {
  // A comma would start a second item, and the reply must be exactly one.
  if (reply.find(',') != std::string_view::npos) {
    return Rejected(ReplyVerdict::kRedoFromStart);
  }
  size_t at = SkipBlanks(reply, 0);
  if (at == reply.size()) {
    return CountReply{ReplyVerdict::kAccepted, 0};
  }

  ReadNumber number;
  if (reply[at] == '&') {
    number = ReadPrefixedNumber(reply, &at);
  } else if (!ReadDecimal(reply, &at, &number)) {
    return Rejected(ReplyVerdict::kRedoFromStart);
  }

  at = SkipBlanks(reply, at);
  char mark = 0;
  if (at < reply.size() &&
      (reply[at] == '%' || reply[at] == '&' || reply[at] == '!' || reply[at] == '#')) {
    mark = reply[at];
    at = SkipBlanks(reply, at + 1);
  }
  if (at != reply.size()) {
    return Rejected(ReplyVerdict::kRedoFromStart);
  }

  // A "&H"/"&O" value beyond 16 bits cannot be held at all, whatever the mark.
  if (number.pattern_too_large) {
    return Rejected(ReplyVerdict::kOverflow);
  }
  // An integer mark demands a whole value; "%" also one within 16 bits.
  const bool in_range = IsInRange(number.rounded);
  if (mark == '%' && (number.has_fraction || !in_range)) {
    return Rejected(ReplyVerdict::kTypeMismatch);
  }
  if (mark == '&' && number.has_fraction) {
    return Rejected(ReplyVerdict::kTypeMismatch);
  }
  if (!in_range) {
    return Rejected(ReplyVerdict::kOverflow);
  }
  return CountReply{ReplyVerdict::kAccepted, static_cast<int16_t>(number.rounded)};
}

std::vector<std::string_view> RejectionLines(ReplyVerdict verdict) {
  switch (verdict) {
    case ReplyVerdict::kAccepted:
      return {};
    case ReplyVerdict::kRedoFromStart:
      return {"Redo from start"};
    case ReplyVerdict::kOverflow:
      return {"Overflow", "Redo from start"};
    case ReplyVerdict::kTypeMismatch:
      return {"Type mismatch", "Redo from start"};
  }
  return {"Redo from start"};
}

}  // namespace keltra
