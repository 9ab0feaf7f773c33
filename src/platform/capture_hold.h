// SPDX-License-Identifier: MIT

#pragma once

#include <string>

#include "platform/error_mapping.h"

namespace keltra::platform {

// The run's capture file, held for as long as the program runs: `lock_fd` holds its lock,
// `capture_fd` is a second opening, without the lock, that the generator writes into and
// keltra reads back, so that a generator left running after keltra was killed never holds
// the lock.
struct HeldCapture {
  int lock_fd = -1;
  int capture_fd = -1;
  bool made_anew = true;  // false: the file found is used (no new one could take its place)
};

// Makes this run the one that holds the capture file at `path`, whatever the directory's
// mode. The file found there (or made) is locked, and then looked at again by its name, since
// a run that held it before may have put a fresh one in its place meanwhile. Once its lock is
// held, a file made anew takes its place where the directory allows it, so that a writer left
// behind by an earlier run writes into a file no longer in the directory. *held is false when
// another run holds it; answers the fault when no lock can be had.
FileFault HoldCaptureFile(const std::string& path, bool* held, HeldCapture* capture);

}  // namespace keltra::platform
