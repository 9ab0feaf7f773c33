// SPDX-License-Identifier: MIT

#include "platform/safe_open.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error_mapping.h"
#include "seams/failure.h"

namespace keltra::platform {
namespace {

// No open waits (for a FIFO's other end, a device), none makes a terminal the controlling
// one, and no child inherits the descriptor.
constexpr int kNeverWaits = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// More links than this in a row are taken as a loop, as the system itself does.
constexpr int kMostLinks = 8;

// The user the program runs as: it never changes during a run, so it is asked once.
uid_t ThisUser() {
  static const uid_t user = geteuid();
  return user;
}

struct Attempt {
  int fd = -1;
  bool created = false;
  int error = 0;
};

OpenedFile Refused(const char* what) {
  return OpenedFile{-1, false, FileFault{kPathFileAccessError, what, true}};
}

OpenedFile Failed(int error, FileStep step) {
  // Only a file that is not a regular one answers an open with these.
  if (error == ENXIO || error == ENODEV || error == EISDIR) return Refused("is not a regular file");
  OpenedFile failed{-1, false, FaultForError(error, step)};
  failed.error = error;
  return failed;
}

// open() of `path` itself: a symbolic link as the last part of the name gives ELOOP.
int OpenItself(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_NOFOLLOW | kNeverWaits, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `path` itself; when it is absent and `create` is set, makes it, for its owner alone.
Attempt OpenOrCreateItself(const std::string& path, int access, bool create) {
  for (;;) {
    int fd = OpenItself(path, access);
    if (fd >= 0) return Attempt{fd, false, 0};
    if (errno != ENOENT || !create) return Attempt{-1, false, errno};
    fd = OpenItself(path, access | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) return Attempt{fd, true, 0};
    // Made by someone else meanwhile: it is opened as it is, by the same rules.
    if (errno != EEXIST) return Attempt{-1, false, errno};
  }
}

// Keeps the descriptor when the file it reached may be used, else closes it.
OpenedFile Checked(const Attempt& attempt, FileUse use, FileStep step, bool lent) {
  struct stat info;
  if (fstat(attempt.fd, &info) != 0) {
    int error = errno;
    close(attempt.fd);
    return Failed(error, step);
  }
  if (const char* refusal =
          RefusalOf(FoundFile{info.st_mode, info.st_uid, info.st_nlink}, use, ThisUser())) {
    close(attempt.fd);
    OpenedFile refused = Refused(refusal);
    refused.gone = info.st_nlink == 0;
    return refused;
  }
  // A regular file: its reads and writes never wait, whatever the flag, so only a file lent
  // to another program (the capture file) loses the non-blocking mode, which that program
  // would see.
  if (lent) {
    int flags = fcntl(attempt.fd, F_GETFL);
    if (flags >= 0) fcntl(attempt.fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return OpenedFile{attempt.fd, attempt.created, {}, info.st_dev, info.st_ino};
}

// The text of the symbolic link open (O_PATH) as `link`.
bool ReadLinkText(int link, std::string* text) {
  text->assign(256, '\0');
  for (;;) {
    ssize_t got = readlinkat(link, "", text->data(), text->size());
    if (got < 0) return false;
    if (static_cast<size_t>(got) < text->size()) {
      text->resize(static_cast<size_t>(got));
      return true;
    }
    text->resize(text->size() * 2);
  }
}

}  // namespace

const char* RefusalOf(const FoundFile& found, FileUse use, uid_t user) {
  if (!S_ISREG(found.type)) return "is not a regular file";
  if (found.owner != user) return "belongs to another user";
  if ((found.type & S_IWOTH) != 0) return "is writable by everyone";
  if (use == FileUse::kScratch && found.names == 0) return "was removed while it was opened";
  if (use == FileUse::kScratch && found.names != 1) return "has other hard links";
  return nullptr;
}

OpenedFile OpenScratchFile(const std::string& path, int access, bool create) {
  FileStep step = access == O_RDONLY ? FileStep::kOpenForInput : FileStep::kOpenForWriting;
  Attempt attempt = OpenOrCreateItself(path, access, create);
  if (attempt.fd < 0 && attempt.error == ELOOP) return Refused("is a symbolic link");
  if (attempt.fd < 0) return Failed(attempt.error, step);
  return Checked(attempt, FileUse::kScratch, step, true);
}

OpenedFile CreateScratchFile(const std::string& path) {
  int fd = OpenItself(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == ELOOP) return Refused("is a symbolic link");
  if (fd < 0) return Failed(errno, FileStep::kOpenForWriting);
  return Checked(Attempt{fd, true, 0}, FileUse::kScratch, FileStep::kOpenForWriting, true);
}

OpenedFile OpenRecordsFile(const std::string& path) {
  std::string at = path;
  for (int links = 0;; ++links) {
    Attempt attempt = OpenOrCreateItself(at, O_RDWR, links == 0);
    if (attempt.fd >= 0) {
      return Checked(attempt, FileUse::kRecords, FileStep::kOpenForWriting, false);
    }
    if (attempt.error == ENOENT && links > 0) return Refused("is a dangling symbolic link");
    if (attempt.error != ELOOP || links == kMostLinks) {
      return Failed(attempt.error, FileStep::kOpenForWriting);
    }
    // A symbolic link stands at `at`: its owner and its text are read from the link itself,
    // which cannot change once made.
    int link = open(at.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return Failed(errno, FileStep::kOpenForWriting);
    struct stat info;
    std::string target;
    bool looked =
        fstat(link, &info) == 0 && (!S_ISLNK(info.st_mode) || ReadLinkText(link, &target));
    int error = errno;
    close(link);
    if (!looked) return Failed(error, FileStep::kOpenForWriting);
    if (!S_ISLNK(info.st_mode)) {
      --links;  // replaced meanwhile: the same name is looked at again
      continue;
    }
    if (info.st_uid != ThisUser())
      return Refused("is a symbolic link that belongs to another user");
    at = LinkTargetPath(at, target);
  }
}

std::string LinkTargetPath(std::string_view link_path, std::string_view target) {
  if (target.starts_with('/')) return std::string(target);
  size_t slash = link_path.rfind('/');
  if (slash == std::string_view::npos) return std::string(target);
  return std::string(link_path.substr(0, slash + 1)) + std::string(target);
}

}  // namespace keltra::platform
