// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>

#include "seams/display.h"
#include "seams/failure.h"
#include "seams/keyboard.h"

namespace keltra::platform {

// The standard output, held in a buffer and written with write(2) when flushed.
struct Output {
  int fd = 1;
  std::string held;
  bool failed = false;  // a write failed; what follows is dropped
  // What the failed write met ("Device I/O error: standard output: Input/output error"); number
  // 0 when it was a closed pipe that ends the run by SIGPIPE, an ending signal that came while
  // the output had no room, or when no write failed.
  RunTimeFailure failure{0, {}};
  bool failure_untaken = false;  // `failure` is for the run to raise, and not taken yet
  // The end of a line: CR LF, or LF alone on a terminal whose output settings make it CR LF.
  std::string_view line_end = "\r\n";
};

// The end of a line on `fd`, for Output::line_end: "\n" on a terminal that turns a line feed
// into CR LF itself (OPOST and ONLCR), else "\r\n".
std::string_view LineEndOn(int fd);

void WriteOut(Output& out, std::string_view bytes);

// The failure a write to standard output that met the system error `error` is: "Disk full"
// or "Device I/O error" and the like, with "standard output: " and the system's reason.
RunTimeFailure StandardOutputFailure(int error);

// Writes out what is held. A write that fails is kept in `failure` ("Disk full", "Device I/O
// error") and raises nothing here: unless the run is ending already it is left untaken, for
// TakeOutputFailure to hand to the run, which raises it; else it stays for the caller to
// report once the ending is done. A closed pipe ends the run by
// SIGPIPE instead, as long as SIGPIPE was not ignored when the program started. While the
// output has no room (a full pipe, a terminal stopped by Ctrl+S) it waits; a break or an
// ending signal meanwhile drops what is held, for the run to act on at once.
void FlushOut(Output& out);

// The failure of `out` the run is to raise, once (see FlushOut); number 0 when none is.
RunTimeFailure TakeOutputFailure(Output& out);

// A display that writes screen text as plain text, without control sequences, each end of a
// row as carriage return and line feed: the form screen text takes when the output is not a
// terminal, or is a terminal too narrow for the screen (then `on_terminal` is set).
struct PlainDisplay : Display {
  Output* out;
  bool on_terminal = false;
  bool at_line_start = true;  // nothing written yet on the row the output stands on
  // The keys come from a terminal in raw mode: it is lent to the generator with its echo
  // off, and taken back into raw mode.
  bool lends_raw_keys = false;
  explicit PlainDisplay(Output* output) : out(output) {}
  void Put(std::string_view text) override {
    WriteOut(*out, text);
    if (!text.empty()) at_line_start = false;
  }
  void NextRow(bool) override {
    WriteOut(*out, out->line_end);
    at_line_start = true;
  }
  void Flush() override { FlushOut(*out); }
  void Lend() override;
  bool TakeBack(int* row, int* column) override;
  RunTimeFailure TakeFailure() override { return TakeOutputFailure(*out); }
  bool IsTerminal() const override { return on_terminal; }
};

// The keyboard: standard input, a byte at a time.
struct StandardInputKeyboard : Keyboard {
  bool IsTerminal() override;
  int ReadByte() override;
  // The bytes standard input holds that a read takes without waiting (0 when it cannot tell).
  size_t TypedAhead() override;
  RunTimeFailure TakeFailure() override { return fault; }
  void DiscardTyped() override;
  RunTimeFailure fault{kDeviceIoError, {}};
};

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

}  // namespace keltra::platform
