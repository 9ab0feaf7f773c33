// SPDX-License-Identifier: MIT

#pragma once

namespace keltra::platform {

// Makes sure descriptors 0, 1 and 2 are open before the program opens anything, so that no
// pipe or file of its own ever takes one of them. A closed one gets a placeholder that can
// be neither read nor written: reading standard input or writing standard output or
// standard error fails there as on the closed descriptor (EBADF), so a closed standard input
// or output is a "Device I/O error" naming it, and what is written to a closed standard error
// is lost. Call it first of all, as the program starts.
void KeepStandardDescriptorsTaken();

}  // namespace keltra::platform
