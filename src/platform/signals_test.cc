// SPDX-License-Identifier: MIT

#include "platform/signals.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/waits.h"
#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// A child's end wakes the wait for it, also an end that came before the wait began, and
// cuts no other wait short: a wait for nothing but the time runs out.
TEST(ChildEndTest, AnEndWakesTheWaitForItAndNoOther) {
  TakenSignals taken = TakeSignals();
  ASSERT_EQ(taken.wake_pipe_error, 0);
  ASSERT_TRUE(taken.child.endings_wake);
  for (bool before : {true, false}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!before) usleep(20'000);
      _exit(0);
    }
    if (before) {
      siginfo_t info = {};
      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    }
    EXPECT_EQ(WaitForChildEnd(5000, taken.child), WaitEnd::kSignalled)
        << "ended before the wait: " << before;
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  EXPECT_EQ(WaitForInput(-1, 100, WakeFor::kNewSignal), WaitEnd::kTimedOut);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // The other tests run with the system's own handling of a child's end.
  signal(SIGCHLD, SIG_DFL);
  sigset_t child_endings;
  sigemptyset(&child_endings);
  sigaddset(&child_endings, SIGCHLD);
  sigprocmask(SIG_UNBLOCK, &child_endings, nullptr);
}

// The race the rescue closes: the ending signal came after the last look and before the
// call began, so no signal interrupts the call itself. A read of an empty pipe would wait for
// ever; a byte the watcher writes after 5 seconds ends it otherwise, so that the test fails
// instead of hanging.
TEST(BlockingCallTest, ACallMadeOnceTheRunIsEndingIsCutShort) {
  ASSERT_EQ(TakeSignals().wake_pipe_error, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  RequestEndingBySignal(SIGTERM);
  std::mutex lock;
  std::condition_variable done;
  bool read_over = false;
  std::thread watcher([&] {
    std::unique_lock<std::mutex> held(lock);
    if (done.wait_for(held, std::chrono::seconds(5), [&] { return read_over; })) return;
    char byte = 'x';
    ASSERT_EQ(write(ends[1], &byte, 1), 1);
  });
  ssize_t got;
  int error;
  {
    BlockingCall during;
    char byte;
    got = read(ends[0], &byte, 1);
    error = errno;
  }
  {
    std::lock_guard<std::mutex> held(lock);
    read_over = true;
  }
  done.notify_one();
  watcher.join();
  EXPECT_EQ(got, -1) << "the read waited until the watcher wrote";
  EXPECT_EQ(error, EINTR);
  ResetBreakRequest();
  close(ends[0]);
  close(ends[1]);
  // The other tests run with the system's own handling.
  sigset_t taken;
  SignalsTaken(&taken);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&taken, signal_number) == 1) signal(signal_number, SIG_DFL);
  }
  sigset_t child_endings;
  sigemptyset(&child_endings);
  sigaddset(&child_endings, SIGCHLD);
  sigprocmask(SIG_UNBLOCK, &child_endings, nullptr);
}

}  // namespace
}  // namespace keltra::platform
