#include "generator/capture_password.h"

#include <string>

#include "common/interpreter_run.h"
#include "common/pause.h"
#include "generator/capture_reader.h"
#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {

bool IsUsablePassword(const FixedField<8>& password_field) {
  bool all_blanks = true;
  for (char byte : Text(password_field)) {
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 32 || code == 127 || byte == '"') return false;
    if (byte != ' ') all_blanks = false;
  }
  return !all_blanks;
}

namespace {

// Reads the next item of the capture file into the password field, looking at the break
// request first.
void ReadItemInto(CaptureReader& reader, FixedField<8>& password_field) {
  CheckForBreak();
  std::string item;
  if (!ReadNextItem(reader, &item)) RaiseFailure(kInputPastEndOfFile);
  Assign(password_field, item);
}

}  // namespace

void CapturePassword(Program& program) {
  const std::string capture_file = program.DirPrefix + "PWTemp.txt";

  // The generator always starts from an empty capture file, so a run that writes nothing
  // cannot leave a stale password behind.
  OpenFileAs(program.files, capture_file, FileMode::kOutput, 1);
  CloseAllFiles(program.files);
  Pause(32000);
  RunThroughInterpreter(program, kGeneratorCommand);
  Pause(11000);
  CloseAllFiles(program.files);

  OpenFileAs(program.files, capture_file, FileMode::kInput, 1);
  CaptureReader reader = StartCaptureReader(InputOf(program.files, 1));
  bool item_read = false;
  while (!AtEndOfData(reader)) {
    ReadItemInto(reader, program.PasswordField);
    item_read = true;
    WriteLine(program.screen, "Creating New Password:");
  }
  CloseAllFiles(program.files);

  if (!item_read || !IsUsablePassword(program.PasswordField)) RaiseFailure(kNoUsablePassword);
}

}  // namespace keltra
