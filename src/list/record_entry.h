// SPDX-License-Identifier: MIT

#pragma once

#include <string>

#include "common/fixed_field.h"
#include "common/program.h"
#include "common/record_fields.h"

namespace keltra {

// The length of a list record: each field in its quotes, a comma between them, the line end.
inline constexpr size_t kRecordLength = 1 + kNumberWidth + 3 + kPasswordWidth + 1 + kLineEnd.size();
static_assert(kRecordLength == 18, "a list record is 18 bytes");

// The entry number's text for the 3-character number field: " 7", " 42", "100".
std::string EntryNumberText(float entry_number);

// One list-file record, kRecordLength bytes: both fields whole and unescaped (what they can
// hold is WhyRecordCannotHold's rule, beside them in common/record_fields.h), each in double
// quotes, separated by a comma, ended by the files' line end (kLineEnd, carriage return and
// line feed). This is the one place the record's form is written.
std::string ListRecord(const FixedField<kNumberWidth>& number_field,
                       const FixedField<kPasswordWidth>& password_field);

// Records entry `entry_number` (1 to 999): shows it, appends its record to "PWord.dbf" and
// confirms it on the screen. All files are closed on return.
void RecordEntry(Program& program, float entry_number);

}  // namespace keltra
