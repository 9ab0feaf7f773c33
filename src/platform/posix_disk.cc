#include "platform/posix_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/error_mapping.h"
#include "platform/file_lock.h"
#include "platform/safe_open.h"
#include "platform/write_all.h"
#include "seams/failure.h"

namespace keltra::platform {
namespace {

// Cuts the file to `size` bytes; returns 0 or the errno.
int CutTo(int fd, int64_t size) {
  while (ftruncate(fd, size) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The directory part of `path` ("." for "./PWord.dbf").
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts the file's data on the disk (with `data_only`, not the times it was changed at);
// returns 0 or the errno, as SyncError tells it.
int ToDisk(int fd, bool data_only) {
  while ((data_only ? fdatasync(fd) : fsync(fd)) != 0) {
    if (errno == EINTR) continue;
    return SyncError(errno);
  }
  return 0;
}

// Writes all of `bytes` at the end of the file, wherever that is when each piece goes in
// (RWF_APPEND, or where the system lacks it, the end looked for just before); returns 0 or
// the errno.
int AppendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    iovec piece = {const_cast<char*>(bytes.data()), bytes.size()};
    ssize_t put = pwritev2(fd, &piece, 1, -1, RWF_APPEND);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)) {
      off_t end = lseek(fd, 0, SEEK_END);
      return end < 0 ? errno : WriteAllAt(fd, end, bytes);
    }
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return 0;
}

// The directory `path`, open for syncing its entries later, or -1.
int OpenDirectory(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

struct PosixDisk : Disk {
  DiskAnswer Open(std::string_view name, FileMode mode, int* handle) override {
    std::string path = NativeFileName(name);
    if (capture_fd >= 0 && path == held_path && mode != FileMode::kAppend) {
      // The run's own capture file, open since the run began: emptied, and written from its
      // start, as a file opened anew for output would be.
      if (int error = mode == FileMode::kOutput ? CutTo(capture_fd, 0) : 0; error != 0) {
        return AnswerForError(error, FileStep::kWrite);
      }
      if (lseek(capture_fd, 0, SEEK_SET) < 0) return AnswerForError(errno, FileStep::kWrite);
      *handle = capture_fd;
      return {};
    }
    OpenedFile opened;
    switch (mode) {
      case FileMode::kInput:
        opened = OpenScratchFile(path, O_RDONLY, false);
        break;
      case FileMode::kOutput:
        opened = OpenScratchFile(path, O_RDWR, true);
        // Emptied only now that it is known to be a file of this user's.
        if (int error = opened.fd < 0 ? 0 : CutTo(opened.fd, 0); error != 0) {
          close(opened.fd);
          return AnswerForError(error, FileStep::kWrite);
        }
        break;
      case FileMode::kAppend:
        opened = OpenRecordsFile(path);
        break;
    }
    if (opened.fd < 0) return opened.answer;
    if (opened.created) created_in[opened.fd] = OpenDirectory(DirectoryOf(path));
    reached[opened.fd] = FileReached{opened.device, opened.inode};
    *handle = opened.fd;
    return {};
  }

  DiskAnswer ReadAt(int handle, int64_t offset, size_t most, std::string* bytes) override {
    bytes->resize(most);
    size_t done = 0;
    while (done < most) {
      ssize_t got =
          pread(handle, bytes->data() + done, most - done, offset + static_cast<int64_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        bytes->clear();
        return AnswerForError(errno, FileStep::kRead);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    bytes->resize(done);
    return {};
  }

  DiskAnswer Identify(int handle, FileIdentity* identity) override {
    struct stat info;
    if (fstat(handle, &info) != 0) return AnswerForError(errno, FileStep::kRead);
    *identity =
        FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     info.st_size, info.st_ctim.tv_sec * 1'000'000'000 + info.st_ctim.tv_nsec};
    return {};
  }

  DiskAnswer WriteAt(int handle, int64_t offset, std::string_view bytes) override {
    written.insert(handle);
    int error = WriteAllAt(handle, offset, bytes);
    return error == 0 ? DiskAnswer{} : AnswerForError(error, FileStep::kWrite);
  }

  DiskAnswer WriteAtEnd(int handle, std::string_view bytes) override {
    written.insert(handle);
    int error = AppendAll(handle, bytes);
    return error == 0 ? DiskAnswer{} : AnswerForError(error, FileStep::kWrite);
  }

  DiskAnswer Truncate(int handle, int64_t size) override {
    written.insert(handle);
    int error = CutTo(handle, size);
    return error == 0 ? DiskAnswer{} : AnswerForError(error, FileStep::kWrite);
  }

  DiskAnswer Close(int handle) override {
    if (handle == capture_fd) return {};  // kept for the whole run
    int directory = created_in.count(handle) ? created_in[handle] : -1;
    created_in.erase(handle);
    if (written.erase(handle) != 0) {
      KeepUntilSynced(handle, directory);
      return {};
    }
    if (directory >= 0) close(directory);
    reached.erase(handle);
    // The descriptor is gone after close() even when it reports an error, so it is not retried.
    if (close(handle) != 0 && errno != EINTR) return AnswerForError(errno, FileStep::kClose);
    return {};
  }

  DiskAnswer SyncWritten() override {
    DiskAnswer first;
    for (const WrittenFile& file : unsynced) {
      int error = ToDisk(file.fd, true);
      if (file.created_in >= 0) {
        if (error == 0) error = ToDisk(file.created_in, false);
        close(file.created_in);
      }
      if (close(file.fd) != 0 && errno != EINTR && error == 0) error = errno;
      if (error != 0 && first.failure == 0) first = AnswerForError(error, FileStep::kClose);
    }
    unsynced.clear();
    return first;
  }

  DiskAnswer TryLock(int handle, bool* locked) override {
    int error = 0;
    LockAnswer answer = platform::TryLock(handle, &error);
    // On a file system that keeps no locks, the list file is used without one.
    *locked = answer == LockAnswer::kTaken || answer == LockAnswer::kNotKept;
    return answer == LockAnswer::kFailed ? AnswerForError(error, FileStep::kOpenForWriting)
                                         : DiskAnswer{};
  }

  void WaitAMoment() override { platform::WaitAMoment(); }

  DiskAnswer HoldCurrentDirectory(std::string_view held_file, bool* held) override {
    *held = true;
    if (capture_fd >= 0) return {};
    std::string path = NativeFileName(held_file);
    // Whatever the directory's mode, the one object every run locks is the file at `path`:
    // found (or made), locked, and then looked at again by its name, since a run that held it
    // before may have put a fresh one in its place meanwhile.
    for (int tries = 0;; ++tries) {
      bool again = false;
      DiskAnswer answer = TryToHold(path, held, &again);
      if (!again) return answer;
      // Replaced meanwhile, by a run before this one, or by someone else over and over.
      if (tries == kMostTriesToHold) {
        return DiskAnswer{kPathFileAccessError, "keeps being replaced while it is opened", true};
      }
    }
  }

  // One try of HoldCurrentDirectory: *again is set when the file at `path` was replaced or
  // lost its name meanwhile, so that the file there is to be looked at anew.
  DiskAnswer TryToHold(const std::string& path, bool* held, bool* again) {
    OpenedFile found = OpenScratchFile(path, O_RDWR, true);
    if (found.fd < 0) {
      *again = found.gone;
      return found.answer;
    }
    DiskAnswer answer = LockOrRefuse(found.fd, held);
    if (answer.failure != 0 || !*held) {
      close(found.fd);
      return answer;
    }
    if (!StandsAt(path, found)) {
      close(found.fd);
      *again = true;
      return {};
    }
    return TakeFreshFile(path, found, held, again);
  }

  // With the lock of the file at `path` (open as `found`) held: a file made anew takes its
  // place for this run, so that a writer left behind by an earlier run (one killed before it
  // could end its generator) writes into a file no longer in the directory. Where no new
  // name can be made (a directory the user may not write), the file found is used as it is.
  // *again as for TryToHold.
  DiskAnswer TakeFreshFile(const std::string& path, const OpenedFile& found, bool* held,
                           bool* again) {
    OpenedFile lock = found;
    if (unlink(path.c_str()) == 0) {
      OpenedFile fresh = CreateScratchFile(path);
      if (fresh.fd < 0) {
        close(found.fd);
        // Made by another run (or someone else) in the moment between: its lock tells.
        *again = fresh.error == EEXIST;
        return fresh.answer;
      }
      DiskAnswer answer = LockOrRefuse(fresh.fd, held);
      close(found.fd);
      if (answer.failure != 0 || !*held) {
        close(fresh.fd);
        return answer;
      }
      lock = fresh;
    }
    // The capture is a second opening of the same file, without the lock, for the generator
    // to write into: a generator left running after keltra was killed never holds the lock.
    OpenedFile capture = OpenScratchFile(path, O_RDWR, false);
    if (capture.fd >= 0 && (capture.device != lock.device || capture.inode != lock.inode)) {
      // Replaced in the moment between, by someone else: no run replaces a file whose lock
      // another run holds.
      close(capture.fd);
      close(lock.fd);
      *again = true;
      return {};
    }
    if (capture.fd < 0) {
      close(lock.fd);
      *again = capture.error == ENOENT || capture.gone;
      return capture.answer;
    }
    lock_fd = lock.fd;
    capture_fd = capture.fd;
    held_path = path;
    return {};
  }

  // Takes the lock of the open file `fd`: *held false when another run holds it; the failure
  // when none can be had.
  static DiskAnswer LockOrRefuse(int fd, bool* held) {
    int error = 0;
    LockAnswer answer = platform::TryLock(fd, &error);
    *held = answer != LockAnswer::kHeldByAnother;
    if (answer == LockAnswer::kNotKept) {
      return DiskAnswer{kPermissionDenied, "cannot be locked: the file system keeps no locks",
                        true};
    }
    return answer == LockAnswer::kFailed ? AnswerForError(error, FileStep::kOpenForWriting)
                                         : DiskAnswer{};
  }

  // True when `path` names the very file `opened` reaches.
  static bool StandsAt(const std::string& path, const OpenedFile& opened) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && info.st_dev == opened.device &&
           info.st_ino == opened.inode;
  }

  // How often the file is looked for again when a run before replaced it meanwhile.
  static constexpr int kMostTriesToHold = 8;

  // The run's capture file: `lock_fd` holds its lock, `capture_fd` is the opening the
  // generator writes into and keltra reads back; both open for as long as the program runs.
  int lock_fd = -1;
  int capture_fd = -1;
  std::string held_path;

  // Which file each open handle reaches, as its open found it.
  struct FileReached {
    dev_t device;
    ino_t inode;
  };
  std::map<int, FileReached> reached;

  // A written file that was closed: its descriptor stays open, its lock given up, until its
  // data is on the disk, so that the disk is synced a few times a run, not once an entry.
  struct WrittenFile {
    int fd;
    dev_t device;
    ino_t inode;
    int created_in;  // the directory this program created it in, open, or -1
  };

  void KeepUntilSynced(int fd, int created_in_directory) {
    FileReached file_reached = reached.count(fd) ? reached[fd] : FileReached{0, 0};
    reached.erase(fd);
    for (WrittenFile& file : unsynced) {
      if (file.device != file_reached.device || file.inode != file_reached.inode) continue;
      if (file.created_in < 0) {
        file.created_in = created_in_directory;
      } else if (created_in_directory >= 0) {
        close(created_in_directory);
      }
      close(fd);  // one descriptor a file is enough to sync it; the lock goes with it
      return;
    }
    flock(fd, LOCK_UN);
    unsynced.push_back(
        WrittenFile{fd, file_reached.device, file_reached.inode, created_in_directory});
  }

  // Open handle -> the directory it was created in, open, so that its new entry can be synced
  // even after the directory has lost its name.
  std::map<int, int> created_in;
  std::set<int> written;  // open handles written to
  std::vector<WrittenFile> unsynced;
};

}  // namespace

Disk& RealDisk() {
  static PosixDisk disk;
  return disk;
}

std::string NativeFileName(std::string_view name) {
  std::string native(name);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

}  // namespace keltra::platform
