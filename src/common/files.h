// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "seams/disk.h"

namespace keltra {

inline constexpr int kHighestFileNumber = 255;

// How a line of text ends in the files: carriage return and line feed. A list record ends
// with it, and an append that follows a last line without it puts it first.
inline constexpr std::string_view kLineEnd = "\r\n";

// The end-of-file mark, byte 26: a run of them that ends a file is no data (an append writes
// over it), and a reader of the capture file stops at the first one.
inline constexpr char kEndOfFileMark = 26;

// One file number's state. Output is held here and written when all files are closed.
struct OpenFile {
  bool open = false;
  std::string name;  // as it was opened: ".\PWord.dbf"
  FileMode mode = FileMode::kInput;
  int handle = -1;
  int64_t write_offset = 0;
  bool line_end_first = false;  // the output follows a last line without its line end
  bool at_end = false;          // an append goes at the file's end as it is when it is written
  std::string pending_output;
  int64_t read_offset = 0;  // where the next read of a file open for input begins
  int64_t read_end = -1;    // where reading it ends (-1: at the end of the file)
  int64_t end_at_open = 0;  // the size of a file open for append when its place was found
};

// The place to append to a file, as this run's last write to it left it: good for as long
// as the file stays as that write left it.
struct KnownAppendPlace {
  std::string name;  // empty when no place is known
  FileIdentity identity;
  int64_t offset = 0;
  bool line_end_first = false;
  bool at_end = false;  // the place is the file's end, wherever that is at the write
};

// The files open under their file numbers, 1 to 255.
struct FileTable {
  Disk* disk = nullptr;
  std::array<OpenFile, kHighestFileNumber + 1> files;  // index 0 unused
  int highest_opened = 0;  // no file numbered above it was ever opened: closing looks no further
  bool written_since_sync = false;  // a file was written since its data went to disk
  KnownAppendPlace known_append_place;
  // The file that keeps other runs out, when it could not be made anew for this run (a
  // directory the user may not write): another program may write into it. Empty otherwise.
  std::string found_in_place;
};

// How large the capture file may grow where it could not be made anew: a password's output
// is a few bytes, and a writer left running by an earlier run makes it grow without end.
inline constexpr int64_t kMostInAFileFoundInPlace = int64_t{1} << 20;

// Opening, reading, writing and closing look at the break request first. A failure they raise names
// the file and the system's reason for it.

// The lowest file number, counting from 1, that no open file uses.
int FreeFileNumber(const FileTable& table);

// Opens the file `name` as file `number`. A file opened for appending is locked first, so that
// no other run appends meanwhile (the wait for the lock looks at the break request). Raises
// the failure the fault maps to.
void OpenFileAs(FileTable& table, std::string_view name, FileMode mode, int number);

// Adds `bytes` to what file `number` (open for output or append) will write.
void WriteToFile(FileTable& table, int number, std::string_view bytes);

// The Disk handle of file `number`, open for output, for a program run with it as its output.
int HandleOfFile(const FileTable& table, int number);

// Turns file `number`, open for output, into a file open for input, read from its start up to
// `size_at_end` (its size when the program that wrote it ended; -1: its size now): what was
// written into it is read back from the very file that was opened, and what is added to it
// later (by a writer left running) is not read. The file that keeps other runs out, where it
// could not be made anew, is refused ("Path/File access error") when it has grown since
// `size_at_end` or is larger than kMostInAFileFoundInPlace: another program writes into it.
void ReadFromStart(FileTable& table, int number, int64_t size_at_end);

// Just before the program that writes file `number` (open for output, emptied) starts: the
// file that keeps other runs out, where it could not be made anew, is refused ("Path/File
// access error") when it holds anything, as another program wrote into it since it was
// emptied, or when another program has it open for writing. Any other file is let be.
void CheckNothingWrittenYet(FileTable& table, int number);

// How many bytes one read takes from a file at most.
inline constexpr size_t kReadChunk = 64 * 1024;

// Reads the next bytes of file `number`, open for input, into *bytes: at most kReadChunk of
// them, none at the end of the file.
void ReadFromFile(FileTable& table, int number, std::string* bytes);

// Puts what was written to the files since the last time on the disk, so that the records
// shown outlast a loss of power; raises the failure the fault maps to. Meant for a few times
// a run: at its end and when it ends early.
void PutWrittenFilesOnDisk(FileTable& table);

// Keeps every other run of the program out of the current directory for the rest of this
// one, so that no two runs share a capture file; where the directory cannot be locked, by the
// lock of the file `held_file` (the capture file), noted in `found_in_place` where it could
// not be made anew. Raises "Permission denied" when another run
// is there already, and the failure that kept the lock from being taken when none can be.
void KeepOtherRunsOutOfTheDirectory(FileTable& table, std::string_view held_file);

// Writes out what is still held and closes every open file. An append goes at the end of the
// file's data (see FindAppendPlace), looked for just before it is written, from one look at
// the file: while the file stays as this run's last append left it (the same file, size and
// time of change), it goes on where the last one ended. Unless it goes over a run of
// end-of-file marks, it goes at whatever end the file has when it is written, never at a size
// read a moment before (a file system may tell a size its reads do not show yet). A last line
// without its line end is looked at again, a moment apart, while the file still grows (another
// writer's line, shown a page at a time), before a line end goes first; and a file whose size
// moved after that look is looked at once more just before the write, so that the append
// starts a line of its own after another writer's piece of a line. Every file is closed even
// when one fails;
// the first failure is raised afterwards (one met while the place is looked for, or the break
// then, is raised at once, that file closed unwritten). A file whose append failed is put back as
// it was before it: cut back to its size, and the end-of-file marks the write went over
// written again, so that no part of a record is left behind and no byte of the file is lost.
void CloseAllFiles(FileTable& table);

// Where an append goes in a file, and what comes before it.
struct AppendPlace {
  int64_t offset = 0;           // where writing starts
  bool line_end_first = false;  // a line end (kLineEnd) goes before what is written
  bool at_end = false;          // no end-of-file mark follows: writing goes at the file's end
};

// The place for an append in a file whose bytes from `start` to its end are `block`: just
// after the last byte that is not 26, so that a run of end-of-file marks (bytes 26) that ends
// the file is written over however long it is, while a byte 26 with data after it is data and
// stays. When that last byte is not a line feed (the end of kLineEnd), a line end goes first, so
// that what is appended starts a line of its own. The place is at the end (`at_end`) when no
// mark follows it in `block`. Returns false when `block` holds only bytes 26 and starts after the
// file's start: the place lies further back.
bool FindAppendPlace(std::string_view block, int64_t start, AppendPlace* place);

}  // namespace keltra
