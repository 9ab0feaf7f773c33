#include "platform/terminal_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/pipe_input_for_test.h"

namespace keltra::platform {
namespace {

TEST(FindCursorReportTest, FindsTheReportAmongOtherBytes) {
  struct Case {
    std::string bytes;
    bool found;
    size_t start, length;
    int row, column;
  } cases[] = {
      {"\x1b[12;34R", true, 0, 8, 12, 34},
      {"ab\x1b[A\x1b[5;1Rcd", true, 5, 6, 5, 1},  // after a key sequence
      {"\x1b\x1b[25;80R", true, 1, 8, 25, 80},    // after a lone Esc
      {"\x1b[1;5D\x1b[3;4R", true, 6, 6, 3, 4},   // Ctrl+Left is not a report
      {"\x1b[12;3", false, 0, 0, 0, 0},           // not complete yet
      {"\x1b[;5R", false, 0, 0, 0, 0},
      {"\x1b[1;2;3R", false, 0, 0, 0, 0},
      {"12;34R", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CursorReport report = FindCursorReport(c.bytes);
    EXPECT_EQ(report.found, c.found) << c.bytes.substr(1);
    if (!c.found) continue;
    EXPECT_EQ(report.start, c.start) << c.bytes.substr(1);
    EXPECT_EQ(report.length, c.length) << c.bytes.substr(1);
    EXPECT_EQ(report.row, c.row) << c.bytes.substr(1);
    EXPECT_EQ(report.column, c.column) << c.bytes.substr(1);
  }
}

TEST(CursorReportAheadTest, TellsAWholeReportFromTheStartOfOneAndFromKeys) {
  struct Case {
    std::string bytes;
    ReportAhead ahead;
    size_t length;
  } cases[] = {
      {"", ReportAhead::kNone, 0},
      {"x\x1b[1;1R", ReportAhead::kNone, 0},
      {"\x1b", ReportAhead::kPartial, 0},
      {"\x1b[", ReportAhead::kPartial, 0},
      {"\x1b[12", ReportAhead::kPartial, 0},
      {"\x1b[12;", ReportAhead::kPartial, 0},
      {"\x1b[12;80", ReportAhead::kPartial, 0},
      {"\x1b[12;80R", ReportAhead::kWhole, 8},
      {"\x1b[1;1Rx", ReportAhead::kWhole, 6},
      {"\x1b[A", ReportAhead::kNone, 0},
      {"\x1b[1;5D", ReportAhead::kNone, 0},  // Ctrl+Left
      {"\x1b[;1R", ReportAhead::kNone, 0},
      {"\x1bOP", ReportAhead::kNone, 0},
      {"\x1b[123456;1R", ReportAhead::kNone, 0},
  };
  for (const Case& c : cases) {
    size_t length = 99;
    EXPECT_EQ(CursorReportAhead(c.bytes, &length), c.ahead) << c.bytes.substr(1);
    EXPECT_EQ(length, c.length) << c.bytes.substr(1);
  }
}

}  // namespace
}  // namespace keltra::platform
