#pragma once

#include <string_view>

namespace keltra {

// Where the run says why it failed, apart from the screen.
struct StandardError {
  virtual ~StandardError() = default;
  // Writes `text` at once.
  virtual void Write(std::string_view text) = 0;
};

}  // namespace keltra
