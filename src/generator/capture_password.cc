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

  // The capture file is read a chunk at a time, whatever its size; every item read and every
  // chunk looks at the break request first.
  OpenFileAs(program.files, capture_file, FileMode::kInput, 1);
  CaptureReader reader;
  std::string chunk;
  std::string_view unread;
  bool at_end_of_file = false;
  std::string item;
  bool item_read = false;
  for (;;) {
    CheckForBreak();
    CaptureRead read = ReadCapture(reader, &unread, at_end_of_file, &item);
    if (read == CaptureRead::kEndOfData) break;
    if (read == CaptureRead::kPastEnd) RaiseFailure(kInputPastEndOfFile);
    if (read == CaptureRead::kMoreBytesNeeded) {
      ReadFromFile(program.files, 1, &chunk);
      unread = chunk;
      at_end_of_file = chunk.empty();
      continue;
    }
    Assign(program.PasswordField, item);
    item_read = true;
    WriteLine(program.screen, "Creating New Password:");
  }
  CloseAllFiles(program.files);

  if (!item_read || !IsUsablePassword(program.PasswordField)) RaiseFailure(kNoUsablePassword);
}

}  // namespace keltra
