// SPDX-License-Identifier: MIT

#include "platform/memory_reserve.h"

#include <gtest/gtest.h>

#include <new>

namespace keltra::platform {
namespace {

// The handler operator new calls once the memory is exhausted, reached with the reserves in
// place: each time it gives one back before it throws, so that the failure's exception and
// report find room.
TEST(MemoryReserveTest, ExhaustedMemoryGivesAReserveBackAndThrowsBadAlloc) {
  ASSERT_TRUE(KeepMemoryInReserve());
  std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(ReservesKept(), 2);
  for (int kept : {1, 0, 0}) {
    EXPECT_THROW(handler(), std::bad_alloc);
    EXPECT_EQ(ReservesKept(), kept);
  }
  std::set_new_handler(nullptr);
}

}  // namespace
}  // namespace keltra::platform
