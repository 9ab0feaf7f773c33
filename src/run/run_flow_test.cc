#include "run/run_flow.h"

#include <gtest/gtest.h>

#include "common/pause.h"
#include "common/test_fakes.h"

namespace keltra {
namespace {

TEST(RunFlowTest, ClampKeepsTheCountWithin1To999) {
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
  for (int i = 0; i < 4; ++i) {
    size_t lead = lines[i].find_first_not_of(' ');
    size_t length = lines[i].size() - lead;
    EXPECT_EQ(lead + (length + 1) / 2, 30u) << lines[i];
  }
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "");
}

struct WholeRunTest : testing::Test {
  FakeDisk disk;
  FakeDisplay display;
  FakeKeyboard keyboard;
  FakeInterpreter interpreter;
  Program program;
  int generator_runs = 0;
  void SetUp() override {
    program.files.disk = &disk;
    program.screen.display = &display;
    program.keyboard = &keyboard;
    program.interpreter = &interpreter;
    interpreter.run = [this](std::string_view) {
      disk.files["./PWTemp.txt"] = "pass" + std::to_string(++generator_runs) + "\r\n";
      return 0;
    };
  }
};

TEST_F(WholeRunTest, MakesOneRecordPerEntryAndEndsWithTheCompletionLines) {
  keyboard.typed = "2.5\n";  // half to even: two entries
  EXPECT_EQ(RunKeltra(program), 0);
  EXPECT_EQ(disk.files["./PWord.dbf"],
            "\" 1 \",\"pass1   \"\r\n"
            "\" 2 \",\"pass2   \"\r\n");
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
}

TEST_F(WholeRunTest, AFailureEndsTheRunWithStatus1AndKeepsEarlierRecords) {
  keyboard.typed = "3\n";
  interpreter.run = [this](std::string_view) {
    disk.files["./PWTemp.txt"] = ++generator_runs == 2 ? "" : "pass\r\n";
    return 0;
  };
  EXPECT_EQ(RunKeltra(program), 1);
  EXPECT_EQ(disk.files["./PWord.dbf"], "\" 1 \",\"pass    \"\r\n");
  EXPECT_EQ(generator_runs, 2);
  EXPECT_TRUE(disk.open_files.empty());
}

TEST_F(WholeRunTest, TheBreakKeyEndsTheRunWithBreakAndKeepsClosedRecords) {
  keyboard.typed = "3\n";
  interpreter.run = [this](std::string_view) {
    disk.files["./PWTemp.txt"] = "pass\r\n";
    if (++generator_runs == 2) break_requested = true;  // pressed while the generator runs
    return 0;
  };
  EXPECT_EQ(RunKeltra(program), 0);
  EXPECT_EQ(disk.files["./PWord.dbf"], "\" 1 \",\"pass    \"\r\n");
  EXPECT_TRUE(display.transcript.ends_with("Writing  1 :pass    \n*Break*")) << display.transcript;
  EXPECT_FALSE(break_requested);
  EXPECT_TRUE(disk.open_files.empty());
}

TEST_F(WholeRunTest, AFailureWhileTheTrapIsBusyIsReportedWithItsPlace) {
  keyboard.typed = "1\n";
  interpreter.run = [this](std::string_view) {
    disk.files["./PWTemp.txt"] = "pass\r\n   ";  // blanks after the last item
    disk.fail_close = kDeviceIoError;            // and the capture file then fails to close
    return 0;
  };
  EXPECT_EQ(RunKeltra(program), 1);
  EXPECT_TRUE(display.transcript.ends_with(
      "Creating New Password:\n"
      "\n"
      "Device I/O error in line 0 of module KELTRA   at address 0003:0001\n"))
      << display.transcript;
}

TEST(FailureReportTest, NamesTheStageAndTheEntryInHexadecimal) {
  RunState state;
  EXPECT_EQ(FailureReport("Disk full", state),
            "Disk full in line 0 of module KELTRA   at address 0001:0000");
  state.stage = RunStage::kEntryLoop;
  state.EntryNumber = 255;
  EXPECT_EQ(FailureReport("Unprintable error", state),
            "Unprintable error in line 0 of module KELTRA   at address 0003:00FF");
}

}  // namespace
}  // namespace keltra
