// SPDX-License-Identifier: MIT

#include "platform/posix_standard_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/write_all.h"

namespace keltra::platform {
namespace {

// Standard error and standard output are one terminal.
bool ErrorsShowOnTheScreen() {
  struct stat error = {};
  struct stat output = {};
  // st_rdev names the terminal device itself, so descriptors opened separately on one terminal
  // still match.
  return isatty(2) == 1 && isatty(1) == 1 && fstat(2, &error) == 0 && fstat(1, &output) == 0 &&
         error.st_rdev == output.st_rdev;
}

}  // namespace

void PosixStandardError::Write(std::string_view text) {
  // The first test must stay first: calling an empty std::function throws. The system is asked
  // about the terminals only when the cursor stands mid-line.
  if (cursor_at_line_start && !cursor_at_line_start() && ErrorsShowOnTheScreen()) {
    WriteAllWaking(2, LineEndOn(2));
  }
  WriteAllWaking(2, text);
}

}  // namespace keltra::platform
