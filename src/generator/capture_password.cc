// SPDX-License-Identifier: MIT

#include "generator/capture_password.h"

#include <algorithm>
#include <string>

#include "common/interpreter_run.h"
#include "common/pause.h"
#include "common/record_fields.h"
#include "generator/capture_reader.h"
#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// How many bytes the UTF-8 character that `lead` begins takes.
size_t LengthFrom(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string_view PasswordFieldText(std::string_view kept, bool item_is_utf8) {
  std::string_view field = kept.substr(0, std::min(kept.size(), kPasswordWidth));
  if (!item_is_utf8 || field.empty()) return field;
  // The last character that starts in the field: it fits, or the field ends before it.
  size_t last = field.size() - 1;
  while (last > 0 && IsContinuation(static_cast<unsigned char>(field[last]))) --last;
  if (last + LengthFrom(static_cast<unsigned char>(field[last])) > field.size()) {
    field = field.substr(0, last);
  }
  return field;
}

std::string WhyUnusable(std::string_view item) {
  if (item.empty()) return "the last item is empty (as after a trailing comma)";
  std::string why = WhyRecordCannotHold(item);
  if (!why.empty()) return why;
  bool all_blanks = item.find_first_not_of(' ') == std::string_view::npos;
  return all_blanks ? "the password is blanks only" : std::string();
}

std::string WhyNoItem(bool capture_empty, int exit_code) {
  const std::string status = "the command interpreter's exit status " + std::to_string(exit_code);
  // The shells' own codes for a command they did not find, or found and could not run.
  if (exit_code == 127) return "RP.COM was not found (" + status + ")";
  if (exit_code == 126) return "RP.COM could not be run (" + status + ")";
  std::string why = capture_empty ? "RP.COM wrote nothing" : "PWTemp.txt holds no item";
  if (exit_code != 0) why += " (" + status + ")";
  return why;
}

void CapturePassword(Program& program) {
  const std::string capture_file = program.DirPrefix + std::string(kCaptureFile);

  // The generator always starts from an empty capture file, so a run that writes nothing
  // cannot leave a stale password behind. The file stays open while the generator writes into
  // it and is read back through the same opening: whatever stands at its name meanwhile (a
  // link put there by someone else) is never written or read.
  OpenFileAs(program.files, capture_file, FileMode::kOutput, 1);
  Pause(32000);
  // A capture found in place that something filled meanwhile has another writer (one left by
  // a killed run): what it writes while the generator runs would be taken for the password.
  CheckNothingWrittenYet(program.files, 1);
  RunThroughInterpreter(program, kGeneratorCommand, 1);
  Pause(11000);

  // The capture file is read a chunk at a time, whatever its size; every item read and every
  // chunk looks at the break request first.
  ReadFromStart(program.files, 1, program.interpreter->output_size);
  CaptureReader reader;
  std::string chunk;
  std::string_view unread;
  bool at_end_of_file = false;
  std::string item;
  std::string last_item;
  bool item_read = false;
  bool capture_empty = true;
  for (;;) {
    CheckForBreak();
    CaptureRead read = ReadCapture(reader, &unread, at_end_of_file, &item);
    if (read == CaptureRead::kEndOfData) break;
    if (read == CaptureRead::kPastEnd) RaiseFailure(kInputPastEndOfFile);
    if (read == CaptureRead::kMoreBytesNeeded) {
      ReadFromFile(program.files, 1, &chunk);
      unread = chunk;
      at_end_of_file = chunk.empty();
      if (!chunk.empty()) capture_empty = false;
      continue;
    }
    std::string_view kept = PasswordFieldText(item, reader.item_is_utf8);
    Assign(program.PasswordField, kept);
    last_item = kept;
    item_read = true;
    WriteLine(program.screen, "Creating New Password:");
  }
  CloseAllFiles(program.files);

  if (!item_read) {
    RaiseFailure(kNoUsablePassword, WhyNoItem(capture_empty, program.interpreter->exit_code));
  }
  std::string why = WhyUnusable(last_item);
  if (!why.empty()) RaiseFailure(kNoUsablePassword, why);
}

}  // namespace keltra
