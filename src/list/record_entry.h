#pragma once

#include <string>

#include "common/fixed_field.h"
#include "common/program.h"

namespace keltra {

// The entry number's text for the 3-character number field: " 7", " 42", "100".
std::string EntryNumberText(float entry_number);

// One list-file record, 18 bytes: both fields whole and unescaped, each in double quotes,
// separated by a comma, ended by carriage return and line feed.
std::string ListRecord(const FixedField<3>& number_field, const FixedField<8>& password_field);

// Records entry `entry_number` (1 to 999): shows it, appends its record to "PWord.dbf" and
// confirms it on the screen. All files are closed on return.
void RecordEntry(Program& program, float entry_number);

}  // namespace keltra
