// SPDX-License-Identifier: MIT

#include "common/record_fields.h"

namespace keltra {

std::string WhyRecordCannotHold(std::string_view password) {
  for (size_t at = 0; at < password.size(); ++at) {
    unsigned char code = static_cast<unsigned char>(password[at]);
    if (code < 32 || code == 127) {
      return "the password holds control character " + std::to_string(code);
    }
    unsigned char next =
        at + 1 < password.size() ? static_cast<unsigned char>(password[at + 1]) : 0;
    if (code == 0xc2 && next >= 0x80 && next <= 0x9f) {
      return "the password holds control character " + std::to_string(next);
    }
    if (code == '"') return "the password holds a double quote";
  }
  return {};
}

}  // namespace keltra
