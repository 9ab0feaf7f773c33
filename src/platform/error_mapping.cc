// SPDX-License-Identifier: MIT

#include "platform/error_mapping.h"

#include <errno.h>

#include <cstring>

#include "seams/failure.h"

namespace keltra::platform {

int FailureForError(int error, FileStep step) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOENT:
      return step == FileStep::kOpenForInput ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EISDIR:
      return step == FileStep::kRead || step == FileStep::kWrite ? kDeviceIoError
                                                                 : kPathFileAccessError;
    case EACCES:
    case EPERM:
    case ELOOP:
      return kPathFileAccessError;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return kPermissionDenied;
    case ENOMEM:
      return kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ETIMEDOUT:
      return kDeviceTimeout;
    default:
      return kDeviceIoError;
  }
}

// EINVAL is the answer for a file system with no sync of its own, or a directory on one
// that does not sync directories. EROFS is not let through: a file system that became
// read-only on an error of its own after the write has not kept it.
int SyncError(int error) {
  return error == EINVAL ? 0 : error;
}

FileFault FaultForError(int error, FileStep step) {
  return FileFault{FailureForError(error, step), std::strerror(error)};
}

}  // namespace keltra::platform
