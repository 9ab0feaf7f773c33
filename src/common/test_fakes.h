// SPDX-License-Identifier: MIT

#pragma once

// Stand-ins for the disk, the display, the keyboard, the command interpreter and standard
// error, so that the steps of the run can be tested without the system, and the fixture that
// wires a program to them.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/program.h"
#include "common/screen.h"
#include "seams/break_request.h"
#include "seams/command_interpreter.h"
#include "seams/disk.h"
#include "seams/display.h"
#include "seams/failure.h"
#include "seams/keyboard.h"
#include "seams/standard_error.h"

namespace keltra {

// A disk held in memory, its files by the names the program opens them under (".\PWord.dbf").
// A failure number set in one of the fail_ fields is what that service answers from then on,
// naming the file, with `fail_reason` as the system's reason.
struct FakeDisk : Disk {
  std::map<std::string, std::string> files;
  std::map<int, std::string> open_files;  // handle -> name
  int next_handle = 3;
  int fail_open = 0;
  int fail_write = 0;
  size_t bytes_before_failure = 0;  // with fail_write: how many bytes still go through
  int64_t full_at = -1;             // when set, no file grows beyond this size: the disk is full
  int fail_close = 0;
  std::string fail_reason = "Fake fault";
  std::function<void()> on_read;          // called at every read
  std::vector<std::string> locked_files;  // the name of each file a lock was tried on
  int tries_before_lock = 0;              // how often another run still holds the lock
  int moments_waited = 0;
  std::function<void()> on_wait;  // called at every moment waited for a lock
  bool directory_held_by_another = false;
  std::map<std::string, std::string> synced_files;  // the files as the last sync left them
  int syncs = 0;
  int fail_sync = 0;
  std::function<void()> on_sync;  // called at every sync

  std::string last_written;  // the name of the file written last, which a sync names

  RunTimeFailure Failed(int failure, std::string_view name) const {
    return failure == 0 ? RunTimeFailure{} : FileFailure(failure, name, fail_reason);
  }

  RunTimeFailure Open(std::string_view name, FileMode mode, int* handle) override {
    if (fail_open != 0) return Failed(fail_open, name);
    std::string file(name);
    if (mode == FileMode::kInput && !files.count(file)) {
      return FileFailure(kFileNotFound, name, "No such file or directory");
    }
    if (mode == FileMode::kOutput) files[file].clear();
    files[file];
    *handle = next_handle++;
    open_files[*handle] = file;
    return {};
  }
  RunTimeFailure ReadAt(int handle, int64_t offset, size_t most, std::string* bytes) override {
    if (on_read) on_read();
    const std::string& file = files[open_files.at(handle)];
    size_t at = std::min(static_cast<size_t>(offset), file.size());
    *bytes = file.substr(at, most);
    return {};
  }
  // A file's identity: a number for its name, its size, and how often it was written.
  std::map<std::string, int64_t> changes;
  int64_t size_ahead = 0;  // how much more a file's size tells than its reads show
  std::map<std::string, uint64_t> file_ids;
  RunTimeFailure Identify(int handle, FileIdentity* identity) override {
    const std::string& name = open_files.at(handle);
    identity->device = 1;
    identity->file = file_ids.emplace(name, file_ids.size() + 1).first->second;
    identity->size = static_cast<int64_t>(files[name].size()) + size_ahead;
    identity->changed = changes[name];
    return {};
  }
  bool open_elsewhere = false;  // another program has every file open for writing
  bool OpenForWritingElsewhere(int) override { return open_elsewhere; }
  RunTimeFailure WriteAt(int handle, int64_t offset, std::string_view bytes) override {
    int failure = 0;
    if (fail_write != 0) {
      size_t through = std::min(bytes.size(), bytes_before_failure);
      bytes_before_failure -= through;
      if (through < bytes.size()) failure = fail_write;
      bytes = bytes.substr(0, through);
    }
    last_written = open_files.at(handle);
    ++changes[last_written];
    std::string& file = files[last_written];
    if (full_at >= 0 && offset + static_cast<int64_t>(bytes.size()) > full_at) {
      bytes = bytes.substr(0, static_cast<size_t>(std::max<int64_t>(0, full_at - offset)));
      failure = kDiskFull;
    }
    size_t at = static_cast<size_t>(offset);
    if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
    file.replace(at, bytes.size(), bytes);
    return Failed(failure, last_written);
  }
  RunTimeFailure WriteAtEnd(int handle, std::string_view bytes) override {
    ++writes_at_end;
    return WriteAt(handle, static_cast<int64_t>(files[open_files.at(handle)].size()), bytes);
  }
  RunTimeFailure Truncate(int handle, int64_t size) override {
    ++changes[open_files.at(handle)];
    files[open_files.at(handle)].resize(static_cast<size_t>(size));
    return {};
  }
  RunTimeFailure Close(int handle) override {
    std::string name = open_files.at(handle);
    open_files.erase(handle);
    return Failed(fail_close, name);
  }
  RunTimeFailure TryLock(int handle, bool* locked) override {
    locked_files.push_back(open_files.at(handle));
    *locked = tries_before_lock == 0;
    if (tries_before_lock > 0) --tries_before_lock;
    return {};
  }
  void WaitAMoment() override {
    ++moments_waited;
    if (on_wait) on_wait();
  }
  RunTimeFailure SyncWritten() override {
    synced_files = files;
    ++syncs;
    if (on_sync) on_sync();
    return Failed(fail_sync, last_written);
  }
  std::string held_file;  // the file named to hold in place of the directory
  int writes_at_end = 0;
  int fail_hold = 0;
  bool held_found_in_place = false;  // the held file could not be made anew
  RunTimeFailure HoldCurrentDirectory(std::string_view held, bool* is_held,
                                      bool* made_anew) override {
    held_file = held;
    *is_held = !directory_held_by_another;
    *made_anew = !held_found_in_place;
    return Failed(fail_hold, held);
  }
};

// A display that keeps what a person would see: the kScreenRows rows of kScreenColumns columns, and
// the transcript of rows as plain text.
struct FakeDisplay : Display {
  std::vector<std::string> rows =
      std::vector<std::string>(kScreenRows, std::string(kScreenColumns, ' '));
  int row = 1;
  int column = 1;
  bool cursor_visible = false;
  int beeps = 0;
  bool terminal = false;   // a terminal a person looks at, not a redirected output
  std::string transcript;  // every Put, and "\n" for every NextRow
  // A failed write to the output, as a display keeps it: handed over once by TakeFailure.
  RunTimeFailure failure;

