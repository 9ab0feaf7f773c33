// SPDX-License-Identifier: MIT

#pragma once

#include <sys/types.h>

#include "platform/signals.h"

namespace keltra::platform {

// Waits until `child` has ended, reaps it and returns its status (as waitpid gives it; 0 when
// it could not be waited for); `ended` is a descriptor that becomes readable then (-1: none,
// the end is looked for often). An ending signal, or a SIGINT sent to keltra alone, that comes
// meanwhile is passed on to the child (TakeSignalToPassOn); a child that has not ended two
// seconds after the first one is killed. Where `signals.endings_wake`, the child's end wakes
// the wait when there is no descriptor.
int WaitForChild(pid_t child, int ended, const ChildSignals& signals);

}  // namespace keltra::platform
