#include "platform/posix_command_interpreter.h"

#include <errno.h>
#include <gtest/gtest.h>

#include "seams/failure.h"

namespace keltra::platform {
namespace {

TEST(CommandInterpreterTest, StartErrorsMapToOutOfMemoryOrIllegalFunctionCall) {
  EXPECT_EQ(FailureForStartError(ENOMEM), kOutOfMemory);
  EXPECT_EQ(FailureForStartError(EAGAIN), kOutOfMemory);
  EXPECT_EQ(FailureForStartError(ENOENT), kIllegalFunctionCall);
  EXPECT_EQ(FailureForStartError(EACCES), kIllegalFunctionCall);
}

}  // namespace
}  // namespace keltra::platform
