// SPDX-License-Identifier: MIT

#include "platform/program_search.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

// Works out which program to run, where to look for it and what environment a child gets, without
// starting anything. The results chain: the directory from ProgramDirectory suits ChildSearchPath,
// whose string suits ChildEnvironment as the new PATH. ProgramCandidates calls ChildSearchPath
// with no directory to append, so it searches this program's own PATH.
extern char** environ;

namespace keltra::platform {
namespace {

// The directory this program was installed into, as the build was configured.
#ifdef KELTRA_INSTALLED_BINDIR
constexpr const char* kInstalledDirectory = KELTRA_INSTALLED_BINDIR;
#else
constexpr const char* kInstalledDirectory = "";
#endif

// The path this program was started by, as given to the system (not the arbitrary argv[0]).
const char* StartedAs() {
#ifdef AT_EXECFN
  // getauxval gives 0 for a missing entry, which becomes the null that ProgramDirectoryFrom skips.
  return reinterpret_cast<const char*>(getauxval(AT_EXECFN));
#else
  return nullptr;
#endif
}

}  // namespace

std::string InterpreterProgram(const char* comspec) {
  if (comspec == nullptr || *comspec == '\0') return "/bin/sh";
  return comspec;
}

std::string ProgramDirectoryFrom(const char* self_link, const char* started_as,
                                 const char* installed) {
  // With an error code passed in, a failed lookup falls through to the next source instead of
  // throwing.
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink(self_link, error);
  if (!error) return self.parent_path().string();
  if (started_as != nullptr && *started_as != '\0') {
    self = std::filesystem::canonical(started_as, error);
    if (!error) return self.parent_path().string();
  }
  return installed;
}

std::string ProgramDirectory() {
  return ProgramDirectoryFrom("/proc/self/exe", StartedAs(), kInstalledDirectory);
}

std::string ChildSearchPath(const char* path, std::string_view program_directory) {
  std::string search_path;
  if (path != nullptr) {
    search_path = path;
  } else {
    // The length counts the closing NUL: a 13-character default gives 14, and the last resize
    // drops the NUL again.
    size_t length = confstr(_CS_PATH, nullptr, 0);
    if (length > 0) {
      search_path.resize(length);
      confstr(_CS_PATH, search_path.data(), length);
      search_path.resize(length - 1);
    }
  }
  if (program_directory.empty()) return search_path;
  // Only between two parts: a leading colon would make an empty entry, which means the current
  // directory.
  if (!search_path.empty()) search_path += ':';
  search_path += program_directory;
  return search_path;
}

std::vector<std::string> ProgramCandidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::string path = ChildSearchPath(std::getenv("PATH"), "");
  std::vector<std::string> candidates;
  size_t begin = 0;
  for (;;) {
    size_t end = path.find(':', begin);
    // For the program ls, "/bin::/opt" gives /bin/ls, ./ls and /opt/ls; an empty path still gives
    // ./ls.
    std::string directory = path.substr(begin, end == std::string::npos ? end : end - begin);
    candidates.push_back((directory.empty() ? std::string(".") : directory) + "/" + program);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return candidates;
}

std::vector<std::string> ChildEnvironment(const std::string& search_path) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The equals sign is compared too, so a variable such as PATHEXT is kept.
    if (std::strncmp(*entry, "PATH=", 5) != 0) entries.emplace_back(*entry);
  }
  entries.push_back("PATH=" + search_path);
  return entries;
}

}  // namespace keltra::platform
