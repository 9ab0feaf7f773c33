// SPDX-License-Identifier: MIT

#include "run/count_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keltra {
namespace {

// Checks ParseCountReply against a table of typed replies, and RejectionLines for each of the four
// verdicts. A table row gives the reply, the verdict expected and, for an accepted reply, the
// number; one loop parses each row and compares both. Verdicts are turned into words before they
// are compared, so a failed row reads as text. The rows do not depend on one another, so a new
// case is one more row in the group it belongs to.
const char* VerdictName(ReplyVerdict verdict) {
  switch (verdict) {
    case ReplyVerdict::kAccepted:
      return "accepted";
    case ReplyVerdict::kRedoFromStart:
      return "redo from start";
    case ReplyVerdict::kOverflow:
      return "overflow";
    case ReplyVerdict::kTypeMismatch:
      return "type mismatch";
  }
  // Reached only by a value outside the four enumerators. As the switch has no default, a compiler
  // that checks enum switches can point out an enumerator added later.
  return "?";
}

// The reply is a view and owns nothing, so its text must outlive the row; string literals do.
// Rejected rows hold 0 in `value` as a filler that is not compared.
struct ReplyCase {
  std::string_view reply;
  ReplyVerdict verdict;
  int16_t value;
};

// Short names keep a table row on one line. ReplyVerdict is a scoped enum, so kOverflow here does
// not clash with its enumerator.
constexpr ReplyVerdict kOk = ReplyVerdict::kAccepted;
constexpr ReplyVerdict kRedo = ReplyVerdict::kRedoFromStart;
constexpr ReplyVerdict kOverflow = ReplyVerdict::kOverflow;
constexpr ReplyVerdict kMismatch = ReplyVerdict::kTypeMismatch;

// Several rows pin exactness: 2.5000000000000000000001 must give 3, though as a double it would be
// 2.5 and round to 2. The range applies after rounding, so -32768.5 goes to the even -32768 and
// fits, while 32767.5 goes to 32768 and overflows. &H8000 is a bit pattern: 32768 - 65536 =
// -32768.
TEST(CountReplyTest, ReadsTheReplyAsExactlyOneNumber) {
  // A mark can change the verdict: 32768% is a type mismatch but 32768& an overflow, and 1E-400 is
  // accepted as 0 while 1E-400% is not whole. The last row passes its length, since a view made
  // from the bare literal would stop at the NUL and hold just "5".
  const std::vector<ReplyCase> cases = {
      // Empty and blank replies count as 0.
      {"", kOk, 0},
      {"   ", kOk, 0},
      {" \t \t", kOk, 0},

      // Plain decimals, signs, and blanks and tabs around and inside the number.
      {"5", kOk, 5},
      {"+5", kOk, 5},
      {"-5", kOk, -5},
      {"  \t42\t  ", kOk, 42},
      {"1 2", kOk, 12},
      {"1\t2 3", kOk, 123},
      {"- 5", kOk, -5},
      {"+ 7", kOk, 7},
      {"1 . 5", kOk, 2},
      {"0000000000000000000000000000000999", kOk, 999},
      {"0", kOk, 0},
      {"-0", kOk, 0},

      // Decimal points.
      {"5.", kOk, 5},
      {".7", kOk, 1},
      {"3.0", kOk, 3},
      {".", kRedo, 0},
      {"-.", kRedo, 0},
      {"1.2.3", kRedo, 0},

      // Rounding to the nearest whole number, a half to the even neighbour, exactly as written.
      {"2.5", kOk, 2},
      {"3.5", kOk, 4},
      {"0.5", kOk, 0},
      {"1.5", kOk, 2},
      {"-2.5", kOk, -2},
      {"-3.5", kOk, -4},
      {"-0.5", kOk, 0},
      {"2.4999", kOk, 2},
      {"2.5000000000000000000001", kOk, 3},
      {"2.6", kOk, 3},
      {"999.5", kOk, 1000},
      {"0.0001", kOk, 0},

      // Exponents: E or D in either case, optional sign, digits; blanks allowed inside.
      {"1E3", kOk, 1000},
      {"1e3", kOk, 1000},
      {"1D2", kOk, 100},
      {"1d+2", kOk, 100},
      {"25E-1", kOk, 2},
      {"35e-1", kOk, 4},
      {"1 E 2", kOk, 100},
      {"1E- 1", kOk, 0},
      {".5E1", kOk, 5},
      {"0E99999999999999999999", kOk, 0},
      {"1E-400", kOk, 0},
      {"1E", kRedo, 0},
      {"1E+", kRedo, 0},
      {"1D-", kRedo, 0},
      {"1E%", kRedo, 0},
      {"E5", kRedo, 0},
      {"1E2E3", kRedo, 0},

      // The 16-bit range after rounding; the caller clamps to the list's own limits.
      {"32767", kOk, 32767},
      {"32768", kOverflow, 0},
      {"-32768", kOk, -32768},
      {"-32769", kOverflow, 0},
      {"32767.4", kOk, 32767},
      {"32767.5", kOverflow, 0},
      {"-32768.5", kOk, -32768},
      {"-32768.6", kOverflow, 0},
      {"40000", kOverflow, 0},
      {"1000", kOk, 1000},
      {"1E400", kOverflow, 0},
      {"-1E400", kOverflow, 0},
      {"1E99999999999999999999", kOverflow, 0},
      {"99999999999999999999999999999999999999999", kOverflow, 0},

      // Hexadecimal and octal: a 16-bit pattern, no blanks inside, a bare prefix is 0.
      {"&H10", kOk, 16},
      {"&hff", kOk, 255},
      {"&HaBc", kOk, 2748},
      {"&H7FFF", kOk, 32767},
      {"&H8000", kOk, -32768},
      {"&HFFFF", kOk, -1},
      {"&H0000000000FFFF", kOk, -1},
      {"&H10000", kOverflow, 0},
      {"&HFFFFFFFFFFFFFFFFFFFF", kOverflow, 0},
      {"&O17", kOk, 15},
      {"&o17", kOk, 15},
      {"&17", kOk, 15},
      {"&O177777", kOk, -1},
      {"&177777", kOk, -1},
      {"&O200000", kOverflow, 0},
      {"&H", kOk, 0},
      {"&O", kOk, 0},
      {"&", kOk, 0},
      {"  &H1F  ", kOk, 31},
      {"&H 1", kRedo, 0},
      {"& 17", kRedo, 0},
      {"&H1G", kRedo, 0},
      {"&O8", kRedo, 0},
      {"&8", kRedo, 0},
      {"&X1", kRedo, 0},
      {"-&H1", kRedo, 0},

      // Type marks, with blanks before and after.
      {"5%", kOk, 5},
      {"5&", kOk, 5},
      {"5!", kOk, 5},
      {"5#", kOk, 5},
      {"5 % ", kOk, 5},
      {"3.0%", kOk, 3},
      {"2.5!", kOk, 2},
      {"3.5#", kOk, 4},
      {"&HFFFF%", kOk, -1},
      {"&H10 &", kOk, 16},
      {"&&", kOk, 0},
      {"40000!", kOverflow, 0},
      {"40000#", kOverflow, 0},
      {"1E400#", kOverflow, 0},
      {"&H10000%", kOverflow, 0},
      {"5%%", kRedo, 0},
      {"5%!", kRedo, 0},
      {"5% x", kRedo, 0},
      {"%", kRedo, 0},

      // "%" wants a whole value within 16 bits, "&" a whole value.
      {"2.5%", kMismatch, 0},
      {"0.1%", kMismatch, 0},
      {"1E-400%", kMismatch, 0},
      {"32767%", kOk, 32767},
      {"-32768%", kOk, -32768},
      {"32768%", kMismatch, 0},
      {"-32769%", kMismatch, 0},
      {"40000%", kMismatch, 0},
      {"2.5&", kMismatch, 0},
      {"123456789.5&", kMismatch, 0},
      {"32768&", kOverflow, 0},
      {"40000&", kOverflow, 0},
      {"1.5E10&", kOverflow, 0},

      // Not a number, characters after the number, or a comma anywhere.
      {"abc", kRedo, 0},
      {"five", kRedo, 0},
      {"12abc", kRedo, 0},
      {"12 x", kRedo, 0},
      {"+", kRedo, 0},
      {"-", kRedo, 0},
      {"- ", kRedo, 0},
      {"++5", kRedo, 0},
      {"+-5", kRedo, 0},
      {"5-", kRedo, 0},
      {"1,2", kRedo, 0},
      {",", kRedo, 0},
      {"5,", kRedo, 0},
      {"40000,1", kRedo, 0},
      {"5\r", kRedo, 0},
      {std::string_view("5\0", 2), kRedo, 0},
  };
  for (const ReplyCase& c : cases) {
    const CountReply reply = ParseCountReply(c.reply);
    // One side is made a std::string so that the characters are compared; two const char* would be
    // compared as addresses. EXPECT_EQ does not end the test, so the rows after a failure still
    // run.
    EXPECT_EQ(VerdictName(c.verdict), std::string(VerdictName(reply.verdict)))
        << "reply \"" << c.reply << "\"";
    // The number has a meaning only with an accepted verdict, so for a rejected reply it is left
    // unchecked.
    if (c.verdict == kOk) {
      EXPECT_EQ(c.value, reply.value) << "reply \"" << c.reply << "\"";
    }
  }
}

// The order of the lines counts as well as their text: the specific reason comes first, the
// request to type again last.
TEST(CountReplyTest, RejectionLinesEndWithRedoFromStart) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(Lines{}, RejectionLines(kOk));
  EXPECT_EQ(Lines{"Redo from start"}, RejectionLines(kRedo));
  // The extra parentheses are needed because the preprocessor splits macro arguments at commas
  // inside braces; without them EXPECT_EQ would get three arguments.
  EXPECT_EQ((Lines{"Overflow", "Redo from start"}), RejectionLines(kOverflow));
  EXPECT_EQ((Lines{"Type mismatch", "Redo from start"}), RejectionLines(kMismatch));
}

}  // namespace
}  // namespace keltra
