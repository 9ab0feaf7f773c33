// SPDX-License-Identifier: MIT

#include "run/abnormal_ending.h"

#include <gtest/gtest.h>

#include "common/test_fakes.h"
#include "list/record_for_test.h"

namespace keltra {
namespace {

// Runs of three entries on fakes whose generator leaves a password in the capture file,
// except where a test says otherwise.
struct EndingTest : ProgramOnFakes {
  // Counts from 1 and includes the run in which `what` happens; it stays 0 where a test installs
  // its own interpreter.run.
  int generator_runs = 0;
  void SetUp() override { keyboard.typed = "3\n"; }
  // Lets run `run` of the generator do `what` after leaving "pass" in the capture file.
  void OnGeneratorRun(int run, std::function<void()> what) {
    // `run` and `what` are captured by copy, because the function is called from inside
    // RunWithFailureTrap, long after OnGeneratorRun has returned.
    interpreter.run = [this, run, what](std::string_view) {
      disk.files[".\\PWTemp.txt"] = "pass\r\n";
      if (++generator_runs == run) what();
      return 0;
    };
  }
};

// An empty capture file raises a failure while the trap is armed, so EndOnTrappedFailure ends the
// run: the reason goes to standard error alone, and the screen stops at the first entry's line.
TEST_F(EndingTest, AFailureEndsTheRunWithStatus1AndItsMessageAndKeepsEarlierRecords) {
  OnGeneratorRun(2, [this] { disk.files[".\\PWTemp.txt"] = ""; });
  EXPECT_EQ(RunWithFailureTrap(program), 1);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], RecordFor(1, "pass"));
  EXPECT_EQ(generator_runs, 2);
  EXPECT_TRUE(disk.open_files.empty());
  EXPECT_TRUE(display.transcript.ends_with("Writing  1 :pass    \n")) << display.transcript;
  EXPECT_EQ(standard_error.text, "keltra: No usable password from RP.COM: RP.COM wrote nothing\n");
}

TEST_F(EndingTest, AWriteThatFailsPartWayLeavesNoPartOfTheRecord) {
  OnGeneratorRun(2, [this] {
    disk.fail_write = kDiskFull;
    disk.fail_reason = "No space left on device";
    // The failure strikes inside the second record, not before it. The list file must still equal
    // exactly one record, so the bytes that got through have to be taken back.
    disk.bytes_before_failure = 7;
  });
  EXPECT_EQ(RunWithFailureTrap(program), 1);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], RecordFor(1, "pass"));
  EXPECT_EQ(standard_error.text, "keltra: Disk full: PWord.dbf: No space left on device\n");
}

TEST_F(EndingTest, TheBreakKeyEndsTheRunWithBreakAndKeepsClosedRecords) {
  OnGeneratorRun(2, [] { RequestBreak(); });  // pressed while the generator runs
  EXPECT_EQ(RunWithFailureTrap(program), 0);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], RecordFor(1, "pass"));
  // No line end and no key prompt follow "*Break*": the prompt is skipped unless keyboard and
  // screen are both terminals.
  EXPECT_TRUE(display.transcript.ends_with("Writing  1 :pass    \n*Break*")) << display.transcript;
  EXPECT_TRUE(disk.open_files.empty());
  EXPECT_EQ(standard_error.text, "");
  EXPECT_EQ(program.ending_signal, 0);
}

TEST_F(EndingTest, AnEndingSignalClosesTheFilesAndShowsNothing) {
  OnGeneratorRun(2, [] { RequestEndingBySignal(15); });
  // The status is 143, and `ending_signal` keeps the bare 15 for the caller to end by. EndOnBreak
  // returns before it writes "*Break*".
  EXPECT_EQ(RunWithFailureTrap(program), 128 + 15);
  EXPECT_EQ(program.ending_signal, 15);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], RecordFor(1, "pass"));
  EXPECT_TRUE(display.transcript.ends_with("Writing  1 :pass    \n")) << display.transcript;
  EXPECT_TRUE(disk.open_files.empty());
}

// EndOnTrappedFailure sets the trap to kBusy before it closes the files. A failure raised by that
// closing leaves the inner catch, and the outer one hands it to EndWithFailureReport, which also
// shows it on the screen.
TEST_F(EndingTest, AFailureWhileTheTrapIsBusyIsReportedWithItsPlace) {
  keyboard.typed = "1\n";
  interpreter.run = [this](std::string_view) {
    disk.files[".\\PWTemp.txt"] = "pass\r\n   ";  // blanks after the last item
    disk.fail_close = kDeviceIoError;             // and the capture file then fails to close
    disk.fail_reason = "Input/output error";
    return 0;
  };
  EXPECT_EQ(RunWithFailureTrap(program), 1);
  // 0003 is RunStage::kEntryLoop and 0001 the first entry. The screen gets the message alone,
  // while standard error adds the file and the system's reason.
  EXPECT_TRUE(display.transcript.ends_with(
      "Creating New Password:\n"
      "\n"
      "Device I/O error in line 0 of module KELTRA   at address 0003:0001\n"))
      << display.transcript;
  EXPECT_EQ(standard_error.text, "keltra: Device I/O error: PWTemp.txt: Input/output error\n");
}

