// SPDX-License-Identifier: MIT

#include "platform/other_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keltra::platform {
namespace {

// Closes a directory stream when it goes.
struct Directory {
  DIR* stream;
  explicit Directory(DIR* opened) : stream(opened) {}
  ~Directory() {
    if (stream != nullptr) closedir(stream);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
};

// Whether descriptor `name` of the process whose /proc/PID/fdinfo is `fdinfo` is open for
// writing: its "flags:" line, in octal.
bool OpenForWriting(int fdinfo, const char* name) {
  int info = openat(fdinfo, name, O_RDONLY | O_CLOEXEC);
  if (info < 0) return false;
  char text[512];
  ssize_t got = read(info, text, sizeof text - 1);
  close(info);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* flags = strstr(text, "flags:");
  if (flags == nullptr) return false;
  long mode = strtol(flags + strlen("flags:"), nullptr, 8);
  return (mode & O_ACCMODE) != O_RDONLY;
}

// Whether process `pid` has the file (`device`, `file`) open for writing.
bool HoldsForWriting(const char* pid, dev_t device, ino_t file) {
  char path[300];  // "/proc/", a name of up to 255 bytes, "/fdinfo"
  snprintf(path, sizeof path, "/proc/%s/fd", pid);
  Directory fds(opendir(path));
  if (fds.stream == nullptr) return false;  // gone, or another user's
  snprintf(path, sizeof path, "/proc/%s/fdinfo", pid);
  int fdinfo = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdinfo < 0) return false;
  bool holds = false;
  while (const dirent* entry = readdir(fds.stream)) {
    struct stat info;
    if (entry->d_name[0] == '.') continue;
    if (fstatat(dirfd(fds.stream), entry->d_name, &info, 0) != 0) continue;
    if (info.st_dev == device && info.st_ino == file && OpenForWriting(fdinfo, entry->d_name)) {
      holds = true;
      break;
    }
  }
  close(fdinfo);
  return holds;
}

}  // namespace

bool OpenForWritingElsewhere(int fd) {
  struct stat opened;
  if (fstat(fd, &opened) != 0) return false;
  Directory processes(opendir("/proc"));
  if (processes.stream == nullptr) return false;
  char self[32];
  snprintf(self, sizeof self, "%ld", static_cast<long>(getpid()));
  while (const dirent* entry = readdir(processes.stream)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (strcmp(entry->d_name, self) == 0) continue;
    if (HoldsForWriting(entry->d_name, opened.st_dev, opened.st_ino)) return true;
  }
  return false;
}

}  // namespace keltra::platform
