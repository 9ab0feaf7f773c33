// The terminal across a stop and `fg`, a new window size, a lend to the generator and every
// way out: the stop key gives the terminal back, going on takes it again, and the screen is
// drawn again at the next chance.
#pragma once

#include "platform/console.h"
#include "platform/terminal_sequences.h"
#include "seams/display.h"

namespace keltra::platform {

// The sequences the text screen is drawn with, for every display and every way out. Set
// once, before the screen is drawn.
void UseScreenSequences(const ScreenSequences& sequences);
const ScreenSequences& CurrentScreenSequences();

// Notes that `display` draws the screen on the output terminal `fd`, so that every way out
// resets its scroll region and colours and shows the cursor again, and a stop and `fg`
// draws the screen again (`display` is flushed to draw it; it writes to `output`).
void NoteScreenDrawnOn(int fd, Display* display, Output* output);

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
// The display noted by NoteScreenDrawnOn draws the screen again when it is due; true when
// it was.
bool DrawAgainIfDue();
// The failure the display noted by NoteScreenDrawnOn met and nobody has taken yet, once
// (Display::TakeFailure); number 0 when there is none.
RunTimeFailure TakeDrawnDisplayFailure();
// Whether that display has such a failure, without taking it.
bool DrawnDisplayFailed();

}  // namespace keltra::platform
