// SPDX-License-Identifier: MIT

#include "run/run_flow.h"

#include "common/pause.h"
#include "generator/capture_password.h"
#include "list/record_entry.h"
#include "run/count_question.h"

namespace keltra {
namespace {

// Leads `text` with as many blanks as centre it on column 30.
std::string CentredOnColumn30(std::string_view text) {
  // The width is rounded up before halving: 13 characters give 30 - 7 = 23 blanks. The text must
  // not exceed 60 characters, or the unsigned subtraction wraps.
  return std::string(30 - (text.size() + 1) / 2, ' ') + std::string(text);
}

}  // namespace

std::vector<std::string> BannerLines() {
  return {
      CentredOnColumn30("V*O*R*N - Key"),
      CentredOnColumn30("A PassWord Generation Kit"),
      CentredOnColumn30("(C) 2026 The keltra developers"),
      CentredOnColumn30("Free to use, share and change"),
      "",
      "",
  };
}

int16_t ClampEntryCount(int16_t count) {
  if (count <= 0) return 1;
  if (count > 999) return 999;
  return count;
}

void RunFromStartToEnd(Program& program, RunState& state) {
  program.DirPrefix = ".\\";
  program.ListFileNumber = static_cast<int16_t>(FreeFileNumber(program.files));
  state.trap = TrapState::kArmed;
  KeepOtherRunsOutOfTheDirectory(program.files, program.DirPrefix + std::string(kCaptureFile));

  ClearScreen(program.screen);
  for (const std::string& line : BannerLines()) WriteLine(program.screen, line);

  state.stage = RunStage::kQuestion;
  state.EntryCount = ClampEntryCount(AskForCount(program));

  state.stage = RunStage::kEntryLoop;
  state.EntryLimit = state.EntryCount;
  for (state.EntryNumber = 1; !(state.EntryNumber > state.EntryLimit); state.EntryNumber += 1) {
    CapturePassword(program);
    RecordEntry(program, state.EntryNumber);
    Pause(8000);
  }

  state.stage = RunStage::kEnd;
  CloseAllFiles(program.files);
  // Comes before the completion lines, so a failed sync leaves the list unannounced.
  PutWrittenFilesOnDisk(program.files);
  WriteLine(program.screen, "PWord.dbf Created.");
  WriteLine(program.screen, "and placed in the current directory.");
  CloseAllFiles(program.files);
}

}  // namespace keltra
