// SPDX-License-Identifier: MIT

#include "platform/program_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace keltra::platform {
namespace {

// Checks the choice of interpreter, the joining of the child's PATH and the fallbacks for finding
// the program's directory. The first two need only strings passed in; the last builds a small tree
// with a symbolic link under the temporary directory and removes it at the end.
TEST(ProgramSearchTest, ComspecNamesTheInterpreterElseTheShell) {
  EXPECT_EQ(InterpreterProgram(nullptr), "/bin/sh");
  EXPECT_EQ(InterpreterProgram(""), "/bin/sh");
  EXPECT_EQ(InterpreterProgram("/bin/dash"), "/bin/dash");
}

TEST(ProgramSearchTest, TheProgramDirectoryComesLastOnTheChildsPath) {
  EXPECT_EQ(ChildSearchPath("/usr/bin:/bin", "/opt/keltra"), "/usr/bin:/bin:/opt/keltra");
  EXPECT_EQ(ChildSearchPath("", "/opt/keltra"), "/opt/keltra");
  EXPECT_EQ(ChildSearchPath("/bin", ""), "/bin");
  std::string unset = ChildSearchPath(nullptr, "/opt/keltra");
  // The colon in front shows that a default path was found and stands before the directory.
  EXPECT_TRUE(unset.ends_with(":/opt/keltra")) << unset;
  EXPECT_NE(unset.find("/bin"), std::string::npos) << "the system's default path";
}

TEST(ProgramSearchTest, TheProgramDirectoryIsFoundAlsoWithoutProc) {
  // The process id keeps test runs going on at once out of each other's tree.
  std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                  ("keltra-program-directory-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch / "bin");
  std::filesystem::create_directories(scratch / "links");
  std::ofstream(scratch / "bin" / "keltra") << "";
  std::filesystem::create_symlink(scratch / "bin" / "keltra", scratch / "links" / "keltra");
  // Resolved as well, because the temporary directory may itself be reached through a link.
  std::string bin = std::filesystem::canonical(scratch / "bin").string();
  std::string started_as = (scratch / "links" / "keltra").string();
  std::string missing = (scratch / "missing").string();
  // Here the link leads to the running test program, so its folder is expected, not the scratch
  // one.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  struct Case {
    const char* self_link;
    const char* started_as;
    std::string directory;
  } cases[] = {
      {"/proc/self/exe", started_as.c_str(), self},  // the system's own link comes first
      {missing.c_str(), started_as.c_str(), bin},    // no /proc: the path started by, resolved
      {missing.c_str(), missing.c_str(), "/usr/local/bin"},  // neither: the installed folder
      {missing.c_str(), nullptr, "/usr/local/bin"},         {missing.c_str(), "", "/usr/local/bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramDirectoryFrom(c.self_link, c.started_as, "/usr/local/bin"), c.directory)
        << (c.started_as ? c.started_as : "(null)");
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace keltra::platform
