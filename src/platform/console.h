#pragma once

#include <string>
#include <string_view>

#include "common/screen.h"

namespace keltra::platform {

// The standard output, held in a buffer and written with write(2) when flushed.
struct Output {
  int fd = 1;
  std::string held;
  bool failed = false;  // a write failed; what follows is dropped
  // A closed pipe ends the run as SIGPIPE would; any other fault only drops the output.
};

void WriteOut(Output& out, std::string_view bytes);
void FlushOut(Output& out);

// A display that writes screen text as plain text, without control sequences, each end of a
// row as carriage return and line feed: the form screen text takes when the output is not a
// terminal.
struct PlainDisplay : Display {
  Output* out;
  explicit PlainDisplay(Output* output) : out(output) {}
  void Clear() override {}
  void Put(std::string_view text) override { WriteOut(*out, text); }
  void NextRow(bool) override { WriteOut(*out, "\r\n"); }
  void MoveCursor(int, int) override {}
  void ShowCursor(bool) override {}
  void Beep() override {}
  void Flush() override { FlushOut(*out); }
  void Lend() override {}
  bool TakeBack(int*, int*) override { return false; }
};

// The keyboard: standard input, a byte at a time.
struct Keyboard {
  virtual ~Keyboard() = default;
  virtual bool IsTerminal() = 0;
  // The next byte typed, or -1 when the input has ended. Returns early, with kInterrupted,
  // when a signal arrived while waiting, so that the caller can look at the break request.
  virtual int ReadByte() = 0;
  // Empties the keyboard buffer: what was typed and not yet read is dropped.
  virtual void DiscardTyped() = 0;
};

inline constexpr int kInterrupted = -2;

Keyboard& StandardInput();

bool StandardOutputIsTerminal();

}  // namespace keltra::platform
