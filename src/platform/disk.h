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

// The error a sync (fdatasync, fsync) that answered `error` is to be told as, or 0 when the
// system says the call does not apply to the file (EINVAL: a file that by its nature cannot
// be synced). Every other error, EROFS included, means the data may not be on the disk.
int SyncError(int error);

// A program file name as this system spells it: the backslash separates directories.
std::string NativeFileName(std::string_view name);

}  // namespace keltra::platform
