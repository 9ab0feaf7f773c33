#include "platform/terminal_display.h"

#include <gtest/gtest.h>

#include <string>

namespace keltra::platform {
namespace {

TEST(ShownBytesTest, OneColumnForEveryByte) {
  EXPECT_EQ(ShownBytes(std::string("a\tb\x1b[2J\x7f\0c\xc3\xa9", 12)), "a b [2J  c??");
}

}  // namespace
}  // namespace keltra::platform
