// SPDX-License-Identifier: MIT

#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "test.h"

namespace keltra::platform {
namespace {

using FileLockTest = TemporaryDirectoryTest;

// Opens one file twice in the same process, which is enough to contend because flock ties a lock
// to the open file, not to the process.
TEST_F(FileLockTest, OneOpenFileHoldsTheLockUntilItIsClosed) {
  std::string path = (directory / "PWord.dbf").string();
  std::ofstream(path) << "records";
  int first = open(path.c_str(), O_RDWR | O_CLOEXEC);
  int second = open(path.c_str(), O_RDWR | O_CLOEXEC);
  int error = 0;
  EXPECT_EQ(TryLock(first, &error), LockAnswer::kTaken);
  EXPECT_EQ(TryLock(second, &error), LockAnswer::kHeldByAnother);
  // No unlock call is needed: this was the only descriptor of that open file.
  close(first);
  EXPECT_EQ(TryLock(second, &error), LockAnswer::kTaken);
  close(second);
}

}  // namespace
}  // namespace keltra::platform
