// SPDX-License-Identifier: MIT

#include "list/record_entry.h"

#include "common/number_text.h"

namespace keltra {

std::string EntryNumberText(float entry_number) {
  // The cast drops a fraction: 7.9 gives " 7".
  std::string text = NumberText(static_cast<long>(entry_number));
  // Three digits fill the field alone; the sign place would push the last one out.
  return entry_number >= 100 ? text.substr(1) : text;
}

std::string ListRecord(const FixedField<kNumberWidth>& number_field,
                       const FixedField<kPasswordWidth>& password_field) {
  std::string record;
  record.reserve(kRecordLength);
  record += '"';
  record += Text(number_field);
  record += "\",\"";
  record += Text(password_field);
  record += '"';
  record += kLineEnd;
  return record;
}

void RecordEntry(Program& program, float entry_number) {
  Assign(program.NumberField, EntryNumberText(entry_number));
  std::string number(Text(program.NumberField));
  std::string password(Text(program.PasswordField));
  WriteLine(program.screen, number + ": " + password);

  OpenFileAs(program.files, program.DirPrefix + "PWord.dbf", FileMode::kAppend,
             program.ListFileNumber);
  WriteToFile(program.files, program.ListFileNumber,
              ListRecord(program.NumberField, program.PasswordField));
  WriteLine(program.screen, "Writing " + number + ":" + password);
  // A full disk can first be reported here, after both screen lines, as the tests show.
  CloseAllFiles(program.files);
}

}  // namespace keltra
