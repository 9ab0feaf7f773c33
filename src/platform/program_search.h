// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keltra::platform {

// The interpreter to start: the value of COMSPEC (`comspec`, null when there is none, an
// empty value counting as none), else /bin/sh.
std::string InterpreterProgram(const char* comspec);

// The directory that holds this program: that of the link `self_link` (/proc/self/exe) where
// it can be read, else that of the path it was `started_as` (null when unknown) with every
// symbolic link resolved, else `installed` (the configured installation folder, which may be
// empty: then the child's PATH gets nothing appended).
std::string ProgramDirectoryFrom(const char* self_link, const char* started_as,
                                 const char* installed);

// The directory that holds this program, as ProgramDirectoryFrom finds it on this machine
// (the folder this build installs into last); empty when none is known.
std::string ProgramDirectory();

// The child's PATH: `path` (null when unset: the system's default) with `program_directory`
// appended last.
std::string ChildSearchPath(const char* path, std::string_view program_directory);

// The files to try for `program`, in turn, as a search of PATH finds them: the name itself
// when it holds a slash, else each directory of this program's PATH (the system's default
// when unset; an empty entry is the current directory) joined with it.
std::vector<std::string> ProgramCandidates(const std::string& program);

// The environment for the child: this program's, with PATH replaced by `search_path`.
std::vector<std::string> ChildEnvironment(const std::string& search_path);

}  // namespace keltra::platform
