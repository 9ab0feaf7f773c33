// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>

namespace keltra {

// Where the run says why it failed, apart from the screen.
struct StandardError {
  virtual ~StandardError() = default;
  // Writes `text` at once. A write standard error cannot take is dropped: it is the last
  // place the run can tell anything, so there is no failure to hand up.
  virtual void Write(std::string_view text) = 0;

  // Writes the line that says why the run failed: "keltra: " and `why`.
  void SayWhy(std::string_view why) { Write("keltra: " + std::string(why) + "\n"); }
};

}  // namespace keltra
