// SPDX-License-Identifier: MIT

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "seams/disk.h"

namespace keltra::platform {

// A disk of this machine, carried out over POSIX files (a PosixDisk); the run makes one. Files it
// creates are for their owner alone (mode 0600): they hold passwords. Existing files keep their
// mode. A file opened for input or output (the capture file) is opened by the scratch rules of
// platform/safe_open.h, one opened for appending (the list file) by the records rules.
std::unique_ptr<Disk> NewRealDisk();

// A program file name as this system spells it: the backslash separates directories.
std::string NativeFileName(std::string_view name);

}  // namespace keltra::platform
