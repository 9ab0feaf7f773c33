// SPDX-License-Identifier: MIT

// For the tests of the layers above list/: an entry's record as RecordEntry writes it.
#pragma once

#include <string>
#include <string_view>

#include "common/fixed_field.h"
#include "list/record_entry.h"

namespace keltra {

// The list record of entry `entry_number` with `password` in its field, made by ListRecord,
// the record's one owner.
inline std::string RecordFor(float entry_number, std::string_view password) {
  FixedField<kNumberWidth> number;
  Assign(number, EntryNumberText(entry_number));
  FixedField<kPasswordWidth> field;
  Assign(field, password);
  return ListRecord(number, field);
}

}  // namespace keltra
