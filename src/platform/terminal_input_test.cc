// SPDX-License-Identifier: MIT

#include "platform/terminal_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/pipe_input_for_test.h"

namespace keltra::platform {
namespace {

// Runs CursorReportAhead over a table of byte strings, judged by how they begin: a report behind
// another byte is none, one cut short is partial.
TEST(CursorReportAheadTest, TellsAWholeReportFromTheStartOfOneAndFromKeys) {
  struct Case {
    std::string bytes;
    ReportAhead ahead;
    // Counts the report alone: in "\x1b[1;1Rx" it is 6, without the x.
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
  // With 123456 the scan stops after five digits and meets '6' instead of ';', hence kNone.
  for (const Case& c : cases) {
    // No case expects 99, so a 0 must come from the call.
    size_t length = 99;
    EXPECT_EQ(CursorReportAhead(c.bytes, &length), c.ahead) << c.bytes.substr(1);
    EXPECT_EQ(length, c.length) << c.bytes.substr(1);
  }
}

}  // namespace
}  // namespace keltra::platform
