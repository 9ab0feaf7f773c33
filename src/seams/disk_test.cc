// SPDX-License-Identifier: MIT

#include "seams/disk.h"

#include <gtest/gtest.h>

#include <string>

namespace keltra {
namespace {

TEST(FileFailureTest, NamesTheFileAsTheMessagesShowIt) {
  struct Case {
    const char* name;
    int number;
    const char* reason;
    bool refused;
    const char* detail;
  } cases[] = {
      {".\\PWord.dbf", kPathFileAccessError, "Permission denied", false,
       "PWord.dbf: Permission denied"},
      {".\\PWTemp.txt", kPathFileAccessError, "is a symbolic link", true,
       "PWTemp.txt is a symbolic link"},
      {".\\PWord.dbf", kDiskFull, "", false, "PWord.dbf"},
      {"other", kDiskFull, "No space left on device", false, "other: No space left on device"},
  };
  for (const Case& c : cases) {
    RunTimeFailure failure = FileFailure(c.number, c.name, c.reason, c.refused);
    // The expected detail labels a mismatch here, because two of the numbers occur in more than
    // one case and would not tell which row failed.
    EXPECT_EQ(failure.number, c.number) << c.detail;
    EXPECT_EQ(failure.detail, c.detail);
  }
}

}  // namespace
}  // namespace keltra
