// SPDX-License-Identifier: MIT

#include "common/number_text.h"

namespace keltra {

std::string NumberText(long value) {
  std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

}  // namespace keltra
