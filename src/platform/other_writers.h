// SPDX-License-Identifier: MIT

#pragma once

namespace keltra::platform {

// Whether a process other than this one has the file that `fd` is open on open for writing,
// as far as the system shows it: the processes whose descriptors this one may look at in
// /proc (those of the same user). False where it cannot tell (no /proc).
bool OpenForWritingElsewhere(int fd);

}  // namespace keltra::platform
