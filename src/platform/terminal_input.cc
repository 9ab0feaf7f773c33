// SPDX-License-Identifier: MIT

#include "platform/terminal_input.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/job_control.h"
#include "seams/break_request.h"
#include "seams/keyboard.h"

namespace keltra::platform {
int ReadMoreInput(TerminalInput& input, int milliseconds, WakeFor wake) {
  if (input.ended) return kEndOfInput;
  int64_t deadline = milliseconds < 0 ? -1 : MillisecondsNow() + milliseconds;
  for (;;) {
    int left =
        deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - MillisecondsNow()));
    // Marked before the wait: the interrupt key empties what was typed, so bytes seen
    // waiting may be gone when they are read, and a signal then cuts the read short.
    BlockingCall during;
    WaitEnd end = WaitForInput(input.fd, left, wake);
    if (end == WaitEnd::kTimedOut) return kNoByteYet;
    if (end == WaitEnd::kSignalled) {
      if (input.redraws != nullptr && DrawAgainIsDue()) {
        input.redraws->Flush();  // a terminal display draws what is due before it flushes
        if (input.redraws_to != nullptr && input.redraws_to->failure_untaken) return kInputFault;
        continue;
      }
      return kInterrupted;
    }
    char bytes[64];
    ssize_t got = read(input.fd, bytes, sizeof bytes);
    if (got > 0) {
      input.held.append(bytes, static_cast<size_t>(got));
      return kInputAdded;
    }
    if (got < 0 && errno == EINTR) return kInterrupted;
    if (got < 0 && errno == EAGAIN) {
      // Said to be ready, and nothing there: looked at again a moment later, never in a
      // loop that takes the processor.
      if (WaitForInput(-1, kInputRetry, wake) == WaitEnd::kSignalled) return kInterrupted;
      continue;
    }
    input.ended = true;
    return kEndOfInput;
  }
}

ReportAhead CursorReportAhead(std::string_view bytes, size_t* length) {
  *length = 0;
  if (bytes.empty() || bytes[0] != '\x1b') return ReportAhead::kNone;
  if (bytes.size() == 1) return ReportAhead::kPartial;
  if (bytes[1] != '[') return ReportAhead::kNone;
  size_t at = 2;
  for (char separator : {';', 'R'}) {
    size_t digits = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 5) {
      ++at;
      ++digits;
    }
    if (at == bytes.size()) return ReportAhead::kPartial;
    if (digits == 0 || bytes[at] != separator) return ReportAhead::kNone;
    ++at;
  }
  *length = at;
  return ReportAhead::kWhole;
}

}  // namespace keltra::platform
