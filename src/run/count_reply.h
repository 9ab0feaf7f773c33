// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace keltra {

// What becomes of the reply to the count question.
enum class ReplyVerdict { kAccepted, kRedoFromStart, kOverflow, kTypeMismatch };

struct CountReply {
  ReplyVerdict verdict = ReplyVerdict::kRedoFromStart;
  int16_t value = 0;  // meaningful only when accepted
};

// Reads `reply` (the typed line, without its end of line) as exactly one number: decimal,
// "&H" hexadecimal or "&O"/"&" octal, with an optional type mark, rounded half to even.
// An empty or blank reply is accepted as 0; anything else that is not one whole number in
// -32768..32767 after rounding is rejected with the verdict that names why.
CountReply ParseCountReply(std::string_view reply);

// The message lines written for a rejected reply, in order ("Overflow", "Redo from start";
// ...). Empty for kAccepted.
std::vector<std::string_view> RejectionLines(ReplyVerdict verdict);

}  // namespace keltra
