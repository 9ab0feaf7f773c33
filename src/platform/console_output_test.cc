// SPDX-License-Identifier: MIT

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/console.h"
#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra::platform {
namespace {

// Points an Output at /dev/full, where each write fails with ENOSPC, to check who is told of the
// failure: the run, once, or the caller when the run is already ending. The break state is reset
// before and after each test because it outlives the fixture.
struct FullOutputTest : testing::Test {
  Output out;
  void SetUp() override {
    ResetBreakRequest();
    out.fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out.fd, 0);
  }
  void TearDown() override {
    close(out.fd);
    ResetBreakRequest();
  }
};

TEST_F(FullOutputTest, AFailedWriteIsHandedOverOnceAndWhatFollowsIsDropped) {
  WriteOut(out, "Creating New Password:\r\n");
  EXPECT_NO_THROW(FlushOut(out));
  RunTimeFailure failure = TakeOutputFailure(out);
  EXPECT_EQ(FailureText(failure), "Disk full: standard output: No space left on device");
  EXPECT_EQ(TakeOutputFailure(out).number, 0);
  // The failure has been taken, but `failed` stays set, so this text is dropped and raises no
  // second failure.
  WriteOut(out, "more");
  EXPECT_NO_THROW(FlushOut(out));
  EXPECT_TRUE(out.held.empty());
  EXPECT_EQ(TakeOutputFailure(out).number, 0);
}

TEST_F(FullOutputTest, WhileTheRunEndsTheFailureIsKeptForTheCaller) {
  BeginEnding();
  WriteOut(out, "*Break*");
  EXPECT_NO_THROW(FlushOut(out));
  EXPECT_TRUE(out.failed);
  EXPECT_EQ(out.failure.number, kDiskFull);
  EXPECT_EQ(TakeOutputFailure(out).number, 0);  // nothing for the run to raise
}

}  // namespace
}  // namespace keltra::platform
