// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

#include "seams/failure.h"

namespace keltra {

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

// What ReadByte and ReadByteWithin return besides a byte (0 to 255).
inline constexpr int kEndOfInput = -1;
inline constexpr int kInterrupted = -2;  // a signal came while waiting
inline constexpr int kNoByteYet = -3;    // nothing came in time
inline constexpr int kInputFault = -4;   // reading failed: TakeFailure says how

// The keyboard: standard input, a byte at a time.
//
// How it fails: a read that fails answers kInputFault in place of a byte, and keeps the
// failure, in the one shape every seam answers in (RunTimeFailure), for TakeFailure to hand
// over: the caller raises it right after the read (ReadTypedByte does).
struct Keyboard {
  virtual ~Keyboard() = default;
  virtual bool IsTerminal() = 0;
  // The next byte typed, or kEndOfInput. Returns early, with kInterrupted, when a signal
  // arrived while waiting, so that the caller can look at the break request.
  // A read that fails, other than by a signal, answers kInputFault.
  virtual int ReadByte() = 0;
  // As ReadByte, but waits at most `milliseconds` (-1: as long as it takes); kNoByteYet
  // when nothing came in time. A keyboard that cannot wait for a limited time just reads.
  virtual int ReadByteWithin(int milliseconds) {
    (void)milliseconds;
    return ReadByte();
  }
  // How many bytes were typed ahead: already there to be read, without waiting for more.
  virtual size_t TypedAhead() { return 0; }
  // Waits for one key, not echoed and without Enter, and returns its first byte (or
  // kEndOfInput, kInputFault, or kInterrupted when a signal came first).
  virtual int AwaitKey() { return ReadByte(); }
  // The failure the last kInputFault stands for: its number ("Device I/O error") and what
  // failed and why ("standard input: Is a directory"). Taken once, right after that answer.
  virtual RunTimeFailure TakeFailure() { return RunTimeFailure{kDeviceIoError, {}}; }
  // Empties the keyboard buffer: what was typed and not yet read is dropped.
  virtual void DiscardTyped() = 0;
  virtual ReplyTyping Typing() { return ReplyTyping::kBytes; }
};

}  // namespace keltra
