#include "platform/console.h"

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/write_all.h"
#include "seams/break_request.h"

namespace keltra::platform {
namespace {

struct StandardInputKeyboard : Keyboard {
  // On a terminal, a descriptor of it that never blocks (see TerminalInput::read_fd).
  int read_fd = isatty(0) == 1 ? NonBlockingDescriptorOf(0) : -1;
  bool IsTerminal() override { return isatty(0) == 1; }
  int ReadByte() override {
    for (;;) {
      // The wait wakes for a signal, also for one that came before it: a break is seen
      // before the end of the input that follows it.
      if (WaitForInput(0, -1, WakeFor::kAnySignal) == WaitEnd::kSignalled) return kInterrupted;
      unsigned char byte;
      ssize_t got = read(read_fd >= 0 ? read_fd : 0, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && errno == EAGAIN) continue;
      if (got < 0 && errno == EINTR) return kInterrupted;
      return kEndOfInput;
    }
  }
  void DiscardTyped() override {
    if (IsTerminal()) tcflush(0, TCIFLUSH);
  }
};

}  // namespace

void WriteOut(Output& out, std::string_view bytes) {
  if (out.failed) return;
  out.held.append(bytes);
  if (out.held.size() >= 8192) FlushOut(out);
}

void FlushOut(Output& out) {
  if (!out.failed && !out.held.empty()) {
    int error = WriteAll(out.fd, out.held);
    if (error == EPIPE) RequestEndingBySignal(SIGPIPE);
    if (error != 0) out.failed = true;
  }
  out.held.clear();
}

Keyboard& StandardInput() {
  static StandardInputKeyboard keyboard;
  return keyboard;
}

bool StandardInputIsTerminal() {
  return isatty(0) == 1;
}

bool StandardOutputIsTerminal() {
  return isatty(1) == 1;
}

}  // namespace keltra::platform
