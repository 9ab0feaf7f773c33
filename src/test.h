// SPDX-License-Identifier: MIT

#pragma once

// What the unit tests of every layer share: a fresh directory of real files for one test.
// It uses nothing of keltra's, so that the platform's tests may use it as well as the tests
// above the seams (which run the program on the fakes of common/test_fakes.h).

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace keltra {

// A directory made under /tmp before each test and removed, with all in it, after it.
// Fails the test at once when the directory cannot be made.
struct TemporaryDirectoryTest : testing::Test {
  std::filesystem::path directory;

  void SetUp() override {
    char pattern[] = "/tmp/keltra-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr) << "mkdtemp: " << std::strerror(errno);
    directory = made;
  }
  void TearDown() override {
    if (!directory.empty()) std::filesystem::remove_all(directory);
  }

  // The name of `name` in the directory.
  std::string Path(const char* name) const { return (directory / name).string(); }
};

}  // namespace keltra
