#include "platform/posix_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The directory `path`, open for syncing its entries later, or -1.
int OpenDirectory(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

struct PosixDisk : Disk {
  DiskAnswer Open(std::string_view name, FileMode mode, int* handle) override {
    std::string path = NativeFileName(name);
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

  DiskAnswer Truncate(int handle, int64_t size) override {
    written.insert(handle);
    int error = CutTo(handle, size);
    return error == 0 ? DiskAnswer{} : AnswerForError(error, FileStep::kWrite);
  }

  DiskAnswer Close(int handle) override {
    int directory = created_in.count(handle) ? created_in[handle] : -1;
    created_in.erase(handle);
    if (written.erase(handle) != 0) {
      KeepUntilSynced(handle, directory);
      return {};
    }
    if (directory >= 0) close(directory);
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
    if (directory_held >= 0) return {};
    int error = 0;
    LockAnswer answer = LockDirectory(".", &directory_held, &error);
    *held = answer != LockAnswer::kHeldByAnother;
    if (answer == LockAnswer::kTaken || answer == LockAnswer::kHeldByAnother) return {};
    // The directory cannot be locked (one the user may not read, or on a file system that
    // keeps no locks for directories): the file is, opened as the capture file is, never
    // through a link, a file of the user's own, and kept open for the whole run.
    OpenedFile opened = OpenScratchFile(NativeFileName(held_file), O_RDWR, true);
    if (opened.fd < 0) return opened.answer;
    answer = platform::TryLock(opened.fd, &error);
    *held = answer != LockAnswer::kHeldByAnother;
    if (answer == LockAnswer::kTaken) {
      directory_held = opened.fd;
      return {};
    }
    close(opened.fd);
    if (answer == LockAnswer::kNotKept) {
      return DiskAnswer{kPermissionDenied, "cannot be locked: the file system keeps no locks",
                        true};
    }
    return answer == LockAnswer::kFailed ? AnswerForError(error, FileStep::kOpenForWriting)
                                         : DiskAnswer{};
  }

  // The current directory, or the file locked in its place, open for as long as the program
  // runs, holding its lock.
  int directory_held = -1;

  // A written file that was closed: its descriptor stays open, its lock given up, until its
  // data is on the disk, so that the disk is synced a few times a run, not once an entry.
  struct WrittenFile {
    int fd;
    dev_t device;
    ino_t inode;
    int created_in;  // the directory this program created it in, open, or -1
  };

  void KeepUntilSynced(int fd, int created_in_directory) {
    flock(fd, LOCK_UN);
    struct stat info;
    if (fstat(fd, &info) != 0) {
      unsynced.push_back(WrittenFile{fd, 0, 0, created_in_directory});
      return;
    }
    for (WrittenFile& file : unsynced) {
      if (file.device != info.st_dev || file.inode != info.st_ino) continue;
      if (file.created_in < 0) {
        file.created_in = created_in_directory;
      } else if (created_in_directory >= 0) {
        close(created_in_directory);
      }
      close(fd);  // one descriptor a file is enough to sync it
      return;
    }
    unsynced.push_back(WrittenFile{fd, info.st_dev, info.st_ino, created_in_directory});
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
