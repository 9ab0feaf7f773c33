#include "common/pause.h"

namespace keltra {

std::atomic<bool> break_requested{false};

void Pause(int count) {
  for (int i = 0; i < count; ++i) CheckForBreak();
}

}  // namespace keltra
