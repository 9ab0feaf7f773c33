// SPDX-License-Identifier: MIT

#include "platform/raw_mode.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace keltra::platform {
namespace {

// The terminal's settings as they were found, and whether raw mode is on. Kept for the
// whole run in one place, so that a signal handler can give them back.
struct RawModeState {
  int fd = -1;
  termios saved = {};
  bool have_saved = false;
  std::atomic<bool> raw{false};
  // The interrupt key is a key like any other (the wait for one key), not a signal.
  std::atomic<bool> interrupt_is_key{false};
};

// Reached by the stop and continue handlers (job_control) and by the fault handler's give-back
// (RestoreTerminalNow), which leave and enter raw mode over the saved settings.
RawModeState raw_mode;

}  // namespace

bool SaveTerminalSettings(int fd) {
  if (raw_mode.have_saved) return true;
  if (tcgetattr(fd, &raw_mode.saved) != 0) return false;
  raw_mode.fd = fd;
  raw_mode.have_saved = true;
  return true;
}

bool EnterRawMode(int fd) {
  if (!SaveTerminalSettings(fd)) return false;
  termios raw = raw_mode.saved;
  // No flow control either: Ctrl+S and Ctrl+Q reach the editor as the control bytes they are.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (raw_mode.interrupt_is_key.load()) raw.c_cc[VINTR] = _POSIX_VDISABLE;
  if (tcsetattr(raw_mode.fd, TCSANOW, &raw) != 0) return false;
  raw_mode.raw.store(true);
  return true;
}

void LeaveRawMode() {
  raw_mode.raw.store(false);
  if (!raw_mode.have_saved) return;
  // A signal that interrupts the giving back is the one failure worth another try; on any
  // other the terminal is gone or refuses, and there is nothing left to give back to.
  while (tcsetattr(raw_mode.fd, TCSANOW, &raw_mode.saved) != 0 && errno == EINTR) {
  }
}

bool LendWithoutEcho() {
  raw_mode.raw.store(false);
  if (!raw_mode.have_saved) return false;
  termios lent = raw_mode.saved;
  lent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  int set = 0;
  while ((set = tcsetattr(raw_mode.fd, TCSANOW, &lent)) != 0 && errno == EINTR) {
  }
  return set == 0;
}

bool AwaitOneKeyNow(int fd) {
  if (isatty(fd) != 1) return false;
  TakeInterruptAsKey(true);
  bool raw = EnterRawMode(fd);
  TakeInterruptAsKey(false);
  if (!raw) return false;
  // Refused (a terminal that hung up), what was typed before stays: it may be the key, which
  // is what a terminal that cannot be told to forget it gives.
  tcflush(fd, TCIFLUSH);
  for (;;) {
    pollfd wanted = {fd, POLLIN, 0};
    if (poll(&wanted, 1, -1) < 0 && errno != EINTR) break;
    unsigned char key = 0;
    ssize_t got = read(fd, &key, 1);
    if (got == 1 || got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  LeaveRawMode();
  return true;
}

bool RawModeIsOn() {
  return raw_mode.raw.load();
}

int RawModeTerminal() {
  return raw_mode.fd;
}

void TakeInterruptAsKey(bool as_key) {
  raw_mode.interrupt_is_key.store(as_key);
}

}  // namespace keltra::platform
