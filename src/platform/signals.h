#pragma once

#include <signal.h>

namespace keltra::platform {

// Takes the signals the run answers: the interrupt key (SIGINT) sets the break request;
// SIGTERM, SIGHUP and SIGQUIT ask for the run to end by them (RequestEndingBySignal); a closed
// output pipe (SIGPIPE) and a file-size limit (SIGXFSZ) come back as write errors instead of
// killing the program. Handlers are installed without SA_RESTART, so a waiting read returns
// at once. A signal that was ignored when the program started stays ignored.
void TakeSignals();

// The signals TakeSignals changed the handling of; a child gets the system's own handling
// of these back.
void SignalsTaken(sigset_t* signals);

// Gives `signal_number` to `handler`, unless whoever started the program had it ignored
// (nohup, a background job): such a signal stays ignored, for the generator too.
void TakeSignal(int signal_number, void (*handler)(int));

// Raises `signal_number` with the system's own handling, at once, also from its handler.
void RaiseWithDefaultHandling(int signal_number);

// Ends the process by `signal_number`, with the system's own handling, as a POSIX tool does.
[[noreturn]] void EndBySignal(int signal_number);

}  // namespace keltra::platform
