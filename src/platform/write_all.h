// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string_view>

namespace keltra::platform {

// Writes all of `bytes` to the descriptor `fd`, going on after partial writes and after
// signals. Returns 0, or the errno of the write that failed (ENOSPC for one that took
// nothing, since what takes nothing will take nothing more). Safe in a signal handler.
int WriteAll(int fd, std::string_view bytes);

// The same at `offset` of a file, leaving the descriptor's own offset alone.
int WriteAllAt(int fd, int64_t offset, std::string_view bytes);

// WriteAll for an output that can keep a write waiting (a full pipe or socket, a terminal
// stopped by Ctrl+S), standard output or standard error: while the output has no room it
// waits, and gives up once the run is to end by a signal (EndingSignal) or, with
// `break_stops`, a break is pending. The output is used as it was given: it is never opened
// anew, and its open file's flags (O_NONBLOCK) are never changed, so that whoever shares it
// finds it as it was. A pipe or a socket takes each piece with a write that never blocks
// (RWF_NOWAIT); a pipe that refuses it (a named FIFO, or a system without that write) is
// written no more than the room it has, blocking, and a socket or a terminal is waited for
// with poll(2), then written at most PIPE_BUF bytes at a time; a signal cuts such a write
// short (see BlockingCall), and so does a break that is to stop it. Returns 0, EINTR when it gave
// up (what was not written yet is dropped), or the errno of the write that failed. Safe in a signal
// handler.
int WriteAllWaking(int fd, std::string_view bytes, bool break_stops = false);

}  // namespace keltra::platform
