// SPDX-License-Identifier: MIT

#include "run/run_flow.h"

#include <gtest/gtest.h>

#include "common/test_fakes.h"
#include "list/record_for_test.h"
#include "run/abnormal_ending.h"

namespace keltra {
namespace {

TEST(RunFlowTest, ClampKeepsTheCountWithin1To999) {
  // The cases take in both int16_t extremes and the values on either side of each limit.
  struct Case {
    int16_t reply;
    int16_t count;
  } cases[] = {{-32768, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 2}, {999, 999}, {1000, 999}, {32767, 999}};
  for (const Case& c : cases) EXPECT_EQ(ClampEntryCount(c.reply), c.count) << c.reply;
}

TEST(RunFlowTest, BannerLinesAreCentredOnColumn30) {
  std::vector<std::string> lines = BannerLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], std::string(23, ' ') + "V*O*R*N - Key");
  EXPECT_EQ(lines[1], std::string(17, ' ') + "A PassWord Generation Kit");
  // Stops before the two empty lines, in which find_first_not_of would find nothing. The sum
  // repeats the rounding used for centring: 17 blanks before 25 characters give 17 + 13 = 30.
  for (int i = 0; i < 4; ++i) {
    size_t lead = lines[i].find_first_not_of(' ');
    size_t length = lines[i].size() - lead;
    EXPECT_EQ(lead + (length + 1) / 2, 30u) << lines[i];
  }
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "");
}

// Whole runs on fakes: the generator leaves "pass1", "pass2", ... in the capture file.
struct WholeRunTest : ProgramOnFakes {
  int generator_runs = 0;
  void SetUp() override {
    interpreter.run = [this](std::string_view) {
      // The counter rises before it is used, so the first capture reads pass1, and the assignment
      // replaces the previous entry's password.
      disk.files[".\\PWTemp.txt"] = "pass" + std::to_string(++generator_runs) + "\r\n";
      return 0;
    };
  }
};

TEST_F(WholeRunTest, MakesOneRecordPerEntryAndEndsWithTheCompletionLines) {
  keyboard.typed = "2.5\n";  // half to even: two entries
  EXPECT_EQ(RunWithFailureTrap(program), 0);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], RecordFor(1, "pass1") + RecordFor(2, "pass2"));
  std::string transcript = display.transcript;
  EXPECT_NE(transcript.find("? 2.5\n"
                            "Creating New Password:\n"
                            " 1 : pass1   \n"
                            "Writing  1 :pass1   \n"
                            "Creating New Password:\n"),
            std::string::npos);
  EXPECT_TRUE(
      transcript.ends_with("Writing  2 :pass2   \n"
                           "PWord.dbf Created.\n"
                           "and placed in the current directory.\n"));
  EXPECT_EQ(standard_error.text, "");
}

TEST_F(WholeRunTest, TheRecordsAreOnTheDiskBeforeTheListIsSaidToBeCreated) {
  keyboard.typed = "3\n";
  std::string shown_at_sync;
  // Copies the transcript at the moment of the sync, so the last check can tell what was on the
  // screen by then.
  disk.on_sync = [&] { shown_at_sync = display.transcript; };
  EXPECT_EQ(RunWithFailureTrap(program), 0);
  EXPECT_EQ(disk.syncs, 1) << "once a run, not once an entry";
  EXPECT_EQ(disk.synced_files[".\\PWord.dbf"], disk.files[".\\PWord.dbf"]);
  EXPECT_TRUE(shown_at_sync.ends_with("Writing  3 :pass3   \n")) << shown_at_sync;
}

TEST_F(WholeRunTest, ARecordThatCannotBePutOnTheDiskIsAFailure) {
  struct Case {
    int failure;
    std::string reason;
    std::string said;
  } cases[] = {
      {kDeviceIoError, "Input/output error",
       "keltra: Device I/O error: PWord.dbf: Input/output error\n"},
      {kPermissionDenied, "Read-only file system",
       "keltra: Permission denied: PWord.dbf: Read-only file system\n"},
      {kDiskFull, "No space left on device",
       "keltra: Disk full: PWord.dbf: No space left on device\n"},
  };
  for (const Case& c : cases) {
    // One fixture serves all three cases, so the previous run's output is cleared and the
    // keyboard's position set back before the reply is typed again.
    display.transcript.clear();
    standard_error.text.clear();
    keyboard.next = 0;
    keyboard.typed = "1\n";
    disk.fail_sync = c.failure;
    disk.fail_reason = c.reason;
    EXPECT_EQ(RunWithFailureTrap(program), 1);
    EXPECT_EQ(standard_error.text, c.said);
    EXPECT_EQ(display.transcript.find("PWord.dbf Created."), std::string::npos);
  }
}

}  // namespace
}  // namespace keltra
