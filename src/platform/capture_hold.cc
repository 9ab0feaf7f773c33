// SPDX-License-Identifier: MIT

#include "platform/capture_hold.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_lock.h"
#include "platform/safe_open.h"
#include "seams/failure.h"

namespace keltra::platform {
namespace {

// How often the file is looked for again when a run before replaced it meanwhile.
constexpr int kMostTriesToHold = 8;

// Takes the lock of the open file `fd`: *held false when another run holds it; the fault
// when none can be had.
FileFault LockOrRefuse(int fd, bool* held) {
  int error = 0;
  LockAnswer answer = TryLock(fd, &error);
  *held = answer != LockAnswer::kHeldByAnother;
  if (answer == LockAnswer::kNotKept) {
    return FileFault{kPermissionDenied, "cannot be locked: the file system keeps no locks", true};
  }
  return answer == LockAnswer::kFailed ? FaultForError(error, FileStep::kOpenForWriting)
                                       : FileFault{};
}

// True when `path` names the very file `opened` reaches.
bool StandsAt(const std::string& path, const OpenedFile& opened) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && info.st_dev == opened.device &&
         info.st_ino == opened.inode;
}

// With the lock of the file at `path` (open as `found`) held: a file made anew takes its
// place for this run. Where no new name can be made (a directory the user may not write),
// the file found is used as it is. *again is set when the file at `path` was replaced or
// lost its name meanwhile, so that the file there is to be looked at anew.
FileFault TakeFreshFile(const std::string& path, const OpenedFile& found, bool* held, bool* again,
                        HeldCapture* capture) {
  OpenedFile lock = found;
  bool made_anew = unlink(path.c_str()) == 0;
  if (made_anew) {
    OpenedFile fresh = CreateScratchFile(path);
    if (fresh.fd < 0) {
      close(found.fd);
      // Made by another run (or someone else) in the moment between, or the one made here
      // removed by another run before it was looked at: the file there now is looked at anew.
      *again = fresh.error == EEXIST || fresh.gone;
      return fresh.fault;
    }
    FileFault fault = LockOrRefuse(fresh.fd, held);
    close(found.fd);
    if (fault.failure != 0 || !*held) {
      close(fresh.fd);
      return fault;
    }
    lock = fresh;
  }
  OpenedFile opening = OpenScratchFile(path, O_RDWR, false);
  if (opening.fd >= 0 && (opening.device != lock.device || opening.inode != lock.inode)) {
    // Replaced in the moment between, by someone else: no run replaces a file whose lock
    // another run holds.
    close(opening.fd);
    close(lock.fd);
    *again = true;
    return {};
  }
  if (opening.fd < 0) {
    close(lock.fd);
    *again = opening.error == ENOENT || opening.gone;
    return opening.fault;
  }
  *capture = HeldCapture{lock.fd, opening.fd, made_anew};
  return {};
}

// One try of HoldCaptureFile; *again as for TakeFreshFile.
FileFault TryToHold(const std::string& path, bool* held, bool* again, HeldCapture* capture) {
  OpenedFile found = OpenScratchFile(path, O_RDWR, true);
  if (found.fd < 0) {
    *again = found.gone;
    return found.fault;
  }
  FileFault fault = LockOrRefuse(found.fd, held);
  if (fault.failure != 0 || !*held) {
    close(found.fd);
    return fault;
  }
  if (!StandsAt(path, found)) {
    close(found.fd);
    *again = true;
    return {};
  }
  return TakeFreshFile(path, found, held, again, capture);
}

}  // namespace

FileFault HoldCaptureFile(const std::string& path, bool* held, HeldCapture* capture) {
  for (int tries = 0;; ++tries) {
    bool again = false;
    FileFault fault = TryToHold(path, held, &again, capture);
    if (!again) return fault;
    // Replaced meanwhile, by a run before this one, or by someone else over and over.
    if (tries == kMostTriesToHold) {
      return FileFault{kPathFileAccessError, "keeps being replaced while it is opened", true};
    }
  }
}

}  // namespace keltra::platform
