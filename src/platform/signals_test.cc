#include "platform/signals.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// The race the rescue closes: the ending signal came after the last look and before the
// call began, so no signal interrupts the call itself. A read of an empty pipe would wait for
// ever; a byte the watcher writes after 5 seconds ends it otherwise, so that the test fails
// instead of hanging.
TEST(BlockingCallTest, ACallMadeOnceTheRunIsEndingIsCutShort) {
  TakeSignals();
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
}

}  // namespace
}  // namespace keltra::platform
