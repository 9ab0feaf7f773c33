// SPDX-License-Identifier: MIT

#include "platform/child_start.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <vector>

namespace keltra::platform {
namespace {

TEST(ChildStartTest, ThePathSearchPassesOverMissingFilesAndTellsOfOneThatMayNotBeRun) {
  struct Case {
    std::vector<int> errors;  // of the candidates tried, in turn
    size_t tried;             // how many the search tries before it ends
    int answer;
  } cases[] = {
      {{}, 0, ENOENT},                                            // no candidate at all
      {{ETIMEDOUT, ENODEV, ESTALE, ENOTDIR, ENOENT}, 5, ENOENT},  // each passed over
      {{ENOENT, EACCES, ENOENT}, 3, EACCES},                      // one found that may not be run
      {{EACCES, ENOEXEC, ENOENT}, 2, ENOEXEC},                    // any other error is the answer
      {{ENOENT, E2BIG, ENOENT}, 2, E2BIG},
      {{ENOENT, ENOMEM}, 2, ENOMEM},
      {{ENOENT, EACCES}, 2, EACCES},
      {{ENOENT, ETIMEDOUT}, 2, ETIMEDOUT},  // the last candidate's error
  };
  for (const Case& c : cases) {
    ExecSearch search;
    size_t tried = 0;
    for (int error : c.errors) {
      ++tried;
      if (!search.GoesOnAfter(error)) break;
    }
    EXPECT_EQ(tried, c.tried) << c.errors.size() << " candidates, answer " << c.answer;
    EXPECT_EQ(search.Answer(), c.answer) << c.errors.size() << " candidates, tried " << tried;
  }
}

}  // namespace
}  // namespace keltra::platform
