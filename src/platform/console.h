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
// terminal, or is a terminal too narrow for the screen (then `on_terminal` is set).
struct PlainDisplay : Display {
  Output* out;
  bool on_terminal = false;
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
  bool IsTerminal() const override { return on_terminal; }
};

// How a typed reply reaches the program.
enum class ReplyTyping {
  // Byte by byte from a file, a pipe or a terminal in line mode whose screen is not the
  // output; the program shows the reply in its output itself.
  kBytes,
  // A line in the terminal's own line mode, which shows the reply and ends its line on the
  // screen the output goes to.
  kTerminalLines,
  // Key by key, unechoed, for the one-line editor.
  kSingleKeys,
};

// The keyboard: standard input, a byte at a time.
struct Keyboard {
  virtual ~Keyboard() = default;
  virtual bool IsTerminal() = 0;
  // The next byte typed, or -1 when the input has ended. Returns early, with kInterrupted,
  // when a signal arrived while waiting, so that the caller can look at the break request.
  virtual int ReadByte() = 0;
  // As ReadByte, but waits at most `milliseconds` (-1: as long as it takes); kNoByteYet
  // when nothing came in time. A keyboard that cannot wait for a limited time just reads.
  virtual int ReadByteWithin(int milliseconds) {
    (void)milliseconds;
    return ReadByte();
  }
  // Empties the keyboard buffer: what was typed and not yet read is dropped.
  virtual void DiscardTyped() = 0;
  virtual ReplyTyping Typing() { return ReplyTyping::kBytes; }
};

inline constexpr int kInterrupted = -2;
inline constexpr int kNoByteYet = -3;

Keyboard& StandardInput();

bool StandardOutputIsTerminal();

}  // namespace keltra::platform
