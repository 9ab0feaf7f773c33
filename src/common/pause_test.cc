// SPDX-License-Identifier: MIT

#include "common/pause.h"

#include <gtest/gtest.h>

#include "seams/break_request.h"

namespace keltra {
namespace {

TEST(PauseTest, EveryIterationLooksAtTheBreakRequest) {
  ResetBreakRequest();
  Pause(32000);
  RequestBreak();
  EXPECT_THROW(Pause(1), BreakRequest);
  Pause(0);  // no iteration, no look
  BeginEnding();
  Pause(1);  // an ending run is not interrupted again
  ResetBreakRequest();
}

}  // namespace
}  // namespace keltra
