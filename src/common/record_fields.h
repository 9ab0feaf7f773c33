// SPDX-License-Identifier: MIT

// The two fields a list record is made of, and what they can hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keltra {

// The widths of the two fields a list record is made of (see ListRecord): the entry number's
// text and the password.
inline constexpr size_t kNumberWidth = 3;
inline constexpr size_t kPasswordWidth = 8;

// Why a list record cannot hold `password` in its password field, in words for standard
// error, from the first byte it cannot hold: "the password holds control character 27" (a
// line end would split the record, and the screen shows the field too; a control character
// of UTF-8, 128 to 159, as C2 80 to C2 9F, is one too: a terminal that shows the list may act
// on it as on Esc), "the password holds a double quote" (the fields are quoted and never
// escaped). Empty when it can.
std::string WhyRecordCannotHold(std::string_view password);

}  // namespace keltra
