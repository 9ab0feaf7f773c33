// SPDX-License-Identifier: MIT

// The one table of the one-line editor's keys by the terminfo capabilities that say what
// a terminal's keys send, and the keys of a loaded entry read through it.
#pragma once

#include <span>

#include "seams/keys.h"

namespace keltra::platform {

// A key of the editor and the capability of the entry that names its bytes.
struct KeyCapability {
  const char* capability;
  KeyName name;
};

// Every row of the table, in its order: the unmodified keys (Home and End also as Find and
// Select, as a VT220 keyboard has them), their Shift forms, which the editor takes as the
// keys themselves, and Ctrl+Left, Ctrl+Right and Ctrl+End (extended capabilities).
std::span<const KeyCapability> KeyCapabilities();

// The keys of the loaded entry (LoadedTerminfoEntry), a row for each row of KeyCapabilities in
// its order: the bytes without padding, empty where the entry does not name the key. The
// entry describes its keys with the keypad in transmit mode (smkx) where it has one.
KeyTable KeysOfLoadedEntry();

}  // namespace keltra::platform
