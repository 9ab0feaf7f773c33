#pragma once

#include <string>
#include <string_view>

#include "seams/disk.h"

namespace keltra::platform {

// The disk of this machine. Files it creates are for their owner alone (mode 0600): they
// hold passwords. Existing files keep their mode. A file opened for input or output (the
// capture file) is opened by the scratch rules of platform/safe_open.h, one opened for
// appending (the list file) by the records rules.
Disk& RealDisk();

// Where in the file services a system error was met.
enum class FileStep { kOpenForInput, kOpenForWriting, kRead, kWrite, kClose };

// The failure number for the system error `error` (an errno value) met in `step`.
int FailureForError(int error, FileStep step);

// The answer for the system error `error` met in `step`: its failure number and the system's
// text for it as the reason.
DiskAnswer AnswerForError(int error, FileStep step);

// A program file name as this system spells it: the backslash separates directories.
std::string NativeFileName(std::string_view name);

}  // namespace keltra::platform
