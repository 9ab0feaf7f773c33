#include "common/pause.h"

namespace keltra {

std::atomic<bool> break_requested{false};

void Pause(int count) {
  for (int i = 0; i < count; ++i) {
    if (break_requested.load(std::memory_order_relaxed))
      return;
  }
}

}  // namespace keltra
