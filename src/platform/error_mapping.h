// SPDX-License-Identifier: MIT

#pragma once

#include <string>

namespace keltra::platform {

// The system's errors (errno values) as this system's failure numbers, for every descriptor
// the platform reads, writes or opens: files, the terminal, standard output.

// Where in the file services a system error was met.
enum class FileStep { kOpenForInput, kOpenForWriting, kRead, kWrite, kClose };

// The failure number for the system error `error` (an errno value) met in `step`.
int FailureForError(int error, FileStep step);

// A fault the file services met, before the disk names the file it was met on (FileFailure):
// failure 0 when there is none; else the failure number and the system's reason, or with
// `refused`, what the file is that was refused ("is a symbolic link").
struct FileFault {
  int failure = 0;
  std::string reason;
  bool refused = false;
};

// The fault for the system error `error` met in `step`: its failure number and the system's
// text for it as the reason.
FileFault FaultForError(int error, FileStep step);

// The error a sync (fdatasync, fsync) that answered `error` is to be told as, or 0 when the
// system says the call does not apply to the file (EINVAL: a file that by its nature cannot
// be synced). Every other error, EROFS included, means the data may not be on the disk.
int SyncError(int error);

}  // namespace keltra::platform
