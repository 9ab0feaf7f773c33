// SPDX-License-Identifier: MIT

#pragma once

#include <string>

namespace keltra {

// A whole number as a sign place followed by its decimal digits: " 7", " 100", "-3".
std::string NumberText(long value);

}  // namespace keltra