TEST_F(EndingTest, AnInterpreterThatCannotStartIsNamedWithTheSystemsReason) {
  // The interpreter answers with a failure number instead of raising one; the reason in
  // `why_not_started` becomes the detail of the message.
  interpreter.run = [](std::string_view) { return int{kIllegalFunctionCall}; };
  interpreter.why_not_started = "cannot run '/nonexistent/sh': No such file or directory";
  EXPECT_EQ(RunWithFailureTrap(program), 1);
  EXPECT_EQ(standard_error.text,
            "keltra: Illegal function call: cannot run '/nonexistent/sh': No such file or "
            "directory\n");
  EXPECT_TRUE(display.transcript.ends_with("? 3\n")) << "the screen shows nothing more";
}

TEST_F(EndingTest, ASecondRunInTheSameDirectoryEndsAtOnceTouchingNothing) {
  disk.directory_held_by_another = true;
  disk.files[".\\PWord.dbf"] = "kept";
  EXPECT_EQ(RunWithFailureTrap(program), 1);
  EXPECT_EQ(standard_error.text,
            "keltra: Permission denied: another keltra is running in this directory\n");
  // An empty transcript also shows that the trap took this failure, since an untrapped one would
  // have put its report here.
  EXPECT_EQ(display.transcript, "") << "the screen is not even cleared";
  EXPECT_TRUE(interpreter.command_lines.empty());
  EXPECT_EQ(disk.files.size(), 1u);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "kept");
  // The trapped ending asks for written files to be put on the disk even here, but with nothing
  // written there is nothing to sync.
  EXPECT_EQ(disk.syncs, 0);
}

TEST_F(EndingTest, TheBreakEndingPutsTheRecordsOnTheDiskBeforeItSaysBreak) {
  std::string shown_at_sync;
  // Copies the transcript at the moment of the sync; had "*Break*" been shown first, the copy
  // would end with it.
  disk.on_sync = [&] { shown_at_sync = display.transcript; };
  OnGeneratorRun(3, [] { RequestBreak(); });
  EXPECT_EQ(RunWithFailureTrap(program), 0);
  // Both records are covered by a single sync at the end of the run, not by one for each record.
  EXPECT_EQ(disk.syncs, 1);
  EXPECT_EQ(disk.synced_files[".\\PWord.dbf"], RecordFor(1, "pass") + RecordFor(2, "pass"));
  EXPECT_TRUE(shown_at_sync.ends_with("Writing  2 :pass    \n")) << shown_at_sync;
  EXPECT_TRUE(display.transcript.ends_with("*Break*"));
}

TEST_F(EndingTest, ABreakEndingWhoseRecordsCannotBePutOnTheDiskIsAFailure) {
  OnGeneratorRun(2, [this] {
    RequestBreak();
    disk.fail_sync = kDiskFull;
    disk.fail_reason = "No space left on device";
  });
  // The failed sync is handed back rather than raised, so "*Break*" is still shown, and only then
  // does the failure turn status 0 into 1.
  EXPECT_EQ(RunWithFailureTrap(program), 1);
  EXPECT_TRUE(display.transcript.ends_with("*Break*"));
  EXPECT_EQ(standard_error.text, "keltra: Disk full: PWord.dbf: No space left on device\n");
}

TEST_F(EndingTest, ATrappedFailurePutsTheRecordsOnTheDiskBeforeItsMessage) {
  // The start value tells a sync that came before the message, which leaves "", from a sync that
  // never came.
  std::string said_at_sync = "unset";
  disk.on_sync = [&] { said_at_sync = standard_error.text; };
  OnGeneratorRun(2, [this] { disk.files[".\\PWTemp.txt"] = ""; });
  EXPECT_EQ(RunWithFailureTrap(program), 1);
  EXPECT_EQ(disk.syncs, 1);
  EXPECT_EQ(said_at_sync, "");
  EXPECT_EQ(disk.synced_files[".\\PWord.dbf"], RecordFor(1, "pass"));
}

TEST(FailureReportTest, NamesTheStageAndTheEntryInHexadecimal) {
  RunState state;
  // A fresh RunState stands at stage 1 with no entry begun.
  EXPECT_EQ(FailureReport("Disk full", state),
            "Disk full in line 0 of module KELTRA   at address 0001:0000");
  state.stage = RunStage::kEntryLoop;
  state.EntryNumber = 255;
  // 255 is padded to four digits, 00FF, so the place has the same width for every stage and entry.
  EXPECT_EQ(FailureReport("Unprintable error", state),
            "Unprintable error in line 0 of module KELTRA   at address 0003:00FF");
}

}  // namespace
}  // namespace keltra
