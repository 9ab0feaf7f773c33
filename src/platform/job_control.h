// SPDX-License-Identifier: MIT

// The terminal across a stop and `fg`, a new window size, a lend to the generator and every
// way out: the stop key gives the terminal back, going on takes it again, and the screen is
// drawn again at the next chance.
#pragma once

#include "platform/console.h"
#include "platform/terminal_sequences.h"

namespace keltra::platform {

// The sequences the text screen is drawn with, from which every way out makes what it
// writes to give the terminal back. Set once, before the screen is drawn.
void UseScreenSequences(const ScreenSequences& sequences);

// Notes that the screen is drawn on the output terminal `fd`, so that every way out resets
// its scroll region and colours and shows the cursor again, and a stop and `fg` has the
// screen drawn again (DrawAgainIsDue).
void NoteScreenDrawnOn(int fd);

// Gives the terminal back at once: the saved settings, the full scroll region, colours
// reset, the cursor shown where it stands. Safe to call from a signal handler; doing it a
// second time does nothing more.
void RestoreTerminalNow();

// Lets the stop key (Ctrl+Z, SIGTSTP) give the terminal back before the program stops, and
// going on (SIGCONT) take it again and have the screen drawn again at the next chance.
void TakeStopKey();

// Lets a new window size (SIGWINCH) have the screen drawn again from what keltra has drawn,
// at the next chance, as after `fg`.
void FollowWindowSize();

// The end of a run on a terminal: what `out` holds is written first, then the terminal is
// given back as RestoreTerminalNow does. Nothing is cleared.
void EndTerminal(Output& out);

// While the terminal is lent, a stop leaves it alone but for the cursor, and going on only
// notes that the screen is to be drawn again once it is taken back.
void NoteTerminalLent(bool lent);
// Whether the program went on after a stop while the terminal was lent (once: it is
// forgotten here).
bool TakeContinuedWhileLent();

// The screen is to be drawn again at the next chance.
void DrawAgainLater();
// Whether the screen is due to be drawn again (once: it is forgotten here).
bool TakeDrawAgain();
// Whether the screen is due to be drawn again, without forgetting it (the display that
// draws it does, by TakeDrawAgain).
bool DrawAgainIsDue();

}  // namespace keltra::platform
