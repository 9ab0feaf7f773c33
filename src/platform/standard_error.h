#pragma once

#include <string_view>

namespace keltra::platform {

// Writes `text` to the standard error at once, unbuffered.
void SayOnStandardError(std::string_view text);

}  // namespace keltra::platform
