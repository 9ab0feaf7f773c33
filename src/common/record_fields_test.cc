// SPDX-License-Identifier: MIT

#include "common/record_fields.h"

#include <gtest/gtest.h>

namespace keltra {
namespace {

// The fields are quoted and never escaped, and a record is one line: the first byte that
// would break it names the reason.
TEST(WhyRecordCannotHoldTest, NamesTheFirstByteARecordCannotHold) {
  struct Case {
    std::string_view password;
    std::string_view why;
  } cases[] = {
      {"abc", ""},
      {"a b  ", ""},
      {"caf\xc3\xa9", ""},
      {"", ""},
      {"a\"b", "the password holds a double quote"},
      {"a\x1b", "the password holds control character 27"},
      {"a\r\n", "the password holds control character 13"},
      {std::string_view("a\0", 2), "the password holds control character 0"},
      {"\x7f", "the password holds control character 127"},
      {"\"\x1f", "the password holds a double quote"},
      {"\x1f\"", "the password holds control character 31"},
      // UTF-8's control characters (C1) too; the same bytes inside other characters are not.
      {"a\xc2\x9b", "the password holds control character 155"},
      {"\xc2\x80", "the password holds control character 128"},
      {"\xc2\xa0\xc4\x9b\xc2", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WhyRecordCannotHold(c.password), c.why) << testing::PrintToString(c.password);
  }
}

}  // namespace
}  // namespace keltra
