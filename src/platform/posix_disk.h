// SPDX-License-Identifier: MIT

#pragma once

#include <time.h>

#include <cstdint>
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

// A file's time of change as FileIdentity keeps it, in nanoseconds, computed in 64 bits on
// every machine: the seconds alone pass the range of a 32-bit count in 2038.
int64_t ChangedAt(const timespec& time);

// A program file name as this system spells it: the backslash separates directories.
std::string NativeFileName(std::string_view name);

}  // namespace keltra::platform
