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

// Opens, once, a descriptor of keltra's own for writing to standard output or standard error
// (`fd` 1 or 2) whose writes never block, where `fd` is a pipe or a terminal, the outputs
// that can keep a write waiting (a full pipe, a terminal stopped by Ctrl+S). The flag is not
// shared with whoever else has the output open.
void OpenNonBlockingWriter(int fd);

// WriteAll for standard output or standard error, through its non-blocking descriptor when
// OpenNonBlockingWriter made one: while the output has no room it waits, and gives up once
// the run is to end by a signal (EndingSignal) or, with `break_stops`, a break is pending.
// Returns 0, EINTR when it gave up (what was not written yet is dropped), or the errno of
// the write that failed. Safe in a signal handler.
int WriteAllWaking(int fd, std::string_view bytes, bool break_stops = false);

}  // namespace keltra::platform
