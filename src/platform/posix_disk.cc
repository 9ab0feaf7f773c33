// SPDX-License-Identifier: MIT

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
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/capture_hold.h"
#include "platform/error_mapping.h"
#include "platform/file_lock.h"
#include "platform/other_writers.h"
#include "platform/safe_open.h"
#include "platform/write_all.h"
#include "seams/failure.h"

// Lists beyond 2 GiB and times of change after 2038 are files like any other: the build asks
// for 64-bit file offsets and times on every machine (_FILE_OFFSET_BITS, _TIME_BITS).
static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8,
              "file offsets and times must be 64 bits: build with CMakeLists.txt's definitions");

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

// AppendAll where RWF_APPEND is refused: the descriptor is the run's own opening of the list
// file (no other process shares it), so O_APPEND is set on it for the write and taken off
// again, the positioned writes over end-of-file marks needing it off. Returns 0 or the errno.
int AppendWithFlag(int fd, std::string_view bytes) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_APPEND) != 0) return errno;
  int error = WriteAll(fd, bytes);
  if (fcntl(fd, F_SETFL, flags) != 0 && error == 0) error = errno;
  return error;
}

// Writes all of `bytes` at the end of the file, wherever that is when each piece goes in:
// RWF_APPEND, or where the system refuses it, write(2) with O_APPEND set on the run's own
// opening for the time of the write (never the end looked for and then written at: a writer
// that appends in between would lose its line). Returns 0 or the errno.
int AppendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    iovec piece = {const_cast<char*>(bytes.data()), bytes.size()};
    ssize_t put = pwritev2(fd, &piece, 1, -1, RWF_APPEND);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)) {
      return AppendWithFlag(fd, bytes);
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
  RunTimeFailure Open(std::string_view name, FileMode mode, int* handle) override {
    std::string path = NativeFileName(name);
    if (capture.capture_fd >= 0 && path == held_path && mode != FileMode::kAppend) {
      // The run's own capture file, open since the run began: emptied, and written from its
      // start, as a file opened anew for output would be.
      if (int error = mode == FileMode::kOutput ? CutTo(capture.capture_fd, 0) : 0; error != 0) {
        return Told(name, FaultForError(error, FileStep::kWrite));
      }
      if (lseek(capture.capture_fd, 0, SEEK_SET) < 0) {
        return Told(name, FaultForError(errno, FileStep::kWrite));
      }
      *handle = capture.capture_fd;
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
          return Told(name, FaultForError(error, FileStep::kWrite));
        }
        break;
      case FileMode::kAppend:
        opened = OpenRecordsFile(path);
        break;
    }
    if (opened.fd < 0) return Told(name, opened.fault);
    if (opened.created) created_in[opened.fd] = OpenDirectory(DirectoryOf(path));
    reached[opened.fd] = FileReached{opened.device, opened.inode};
    names[opened.fd] = name;
    *handle = opened.fd;
    return {};
  }

  RunTimeFailure ReadAt(int handle, int64_t offset, size_t most, std::string* bytes) override {
    bytes->resize(most);
    size_t done = 0;
    while (done < most) {
      ssize_t got =
          pread(handle, bytes->data() + done, most - done, offset + static_cast<int64_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        bytes->clear();
        return Told(handle, FaultForError(errno, FileStep::kRead));
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    bytes->resize(done);
    return {};
  }

  RunTimeFailure Identify(int handle, FileIdentity* identity) override {
    struct stat info;
    if (fstat(handle, &info) != 0) return Told(handle, FaultForError(errno, FileStep::kRead));
    *identity = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                             info.st_size, ChangedAt(info.st_ctim)};
    return {};
  }

  bool OpenForWritingElsewhere(int handle) override {
    return platform::OpenForWritingElsewhere(handle);
  }

  RunTimeFailure WriteAt(int handle, int64_t offset, std::string_view bytes) override {
    written.insert(handle);
    int error = WriteAllAt(handle, offset, bytes);
    return Told(handle, error == 0 ? FileFault{} : FaultForError(error, FileStep::kWrite));
  }

  RunTimeFailure WriteAtEnd(int handle, std::string_view bytes) override {
    written.insert(handle);
    int error = AppendAll(handle, bytes);
    return Told(handle, error == 0 ? FileFault{} : FaultForError(error, FileStep::kWrite));
  }

  RunTimeFailure Truncate(int handle, int64_t size) override {
    written.insert(handle);
    int error = CutTo(handle, size);
    return Told(handle, error == 0 ? FileFault{} : FaultForError(error, FileStep::kWrite));
  }

  RunTimeFailure Close(int handle) override {
    if (handle == capture.capture_fd) return {};  // kept for the whole run
    int directory = created_in.count(handle) ? created_in[handle] : -1;
    created_in.erase(handle);
    if (written.erase(handle) != 0) {
      KeepUntilSynced(handle, directory);
      return {};
    }
    if (directory >= 0) close(directory);
    reached.erase(handle);
    RunTimeFailure closed;
    // The descriptor is gone after close() even when it reports an error, so it is not retried.
    if (close(handle) != 0 && errno != EINTR) {
      closed = Told(handle, FaultForError(errno, FileStep::kClose));
    }
    names.erase(handle);
    return closed;
  }

  RunTimeFailure SyncWritten() override {
    RunTimeFailure first;
    for (const WrittenFile& file : unsynced) {
      int error = ToDisk(file.fd, true);
      if (file.created_in >= 0) {
        if (error == 0) error = ToDisk(file.created_in, false);
        close(file.created_in);
      }
      if (close(file.fd) != 0 && errno != EINTR && error == 0) error = errno;
      if (error != 0 && first.number == 0) {
        first = Told(file.name, FaultForError(error, FileStep::kClose));
      }
    }
    unsynced.clear();
    return first;
  }

  RunTimeFailure TryLock(int handle, bool* locked) override {
    int error = 0;
    LockAnswer answer = platform::TryLock(handle, &error);
    // On a file system that keeps no locks, the list file is used without one.
    *locked = answer == LockAnswer::kTaken || answer == LockAnswer::kNotKept;
    return Told(handle, answer == LockAnswer::kFailed
                            ? FaultForError(error, FileStep::kOpenForWriting)
                            : FileFault{});
  }

  void WaitAMoment() override { platform::WaitAMoment(); }

  RunTimeFailure HoldCurrentDirectory(std::string_view held_file, bool* held,
                                      bool* made_anew) override {
    *held = true;
    *made_anew = capture.made_anew;
    if (capture.capture_fd >= 0) return {};
    std::string path = NativeFileName(held_file);
    FileFault fault = HoldCaptureFile(path, held, &capture);
    if (capture.capture_fd >= 0) {
      held_path = path;
      names[capture.capture_fd] = held_file;
    }
    *made_anew = capture.made_anew;
    return Told(held_file, fault);
  }

  // The run's capture file, open for as long as the program runs, and its path.
  HeldCapture capture;
  std::string held_path;

  // The ".\" name each open handle was opened under, which its failures name.
  std::map<int, std::string> names;

  RunTimeFailure Told(std::string_view name, const FileFault& fault) const {
    if (fault.failure == 0) return {};
    return FileFailure(fault.failure, name, fault.reason, fault.refused);
  }
  RunTimeFailure Told(int handle, const FileFault& fault) const {
    if (fault.failure == 0) return {};
    auto name = names.find(handle);
    if (name == names.end()) return RunTimeFailure{fault.failure, fault.reason};
    return Told(name->second, fault);
  }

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
    int created_in;    // the directory this program created it in, open, or -1
    std::string name;  // the ".\" name it was opened under
  };

  void KeepUntilSynced(int fd, int created_in_directory) {
    FileReached file_reached = reached.count(fd) ? reached[fd] : FileReached{0, 0};
    reached.erase(fd);
    std::string name = std::move(names[fd]);
    names.erase(fd);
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
    unsynced.push_back(WrittenFile{fd, file_reached.device, file_reached.inode,
                                   created_in_directory, std::move(name)});
  }

  // Open handle -> the directory it was created in, open, so that its new entry can be synced
  // even after the directory has lost its name.
  std::map<int, int> created_in;
  std::set<int> written;  // open handles written to
  std::vector<WrittenFile> unsynced;
};

}  // namespace

int64_t ChangedAt(const timespec& time) {
  return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

std::unique_ptr<Disk> NewRealDisk() {
  return std::make_unique<PosixDisk>();
}

std::string NativeFileName(std::string_view name) {
  std::string native(name);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

}  // namespace keltra::platform
