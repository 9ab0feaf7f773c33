/*
 * Checks the choices made before a child command is started, and what a failed start is told as.
 * The tests only pass values in and compare the results.
 */
#include "platform/command_interpreter.h"

#include <errno.h>
#include <gtest/gtest.h>

#include "seams/failure.h"

namespace keltra::platform {
namespace {

TEST(CommandInterpreterTest, ComspecNamesTheInterpreterElseTheShell) {
  EXPECT_EQ(InterpreterProgram(nullptr), "/bin/sh");
  EXPECT_EQ(InterpreterProgram(""), "/bin/sh");
  EXPECT_EQ(InterpreterProgram("/bin/dash"), "/bin/dash");
}

TEST(CommandInterpreterTest, TheProgramDirectoryComesLastOnTheChildsPath) {
  EXPECT_EQ(ChildSearchPath("/usr/bin:/bin", "/opt/keltra"), "/usr/bin:/bin:/opt/keltra");
  // An empty entry in a search path means the current directory, so an empty side must leave no
  // stray colon.
  EXPECT_EQ(ChildSearchPath("", "/opt/keltra"), "/opt/keltra");
  EXPECT_EQ(ChildSearchPath("/bin", ""), "/bin");
  // The default path differs between systems, so only its ending and a "/bin" in it are checked.
  std::string unset = ChildSearchPath(nullptr, "/opt/keltra");
  EXPECT_TRUE(unset.ends_with(":/opt/keltra")) << unset;
  EXPECT_NE(unset.find("/bin"), std::string::npos) << "the system's default path";
}

TEST(CommandInterpreterTest, StartErrorsMapToOutOfMemoryOrIllegalFunctionCall) {
  EXPECT_EQ(FailureForStartError(ENOMEM), kOutOfMemory);
  EXPECT_EQ(FailureForStartError(EAGAIN), kOutOfMemory);
  EXPECT_EQ(FailureForStartError(ENOENT), kIllegalFunctionCall);
  EXPECT_EQ(FailureForStartError(EACCES), kIllegalFunctionCall);
}

}  // namespace
}  // namespace keltra::platform
