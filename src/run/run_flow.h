// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/program.h"

namespace keltra {

// The failure trap: armed once the run has started, busy while a trapped failure ends it.
enum class TrapState { kNotArmed, kArmed, kBusy };

// The stages the run passes through once, in order.
enum class RunStage { kStartUp = 1, kQuestion = 2, kEntryLoop = 3, kEnd = 4 };

// The run's own state, kept for the whole run.
struct RunState {
  // The PascalCase fields are the system's own names, kept as it names them.
  int16_t EntryCount = 0;
  float EntryNumber = 0;
  float EntryLimit = 0;
  TrapState trap = TrapState::kNotArmed;
  RunStage stage = RunStage::kStartUp;
};

// The banner, a line each: the name, the title, the owner's notice and two empty lines.
std::vector<std::string> BannerLines();

// The count as the entry loop takes it: at least 1, at most 999.
int16_t ClampEntryCount(int16_t count);

// The run from start-up to the completion lines: banner, count question, one captured and
// recorded password per entry. Arms the failure trap in `state`, but handles nothing itself:
// run-time failures and the break request are raised to the caller.
void RunFromStartToEnd(Program& program, RunState& state);

}  // namespace keltra
