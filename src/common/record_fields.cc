// SPDX-License-Identifier: MIT

#include "common/record_fields.h"

namespace keltra {

std::string WhyRecordCannotHold(std::string_view password) {
  for (char byte : password) {
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 32 || code == 127) {
      return "the password holds control character " + std::to_string(code);
    }
    if (byte == '"') return "the password holds a double quote";
  }
  return {};
}

}  // namespace keltra
