#include "platform/console.h"

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"

namespace keltra::platform {
namespace {

struct StandardInputKeyboard : Keyboard {
  bool IsTerminal() override { return isatty(0) == 1; }
  int ReadByte() override {
    for (;;) {
      unsigned char byte;
      ssize_t got = read(0, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && errno == EINTR) return kInterrupted;
      return -1;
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
  std::string_view rest = out.held;
  while (!rest.empty() && !out.failed) {
    ssize_t put = write(out.fd, rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put < 0 && errno == EPIPE) RequestEndingBySignal(SIGPIPE);
      out.failed = true;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(put));
  }
  out.held.clear();
}

Keyboard& StandardInput() {
  static StandardInputKeyboard keyboard;
  return keyboard;
}

bool StandardOutputIsTerminal() {
  return isatty(1) == 1;
}

}  // namespace keltra::platform