  void Clear() override {
    rows.assign(kScreenRows, std::string(kScreenColumns, ' '));
    row = column = 1;
  }
  void Put(std::string_view text) override {
    rows[static_cast<size_t>(row - 1)].replace(static_cast<size_t>(column - 1), text.size(), text);
    column += static_cast<int>(text.size());
    transcript += text;
  }
  void NextRow(bool scrolls) override {
    if (scrolls) {
      rows.erase(rows.begin());
      rows.insert(rows.begin() + (kWindowRows - 1), std::string(kScreenColumns, ' '));
      row = kWindowRows;
    } else {
      ++row;
    }
    column = 1;
    transcript += '\n';
  }
  void MoveCursor(int to_row, int to_column) override {
    row = to_row;
    column = to_column;
  }
  void ShowCursor(bool visible) override { cursor_visible = visible; }
  void Beep() override { ++beeps; }
  RunTimeFailure TakeFailure() override { return std::exchange(failure, RunTimeFailure{}); }
  bool IsTerminal() const override { return terminal; }

  // Row `number` (1 to kScreenRows) without its trailing blanks.
  std::string Row(int number) const {
    std::string text = rows[static_cast<size_t>(number - 1)];
    return text.erase(text.find_last_not_of(' ') + 1);
  }
};

// A keyboard that types the bytes it was given, then reports the end of input.
struct FakeKeyboard : Keyboard {
  std::string typed;
  size_t next = 0;
  bool terminal = false;
  bool IsTerminal() override { return terminal; }
  int ReadByte() override {
    return next < typed.size() ? static_cast<unsigned char>(typed[next++]) : kEndOfInput;
  }
  void DiscardTyped() override { next = typed.size(); }
};

// A command interpreter that runs a function in place of the command line; when that answers
// a failure number, `why_not_started` is the detail it gives.
struct FakeInterpreter : CommandInterpreter {
  // Returns the failure number; may set exit_code.
  std::function<int(std::string_view)> run;
  std::vector<std::string> command_lines;
  std::vector<int> output_handles;
  std::string why_not_started = "cannot run 'fake': Fake fault";
  RunTimeFailure Run(std::string_view command_line, int output_handle) override {
    command_lines.emplace_back(command_line);
    output_handles.push_back(output_handle);
    int failure = run ? run(command_line) : 0;
    return failure == 0 ? RunTimeFailure{} : RunTimeFailure{failure, why_not_started};
  }
};

// A standard error that keeps what was written.
struct FakeStandardError : StandardError {
  std::string text;
  void Write(std::string_view written) override { text += written; }
};

// A program wired to the fakes, with the run's ".\" prefix and list file number, and the
// break request as a run starts.
struct ProgramOnFakes : testing::Test {
  FakeDisk disk;
  FakeDisplay display;
  FakeKeyboard keyboard;
  FakeInterpreter interpreter;
  FakeStandardError standard_error;
  Program program;

  ProgramOnFakes() {
    program.DirPrefix = ".\\";
    program.ListFileNumber = 1;
    program.files.disk = &disk;
    program.screen.display = &display;
    program.keyboard = &keyboard;
    program.interpreter = &interpreter;
    program.standard_error = &standard_error;
    ResetBreakRequest();
  }
  ~ProgramOnFakes() override { ResetBreakRequest(); }

  // Lets every generator run leave `output` in the capture file.
  void GeneratorWrites(std::string output) {
    interpreter.run = [this, output](std::string_view) {
      disk.files[".\\PWTemp.txt"] = output;
      return 0;
    };
  }
};

// The run-time failure `step` raises, number and detail; number 0 when it raises none.
inline RunTimeFailure RaisedFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunTimeFailure& failure) {
    return failure;
  }
  return RunTimeFailure{};
}

inline void PrintTo(const RunTimeFailure& failure, std::ostream* out) {
  *out << "failure " << failure.number << " \"" << failure.detail << "\"";
}

// The number of the run-time failure `step` raises, or 0 when it raises none.
inline int FailureRaisedBy(const std::function<void()>& step) {
  return RaisedFailure(step).number;
}

}  // namespace keltra
