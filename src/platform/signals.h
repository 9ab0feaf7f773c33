#pragma once

#include <signal.h>

namespace keltra::platform {

// Takes the signals the run answers: the interrupt key (SIGINT) sets the break request;
// SIGTERM, SIGHUP and SIGQUIT ask for the run to end and are held until it has; a closed
// output pipe (SIGPIPE) and a file-size limit (SIGXFSZ) come back as write errors instead of
// killing the program. Handlers are installed without SA_RESTART, so a waiting read returns
// at once. A signal that was ignored when the program started stays ignored.
void TakeSignals();

// The signals TakeSignals changed the handling of; a child gets the system's own handling
// of these back.
void SignalsTaken(sigset_t* signals);

// The ending signal that has arrived (SIGTERM, SIGHUP or SIGQUIT), or 0.
int PendingEndingSignal();

// Asks for the run to end as `signal_number` would end it, at the next look at the break
// request; used when a closed output pipe is met.
void RequestEndingBySignal(int signal_number);

// Ends the process by `signal_number`, with the system's own handling, as a POSIX tool does.
[[noreturn]] void EndBySignal(int signal_number);

}  // namespace keltra::platform
