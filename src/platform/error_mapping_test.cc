// SPDX-License-Identifier: MIT

#include "platform/error_mapping.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>

#include "seams/failure.h"

namespace keltra::platform {
namespace {

TEST(SyncErrorTest, OnlyAFileThatCannotBeSyncedByItsNatureIsLetThrough) {
  for (int error : {EROFS, EIO, ENOSPC, EDQUOT, EBADF, ENOTSUP}) {
    EXPECT_EQ(SyncError(error), error) << strerror(error);
  }
  EXPECT_EQ(SyncError(EINVAL), 0);
  EXPECT_EQ(FailureForError(EROFS, FileStep::kClose), kPermissionDenied);
  EXPECT_EQ(FailureForError(EIO, FileStep::kClose), kDeviceIoError);
}

TEST(FailureForErrorTest, TheFailuresAFileStepCanMeet) {
  struct Case {
    int error;
    FileStep step;
    int failure;
  } cases[] = {
      // A missing name: the file itself when reading it, the folder when writing it.
      {ENOENT, FileStep::kOpenForInput, kFileNotFound},
      {ENOENT, FileStep::kOpenForWriting, kPathNotFound},
      // Every way of running out of room is the full disk.
      {ENOSPC, FileStep::kWrite, kDiskFull},
      {EDQUOT, FileStep::kClose, kDiskFull},
      {EFBIG, FileStep::kWrite, kDiskFull},
      {EACCES, FileStep::kOpenForWriting, kPathFileAccessError},
      {EPERM, FileStep::kOpenForInput, kPathFileAccessError},
      // A directory or a loop of links in the file's place is refused access.
      {EISDIR, FileStep::kOpenForWriting, kPathFileAccessError},
      {ELOOP, FileStep::kOpenForWriting, kPathFileAccessError},
      // An error with no failure of its own.
      {EISDIR, FileStep::kRead, kDeviceIoError},
      {EILSEQ, FileStep::kRead, kDeviceIoError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureForError(c.error, c.step), c.failure) << strerror(c.error);
  }
}

}  // namespace
}  // namespace keltra::platform
