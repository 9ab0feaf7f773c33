// SPDX-License-Identifier: MIT

#include "platform/posix_command_interpreter.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/capabilities_for_test.h"
#include "seams/break_request.h"
#include "seams/failure.h"
#include "test.h"

namespace keltra::platform {
namespace {

// Checks how interpreter starts and endings reach the run, first by mapping error numbers and then
// by running a real shell. The fixture enters a directory of its own, puts three signals at their
// default handling and remembers COMSPEC, and its teardown undoes this. The table test builds a
// new interpreter for each case, lets it write into a capture file, and compares failure, exit
// code, break request and output. The break request outlives an interpreter, so it is reset
// between cases.
TEST(CommandInterpreterTest, StartErrorsMapToOutOfMemoryOrIllegalFunctionCall) {
  EXPECT_EQ(FailureForStartError(ENOMEM), kOutOfMemory);
  EXPECT_EQ(FailureForStartError(EAGAIN), kOutOfMemory);
  EXPECT_EQ(FailureForStartError(ENOENT), kIllegalFunctionCall);
  EXPECT_EQ(FailureForStartError(EACCES), kIllegalFunctionCall);
}

// The real interpreter started on /bin/sh in the test's own directory, with the signals it
// answers in the system's own handling and COMSPEC as each case sets it; everything is put
// back afterwards.
struct RealInterpreterTest : TemporaryDirectoryTest {
  // A signal ignored here would stay ignored in the shell, whose `kill -INT $$` would then not end
  // it; with SIGCHLD ignored, the system would keep no exit status to wait for.
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGCHLD};
  struct sigaction found[std::size(kSignals)] = {};
  std::filesystem::path was_in;
  std::string comspec;
  // Tells an unset COMSPEC from one set to an empty string, since teardown removes the first and
  // restores the second.
  bool had_comspec = false;

  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    // A fatal assertion in the base only leaves the base's own SetUp, so it is looked for here;
    // `was_in` then stays empty and teardown changes no directory.
    if (HasFatalFailure()) return;
    was_in = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    if (const char* value = getenv("COMSPEC")) {
      comspec = value;
      had_comspec = true;
    }
    struct sigaction handling = {};
    handling.sa_handler = SIG_DFL;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &handling, &found[i]);
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &found[i], nullptr);
    if (had_comspec) {
      setenv("COMSPEC", comspec.c_str(), 1);
    } else {
      unsetenv("COMSPEC");
    }
    ResetBreakRequest();
    if (!was_in.empty()) std::filesystem::current_path(was_in);
    TemporaryDirectoryTest::TearDown();
  }

  static std::string Contents(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};

// A background job left running: it ignores SIGTERM once the interpreter ends, and would
// finish, writing "finished", two minutes later.
constexpr const char* kJobLeftRunning =
    "(trap '' TERM; : >ready; sleep 120; echo late >finished) & echo $! >job;"
    " until [ -e ready ]; do sleep 0.01; done";

TEST_F(RealInterpreterTest, EachEndingOfTheInterpreterIsSeenAsTheRunSeesIt) {
  std::string missing_shell = Path("no-such-shell");
  struct Case {
    const char* what;
    std::string comspec;
    const char* command_line;
    int returned;
    // An ending by signal counts as 128 plus its number: SIGINT (2) gives 130, SIGTERM (15) gives
    // 143. 127 comes both from a command the shell cannot find and from a missing shell; only
    // `returned` and the detail tell these apart.
    int exit_code;
    std::string why_not_started;
    bool break_requested;
    const char* captured;
    bool leaves_a_job;  // which must be ended (killed after the grace) before Run returns
  } cases[] = {
      {"its output captured", "/bin/sh", "echo captured", 0, 0, "", false, "captured\n", false},
      {"the program not found", "/bin/sh", "keltra-no-such-program", 0, 127, "", false, "", false},
      {"the interpreter missing", missing_shell, "echo never", kIllegalFunctionCall, 127,
       "cannot run '" + missing_shell + "': No such file or directory", false, "", false},
      {"a job left running", "/bin/sh", kJobLeftRunning, 0, 0, "", false, "", true},
      {"ended by SIGINT", "/bin/sh", "kill -INT $$; echo on", 0, 130, "", true, "", false},
      {"ended by SIGTERM", "/bin/sh", "kill -TERM $$; echo on", 0, 143, "", false, "", false},
  };
  // A case resting on what this machine does not give (under an emulator such as qemu-user)
  // is left out, and said.
  const bool start_failures_come_back = CloneSharesMemory();
  const bool leftovers_are_reaped = SubreaperIsTaken();
  std::string left_out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((!c.why_not_started.empty() && !start_failures_come_back) ||
        (c.leaves_a_job && !leftovers_are_reaped)) {
      left_out += std::string(left_out.empty() ? "" : ", ") + c.what;
      continue;
    }
    // Set before Run, because an interpreter reads COMSPEC at its first Run and keeps it; hence
    // also a new interpreter for each case.
    setenv("COMSPEC", c.comspec.c_str(), 1);
    // O_TRUNC drops what the case before captured.
    int capture = open("PWTemp.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(capture, 0) << std::strerror(errno);
    std::unique_ptr<CommandInterpreter> interpreter = NewCommandInterpreter(ChildSignals{});
    RunTimeFailure not_started = interpreter->Run(c.command_line, capture);
    close(capture);
    EXPECT_EQ(not_started.number, c.returned);
    EXPECT_EQ(interpreter->exit_code, c.exit_code);
    EXPECT_EQ(not_started.detail, c.why_not_started);
    EXPECT_EQ(BreakIsPending(), c.break_requested);
    EXPECT_EQ(Contents("PWTemp.txt"), c.captured);
    if (c.leaves_a_job) {
      pid_t job = static_cast<pid_t>(std::atol(Contents("job").c_str()));
      // An absent or empty job file gives 0, and kill(0, 0) would ask about this test's own
      // process group.
      ASSERT_GT(job, 0);
      // Signal 0 only asks whether the process exists. An ended but unreaped job would still be
      // found, so this also proves the reaping.
      EXPECT_EQ(kill(job, 0), -1) << "the job " << job << " is still there";
      EXPECT_EQ(errno, ESRCH);
      EXPECT_FALSE(std::filesystem::exists("finished")) << "the job was waited for, not ended";
    }
    // Otherwise the SIGINT case's request would still be pending in the SIGTERM case, which
    // expects none.
    ResetBreakRequest();
  }
  if (!left_out.empty()) {
    GTEST_SKIP() << "left out: " << left_out
                 << " (no shared memory for the child, or no reaper of leftovers, here)";
  }
}

}  // namespace
}  // namespace keltra::platform
