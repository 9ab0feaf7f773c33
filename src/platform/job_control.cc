// SPDX-License-Identifier: MIT

#include "platform/job_control.h"

#include <errno.h>
#include <signal.h>

#include <atomic>
#include <string>

#include "platform/raw_mode.h"
#include "platform/signals.h"
#include "platform/waits.h"
#include "platform/write_all.h"

namespace keltra::platform {
namespace {

// The state the stop, continue and resize handlers (and RestoreTerminalNow, which the fault
// handler calls) reach; nothing else of the terminal is kept here.

// The terminal the screen is drawn on (-1: none): OnStopKey, OnContinue, OnResize and
// RestoreTerminalNow write to it or wake the run for it.
std::atomic<int> drawn_on_fd{-1};
// The generator has the terminal: OnStopKey and OnContinue leave it as the generator has it.
std::atomic<bool> terminal_lent{false};
// Set by OnContinue and OnResize: the program went on after a stop, or the window has a new
// size, with the screen its own: it is to be drawn again.
std::atomic<bool> continued{false};
// Set by OnStopKey, read by OnContinue: raw mode was on when the stop came.
std::atomic<bool> raw_before_stop{false};
// Set by OnContinue: the program went on after a stop while the terminal was lent; the shell
// has written on the screen meanwhile, so it is drawn again when it is taken back.
std::atomic<bool> continued_while_lent{false};

// What OnStopKey and RestoreTerminalNow write to give the terminal back, made once before
// the screen is drawn.
std::string give_back;
std::string lent_give_back;  // OnStopKey's while the generator has the terminal

// Ctrl+Z: the terminal is given back before the program stops (while the generator has it,
// it is left as the generator has it but for what keltra changed: the scroll region, the
// cursor it hid and the echo it turned off).
void OnStopKey(int) {
  int saved_errno = errno;
  int fd = drawn_on_fd.load();
  bool lent = terminal_lent.load();
  if (!lent) raw_before_stop.store(RawModeIsOn());
  if (fd >= 0) {
    // Written as every give-back is: a terminal stopped by Ctrl+S keeps the write waiting
    // only until an ending signal comes. That wait takes the wake-ups meant for the run, so
    // the run's waits are woken again to look at what the signals asked for.
    WriteAllWaking(fd, lent ? lent_give_back : give_back);
    WakeWaits();
  }
  LeaveRawMode();
  RaiseWithDefaultHandling(SIGTSTP);  // stops here until continued
  TakeSignal(SIGTSTP, OnStopKey);
  errno = saved_errno;
}

// Going on (fg, or SIGCONT after any stop): raw mode again at once, and the screen drawn
// again from what keltra has drawn, at the next chance the run gives (a wait for a key, or
// the next thing written).
void OnContinue(int) {
  int saved_errno = errno;
  if (terminal_lent.load()) {
    continued_while_lent.store(true);
    // Refused, the terminal stays as the shell left it: a handler has no one to tell.
    (void)LendWithoutEcho();
  }
  if (!terminal_lent.load()) {
    // Refused, the keys are read as the shell left the terminal until raw mode is entered
    // again (the wait for one key, the take-back after the generator): a handler has no one
    // to tell.
    if (raw_before_stop.exchange(false) || RawModeIsOn()) (void)EnterRawMode(RawModeTerminal());
    if (drawn_on_fd.load() >= 0) {
      continued.store(true);
      WakeWaits();
    }
  }
  errno = saved_errno;
}

// A new size of the window: the screen is drawn again at the next chance, as after `fg`
// (while the generator has the terminal, once it is taken back).
void OnResize(int) {
  int saved_errno = errno;
  if (drawn_on_fd.load() >= 0) {
    continued.store(true);
    if (!terminal_lent.load()) WakeWaits();
  }
  errno = saved_errno;
}

}  // namespace

void UseScreenSequences(const ScreenSequences& sequences) {
  give_back = GiveBackSequence(sequences);
  lent_give_back = sequences.save_cursor + sequences.full_region + sequences.restore_cursor +
                   sequences.show_cursor;
}

void NoteScreenDrawnOn(int fd) {
  drawn_on_fd.store(fd);
}

void RestoreTerminalNow() {
  int fd = drawn_on_fd.exchange(-1);
  if (fd >= 0) WriteAllWaking(fd, give_back);
  LeaveRawMode();
}

void TakeStopKey() {
  TakeSignal(SIGTSTP, OnStopKey);
  TakeSignal(SIGCONT, OnContinue);
}

void FollowWindowSize() {
  TakeSignal(SIGWINCH, OnResize);
}

void EndTerminal(Output& out) {
  FlushOut(out);
  RestoreTerminalNow();
}

void NoteTerminalLent(bool lent) {
  terminal_lent.store(lent);
}

bool TakeContinuedWhileLent() {
  return continued_while_lent.exchange(false);
}

void DrawAgainLater() {
  continued.store(true);
}

bool TakeDrawAgain() {
  return continued.exchange(false);
}

bool DrawAgainIsDue() {
  return continued.load();
}

}  // namespace keltra::platform
