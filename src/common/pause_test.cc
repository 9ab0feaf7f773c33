#include "common/pause.h"

#include <gtest/gtest.h>

namespace keltra {
namespace {

TEST(PauseTest, EveryIterationLooksAtTheBreakRequest) {
  break_requested = false;
  Pause(32000);
  break_requested = true;
  EXPECT_THROW(Pause(1), BreakRequest);
  EXPECT_THROW(CheckForBreak(), BreakRequest);
  Pause(0);  // no iteration, no look
  break_requested = false;
}

}  // namespace
}  // namespace keltra
