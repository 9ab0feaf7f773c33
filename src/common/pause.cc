// SPDX-License-Identifier: MIT

#include "common/pause.h"

#include "seams/break_request.h"

namespace keltra {

void Pause(int count) {
  for (int i = 0; i < count; ++i) CheckForBreak();
}

}  // namespace keltra
