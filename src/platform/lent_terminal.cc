// SPDX-License-Identifier: MIT
#include "platform/lent_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/write_all.h"

namespace keltra::platform {
namespace {

// How many reads of 4 KiB take what the generator left once it has ended.
constexpr int kLastReads = 64;

// Relays one read of what the generator wrote; false when nothing was there (or the
// pseudo-terminal has failed, which nothing can mend).
bool RelayOnce(LentTerminal& lent) {
  char bytes[4096];
  ssize_t got = read(lent.master, bytes, sizeof bytes);
  if (got <= 0) return false;
  lent.wrote = true;
  size_t size = static_cast<size_t>(got);
  if (lent.kept_all && lent.kept_size + size <= sizeof lent.kept) {
    std::copy(bytes, bytes + size, lent.kept + lent.kept_size);
    lent.kept_size += size;
  } else {
    lent.kept_all = false;
  }
  // A terminal that refuses the bytes refuses keltra's own next, and that write reports it.
  (void)WriteAllWaking(lent.terminal, std::string_view(bytes, static_cast<size_t>(got)));
  return true;
}

void RelayWhileWaiting(void* data) {
  RelayOnce(*static_cast<LentTerminal*>(data));
}

// The master and slave of a new pseudo-terminal, neither inherited; false when none is left.
bool MakePseudoTerminal(int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0) return false;
  char name[128];
  if (grantpt(*master) == 0 && unlockpt(*master) == 0 &&
      ptsname_r(*master, name, sizeof name) == 0) {
    *slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*slave >= 0) return true;
  }
  close(*master);
  *master = -1;
  return false;
}

}  // namespace

bool SameTerminal(int first, int second) {
  struct stat one = {};
  struct stat other = {};
  if (isatty(first) != 1 || isatty(second) != 1) return false;
  if (fstat(first, &one) != 0 || fstat(second, &other) != 0) return false;
  return one.st_rdev == other.st_rdev;
}

LentTerminal::~LentTerminal() {
  WatchWhileWaiting(nullptr);
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

void OpenLentTerminal(LentTerminal& lent, int terminal) {
  lent.terminal = terminal;
  if (!SameTerminal(terminal, 2)) {
    lent.error = GeneratorError::kElsewhere;
    return;
  }
  lent.error = GeneratorError::kStraight;
  if (!MakePseudoTerminal(&lent.master, &lent.slave)) return;
  // Its bytes go to the terminal as the generator wrote them: the line ends are turned into
  // what the terminal wants by the terminal's own settings, as when it writes there itself.
  termios settings = {};
  if (tcgetattr(lent.slave, &settings) == 0) {
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(lent.slave, TCSANOW, &settings);
  }
  int flags = fcntl(lent.master, F_GETFL);
  if (flags < 0 || fcntl(lent.master, F_SETFL, flags | O_NONBLOCK) != 0) {
    close(lent.master);
    close(lent.slave);
    lent.master = lent.slave = -1;
    return;
  }
  lent.watched = {lent.master, RelayWhileWaiting, &lent};
  lent.error = GeneratorError::kRelayed;
}

void LendTerminal(LentTerminal& lent) {
  if (lent.error != GeneratorError::kRelayed) return;
  winsize size = {};
  if (ioctl(lent.terminal, TIOCGWINSZ, &size) == 0 &&
      (size.ws_row != lent.size.ws_row || size.ws_col != lent.size.ws_col)) {
    if (ioctl(lent.master, TIOCSWINSZ, &size) == 0) lent.size = size;
  }
  lent.wrote = false;
  lent.kept_size = 0;
  lent.kept_all = true;
  lent.lent = true;
  WatchWhileWaiting(&lent.watched);
}

bool TakeLentTerminalBack(LentTerminal& lent) {
  if (!lent.lent) return false;
  lent.lent = false;
  WatchWhileWaiting(nullptr);
  // Everything the generator wrote is there to read by now: a read of the master waits for
  // what is still on its way from the writer's side before it answers that nothing is left.
  // What a writer that outlived the run's ending could go on adding is not waited for: the
  // pseudo-terminal holds less than these reads take.
  for (int reads = 0; reads < kLastReads && RelayOnce(lent); ++reads) {
  }
  return lent.wrote;
}

std::string_view KeptWrites(const LentTerminal& lent) {
  if (!lent.kept_all) return {};
  return std::string_view(lent.kept, lent.kept_size);
}

int GeneratorErrorDescriptor(const LentTerminal& lent) {
  return lent.lent ? lent.slave : -1;
}

}  // namespace keltra::platform
