#include "generator/capture_password.h"

#include <string>

#include "common/failure.h"
#include "common/pause.h"
#include "generator/capture_reader.h"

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

// The break request is looked at before every step and before every item read.
void CapturePassword(Program& program) {
  const std::string capture_file = program.DirPrefix + "PWTemp.txt";

  // The generator always starts from an empty capture file, so a run that writes nothing
  // cannot leave a stale password behind.
  CheckForBreak();
  OpenFileAs(program.files, capture_file, FileMode::kOutput, 1);
  CloseAllFiles(program.files);
  CheckForBreak();
  Pause(32000);

  CheckForBreak();
  LendScreen(program.screen);
  int failure = program.interpreter->Run(kGeneratorCommand);
  TakeScreenBack(program.screen);
  if (failure != 0) RaiseFailure(failure);
  CheckForBreak();
  Pause(11000);
  CheckForBreak();
  CloseAllFiles(program.files);

  CheckForBreak();
  OpenFileAs(program.files, capture_file, FileMode::kInput, 1);
  CaptureReader reader = StartCaptureReader(InputOf(program.files, 1));
  bool item_read = false;
  std::string item;
  CheckForBreak();
  while (!AtEndOfData(reader)) {
    CheckForBreak();
    if (!ReadNextItem(reader, &item)) RaiseFailure(kInputPastEndOfFile);
    Assign(program.PasswordField, item);
    item_read = true;
    WriteLine(program.screen, "Creating New Password:");
  }
  CheckForBreak();
  CloseAllFiles(program.files);

  if (!item_read || !IsUsablePassword(program.PasswordField)) RaiseFailure(kNoUsablePassword);
}

}  // namespace keltra
