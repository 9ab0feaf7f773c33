// SPDX-License-Identifier: MIT

#pragma once

// Turning the bytes a terminal sends into the keys of the one-line editor: plain bytes,
// the escape sequences of the usual terminal families, and Esc told apart from a sequence.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "seams/keys.h"

namespace keltra {

// One key; `character` is set for kCharacter only.
struct Key {
  KeyName name = KeyName::kIgnored;
  char character = 0;
};

// complete == false: the bytes so far start a key but do not finish it; read more.
// Otherwise `length` bytes (at least 1) belong to `key`.
struct DecodedKey {
  bool complete = false;
  Key key;
  size_t length = 0;
};

// How the bytes being decoded reached the program.
enum class Arrival {
  kLive,        // as they were typed: ESC and a byte at once is an Alt combination
  kTypedAhead,  // already waiting when the reply began: ESC and a byte are two keys
};

// The sequences of `table` that the decoder can take: those that start with ESC and go on,
// and single control bytes other than ESC, CR, LF, Tab and Ctrl+C (Backspace as ^H or ^?).
// The rest would stand for plain keys, and are left out.
KeyTable UsableKeySequences(const KeyTable& table);

// Decodes the first key in `bytes`. With `more_may_come` a proper prefix of a sequence or of
// a UTF-8 character asks for more bytes; without it, what is there is decoded (a lone ESC is
// Esc; ESC [ ... or ESC O unfinished is ignored whole; a UTF-8 character cut short is a
// character of its first byte). Empty `bytes` always asks for more.
//
// Plain bytes: CR and LF are Enter, DEL and ^H Backspace, 9 Tab, 3 (Ctrl+C) Break, other
// control bytes are ignored; 32..126 are characters. A UTF-8 character of two to four bytes
// is one character key, its character the code point where that fits in a byte, else '?'
// (stock xterm sends Alt+x so, and that cannot be told from typing the character); any
// other byte from 128 up is a character of its own.
// Live, ESC and an ordinary byte is an Alt combination; typed ahead, it is Esc and then that
// byte's key. ESC before a whole sequence (ESC ESC [ A) is an Alt combination either way.
// Ctrl+C is never swallowed: ESC 3 gives Esc, then Break.
// The numeric keypad in application mode: ESC O p to ESC O y are the digits 0 to 9, ESC O j,
// k, l, m, n, o and X the characters * + , - . / and =, ESC O M its Enter.
// Sequences: first those of `table` (the longest that `bytes` starts with; with
// `more_may_come`, a proper prefix of one asks for more); then the fixed ones of xterm, VT220, rxvt
// and the Linux console, and their modified forms ESC [ 1 ; m X, ESC [ n ; m ~ and rxvt's ESC [ n ^
// (Ctrl), $ (Shift), @ (Ctrl+Shift). Of the modifiers, any with Alt makes an Alt combination; Ctrl
// makes Ctrl+Left, Ctrl+Right and Ctrl+End, and any other Ctrl combination an ignored key; Shift
// alone leaves the key as it is. Every other sequence is consumed whole as an ignored key.
DecodedKey DecodeKey(std::string_view bytes, bool more_may_come, Arrival arrival = Arrival::kLive,
                     const KeyTable& table = {});

// `line` without the keys that start with ESC (a terminal's escape sequences, an Esc and an
// Alt combination), as decoded whole: what is left is the text typed. For a line typed in the
// terminal's own line mode, where such keys are not editing keys.
std::string WithoutKeySequences(std::string_view line);

}  // namespace keltra
