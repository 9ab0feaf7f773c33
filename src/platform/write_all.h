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

}  // namespace keltra::platform
