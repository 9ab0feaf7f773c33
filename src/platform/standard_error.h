#pragma once

#include "seams/standard_error.h"

namespace keltra::platform {

// The standard error of this process, written at once, unbuffered.
StandardError& RealStandardError();

}  // namespace keltra::platform
