// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <string_view>

namespace keltra {

// A fixed-width text field. It holds zero bytes until a text is first stored into it, and
// wherever it is used as text its whole width counts, trailing blanks and zero bytes included.
template <size_t Width>
struct FixedField {
  char bytes[Width] = {};
};

// Stores `text` left-aligned: a shorter text is filled up with blanks, a longer one is cut.
template <size_t Width>
void Assign(FixedField<Width>& field, std::string_view text) {
  for (size_t i = 0; i < Width; ++i) {
    field.bytes[i] = i < text.size() ? text[i] : ' ';
  }
}

// The field's whole width as text.
template <size_t Width>
std::string_view Text(const FixedField<Width>& field) {
  return std::string_view(field.bytes, Width);
}

}  // namespace keltra
