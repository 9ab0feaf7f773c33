#pragma once

#include <string>
#include <string_view>

#include "seams/command_interpreter.h"

namespace keltra::platform {

// The interpreter named by COMSPEC, else /bin/sh, found and started on this machine by a child
// that shares keltra's memory until the interpreter has started in it (a
// PosixCommandInterpreter); it gets standard input, output (the capture file) and error
// alone, and the signal handling the user's shell gave keltra. The child's PATH ends with the
// directory that holds this program, so that the generator installed beside it is found when no
// other comes first. Run returns once the interpreter has ended and so has everything it started:
// what it left running is ended then; children keltra had before it first started the interpreter
// are not the run's and are left alone.
CommandInterpreter& SystemCommandInterpreter();

// The interpreter to start: the value of COMSPEC (`comspec`, null when there is none, an
// empty value counting as none), else /bin/sh.
std::string InterpreterProgram(const char* comspec);

// The directory that holds this program: that of the link `self_link` (/proc/self/exe) where
// it can be read, else that of the path it was `started_as` (null when unknown) with every
// symbolic link resolved, else `installed` (the configured installation folder, which may be
// empty: then the child's PATH gets nothing appended).
std::string ProgramDirectoryFrom(const char* self_link, const char* started_as,
                                 const char* installed);

// The child's PATH: `path` (null when unset: the system's default) with `program_directory`
// appended last.
std::string ChildSearchPath(const char* path, std::string_view program_directory);

// The failure number for an interpreter that could not be started with the system error
// `error`: "Out of memory" when memory or processes ran short, else "Illegal function call".
int FailureForStartError(int error);

}  // namespace keltra::platform
