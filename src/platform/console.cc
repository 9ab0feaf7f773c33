// SPDX-License-Identifier: MIT

#include "platform/console.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/error_mapping.h"
#include "platform/raw_mode.h"
#include "platform/signals.h"
#include "platform/waits.h"
#include "platform/write_all.h"
#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra::platform {

bool StandardInputKeyboard::IsTerminal() {
  return isatty(0) == 1;
}

int StandardInputKeyboard::ReadByte() {
  for (;;) {
    // The wait wakes for a signal, also for one that came before it: a break is seen
    // before the end of the input that follows it. A terminal's typed bytes can be gone
    // when they are read (the interrupt key empties them): the read is marked before the
    // wait, so that a signal after it cuts the read short.
    BlockingCall during;
    if (WaitForInput(0, -1, WakeFor::kAnySignal) == WaitEnd::kSignalled) return kInterrupted;
    unsigned char byte;
    ssize_t got = read(0, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) return kInterrupted;
    if (got < 0 && errno == EAGAIN) {
      // Said to be ready, and nothing there (an input left non-blocking by whoever shares
      // it): looked at again a moment later, never in a loop that takes the processor.
      if (WaitForInput(-1, kInputRetry, WakeFor::kAnySignal) == WaitEnd::kSignalled) {
        return kInterrupted;
      }
      continue;
    }
    // A fault is not the end of the input: the run ends on it ("Device I/O error" for a
    // directory or a failing device, or a terminal's other side that is gone).
    if (got < 0) {
      int error = errno;
      fault = RunTimeFailure{FailureForError(error, FileStep::kRead),
                             std::string("standard input: ") + std::strerror(error)};
      return kInputFault;
    }
    return kEndOfInput;
  }
}

size_t StandardInputKeyboard::TypedAhead() {
  int waiting = 0;
  if (ioctl(0, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<size_t>(waiting);
}

void StandardInputKeyboard::DiscardTyped() {
  // Refused (a terminal that hung up), what the terminal holds stays typed ahead: it cannot be
  // told to forget it, and nothing else would.
  if (IsTerminal()) tcflush(0, TCIFLUSH);
}

void PlainDisplay::Lend() {
  // A terminal that refuses the lent settings (one that hung up, mostly) is lent as keltra
  // has it, in raw mode: the generator's lines show all the same, the output's settings being
  // the terminal's own.
  if (lends_raw_keys) (void)LendWithoutEcho();
}

bool PlainDisplay::TakeBack(int* row, int* column) {
  (void)row;
  (void)column;
  // A terminal that refuses raw mode again gets its settings as found, as the terminal
  // display gives them: the keys are then read as those settings give them, echoed, and a
  // terminal that hung up ends the input.
  if (lends_raw_keys && !EnterRawMode(RawModeTerminal())) LeaveRawMode();
  return false;
}

namespace {

// True when a closed output pipe is to end the run by SIGPIPE: SIGPIPE was not ignored by
// whoever started the program.
bool SigpipeEndsTheRun() {
  sigset_t taken;
  SignalsTaken(&taken);
  return sigismember(&taken, SIGPIPE) == 1;
}

}  // namespace

void WriteOut(Output& out, std::string_view bytes) {
  if (out.failed) return;
  out.held.append(bytes);
  if (out.held.size() >= 8192) FlushOut(out);
}

void FlushOut(Output& out) {
  if (out.failed || out.held.empty()) {
    out.held.clear();
    return;
  }
  int error = WriteAllWaking(out.fd, out.held, true);
  out.held.clear();
  if (error == 0) return;
  if (error == EINTR) {
    // A signal came while the output had no room: what was held is dropped, and the run
    // takes the break or the ending at its next look. After an ending signal nothing more
    // is written, nor after a break on an output that is not a terminal: the ending's text
    // would wait for a reader that may never read again, and such a run waits for no key.
    if (EndingSignal() != 0 || isatty(out.fd) != 1) out.failed = true;
    return;
  }
  out.failed = true;
  if (error == EPIPE && SigpipeEndsTheRun()) {
    RequestEndingBySignal(SIGPIPE);
    return;
  }
  out.failure = StandardOutputFailure(error);
  out.failure_untaken = !RunIsEnding();
}

RunTimeFailure TakeOutputFailure(Output& out) {
  if (!out.failure_untaken) return RunTimeFailure{0, {}};
  out.failure_untaken = false;
  return out.failure;
}

std::string_view LineEndOn(int fd) {
  termios settings = {};
  if (isatty(fd) != 1 || tcgetattr(fd, &settings) != 0) return "\r\n";
  bool adds_return = (settings.c_oflag & OPOST) != 0 && (settings.c_oflag & ONLCR) != 0;
  return adds_return ? "\n" : "\r\n";
}

RunTimeFailure StandardOutputFailure(int error) {
  return RunTimeFailure{FailureForError(error, FileStep::kWrite),
                        std::string("standard output: ") + std::strerror(error)};
}

bool StandardInputIsTerminal() {
  return isatty(0) == 1;
}

bool StandardOutputIsTerminal() {
  return isatty(1) == 1;
}

}  // namespace keltra::platform
