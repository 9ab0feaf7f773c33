// SPDX-License-Identifier: MIT
// The generator's standard error while it has the terminal: a pseudo-terminal of keltra's own,
// of the real window's size, whose every byte keltra relays to the screen's terminal as it
// comes, so that the generator still writes on a terminal and keltra knows whether it did.
#pragma once

#include <stddef.h>
#include <sys/ioctl.h>

#include <string_view>

#include "platform/waits.h"

namespace keltra::platform {

// Where the generator's standard error goes, as keltra's own was found.
enum class GeneratorError {
  kRelayed,    // keltra's standard error is the screen's terminal: through the relay
  kElsewhere,  // it goes elsewhere (a file, a pipe, another terminal): left as it is
  kStraight,   // it is the screen's terminal, and no pseudo-terminal could be made for it
};

struct LentTerminal {
  GeneratorError error = GeneratorError::kElsewhere;
  int terminal = -1;  // the screen's terminal, the relay's end
  int master = -1;    // keltra's side of the pseudo-terminal, read without waiting
  int slave = -1;     // the generator's standard error
  bool lent = false;
  bool wrote = false;  // something was relayed since the lend
  // The first bytes relayed since the lend, to be followed on keltra's copy of the screen, and
  // whether they are all that was relayed. Held without allocating: the relay runs inside the
  // wait for the interpreter.
  char kept[4096] = {};
  size_t kept_size = 0;
  bool kept_all = true;
  winsize size = {};          // the window size the pseudo-terminal was given last
  WatchedInput watched = {};  // the master, for every wait while lent

  LentTerminal() = default;
  ~LentTerminal();
  LentTerminal(const LentTerminal&) = delete;
  LentTerminal& operator=(const LentTerminal&) = delete;
};

// Looks at keltra's standard error and, where it is the terminal `terminal` the screen is drawn
// on, makes the pseudo-terminal for the generator's (kStraight when the system has none to
// give). Once a run; the descriptors are never inherited but as the generator's standard error.
void OpenLentTerminal(LentTerminal& lent, int terminal);

// Whether the descriptors `first` and `second` are the same terminal.
bool SameTerminal(int first, int second);

// The terminal lent: the pseudo-terminal gets the window's size, and every wait relays what
// the generator writes on it.
void LendTerminal(LentTerminal& lent);

// The terminal taken back once the generator and all it started have ended: what it wrote and
// keltra has not relayed yet is relayed now. True when it wrote anything since the lend.
bool TakeLentTerminalBack(LentTerminal& lent);

// What the generator wrote since the lend, when all of it was kept; empty otherwise.
std::string_view KeptWrites(const LentTerminal& lent);

// The standard error the generator gets: the pseudo-terminal while lent; -1 for keltra's own.
int GeneratorErrorDescriptor(const LentTerminal& lent);

}  // namespace keltra::platform
