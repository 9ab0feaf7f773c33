/*
 * Carries out the Disk interface with POSIX calls on file descriptors. Open turns the program's
 * file name into a native path, picks the opening rules by mode and hands out a descriptor, which
 * the other file methods take until Close. Reads and writes name their own offset. A system error
 * is turned by AnswerForError into a failure number with the system's text, while an empty answer
 * means success.
 */
#include "platform/disk.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/safe_open.h"
#include "platform/write_all.h"
#include "seams/failure.h"

namespace keltra::platform {
namespace {

struct PosixDisk : Disk {
  DiskAnswer Open(std::string_view name, FileMode mode, int* handle) override {
    std::string path = NativeFileName(name);
    OpenedFile opened;
    switch (mode) {
      case FileMode::kInput:
        opened = OpenScratchFile(path, O_RDONLY, false);
        break;
      case FileMode::kOutput:
        opened = OpenScratchFile(path, O_WRONLY, true);
        // Emptied only now that it is known to be a file of this user's.
        if (opened.fd >= 0) {
          DiskAnswer emptied = Truncate(opened.fd, 0);
          if (emptied.failure != 0) {
            // The caller gets no handle when Open fails, so the descriptor has to be closed here
            // or it would stay open.
            close(opened.fd);
            return emptied;
          }
        }
        break;
      case FileMode::kAppend:
        opened = OpenRecordsFile(path);
        break;
    }
    if (opened.fd < 0) return opened.answer;
    *handle = opened.fd;
    return {};
  }

  DiskAnswer ReadAt(int handle, int64_t offset, size_t most, std::string* bytes) override {
    // The buffer is sized for the whole request first, then cut to what arrived. Asking for 8
    // bytes at offset 6 of a 10-byte file reads 4, then meets the end, and leaves 4 bytes with a
    // successful answer; a short result is therefore not a failure.
    bytes->resize(most);
    size_t done = 0;
    while (done < most) {
      ssize_t got =
          pread(handle, bytes->data() + done, most - done, offset + static_cast<int64_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // A fault after some bytes were read gives none of them back, so a caller never sees part
        // of a failed read.
        bytes->clear();
        return AnswerForError(errno, FileStep::kRead);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    bytes->resize(done);
    return {};
  }

  DiskAnswer Size(int handle, int64_t* size) override {
    struct stat info;
    if (fstat(handle, &info) != 0) return AnswerForError(errno, FileStep::kRead);
    *size = info.st_size;
    return {};
  }

  DiskAnswer WriteAt(int handle, int64_t offset, std::string_view bytes) override {
    int error = WriteAllAt(handle, offset, bytes);
    return error == 0 ? DiskAnswer{} : AnswerForError(error, FileStep::kWrite);
  }

  DiskAnswer Truncate(int handle, int64_t size) override {
    while (ftruncate(handle, size) != 0) {
      if (errno != EINTR) return AnswerForError(errno, FileStep::kWrite);
    }
    return {};
  }

  DiskAnswer Close(int handle) override {
    // The descriptor is gone after close() even when it reports an error, so it is not retried.
    if (close(handle) != 0 && errno != EINTR) return AnswerForError(errno, FileStep::kClose);
    return {};
  }

  DiskAnswer TryLock(int handle, bool* locked) override {
    int error = 0;
    // The qualifier reaches the free function, which this method's own name hides. A lock held by
    // someone else is not a failure: the answer is empty and `*locked` is false.
    LockAnswer answer = platform::TryLock(handle, &error);
    *locked = answer == LockAnswer::kTaken;
    return answer == LockAnswer::kFailed ? AnswerForError(error, FileStep::kOpenForWriting)
                                         : DiskAnswer{};
  }

  // Without the qualifier this would call itself without end.
  void WaitAMoment() override { platform::WaitAMoment(); }

  DiskAnswer HoldCurrentDirectory(bool* held) override {
    *held = true;
    // The lock is taken once; later calls find the descriptor and answer at once that it is held.
    if (directory_held >= 0) return {};
    int error = 0;
    LockAnswer answer = LockDirectory(".", &directory_held, &error);
    *held = answer != LockAnswer::kHeldByAnother;
    // Only a lock held by another makes `*held` false. It is still true when locking failed, so
    // the answer has to be looked at first.
    return answer == LockAnswer::kFailed ? AnswerForError(error, FileStep::kOpenForInput)
                                         : DiskAnswer{};
  }

  // The current directory, open for as long as the program runs, holding its lock.
  int directory_held = -1;
};

}  // namespace

Disk& RealDisk() {
  // One instance serves the whole program, so the directory lock it keeps is shared by all
  // callers.
  static PosixDisk disk;
  return disk;
}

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
      // Opening for input misses the file itself; any other step reports a missing path.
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

DiskAnswer AnswerForError(int error, FileStep step) {
  return DiskAnswer{FailureForError(error, step), std::strerror(error)};
}

std::string NativeFileName(std::string_view name) {
  std::string native(name);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

}  // namespace keltra::platform
