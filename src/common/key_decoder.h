#pragma once

// Turning the bytes a terminal sends into the keys of the one-line editor: plain bytes,
// the escape sequences of the usual terminal families, and Esc told apart from a sequence.

#include <cstddef>
#include <string_view>

namespace keltra {

enum class KeyName {
  kCharacter,
  kEnter,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kCtrlLeft,
  kCtrlRight,
  kCtrlEnd,
  kEscape,
  kInsert,
  kTab,
  kUp,
  kDown,
  kPageUp,
  kPageDown,
  kAltCombination,
  kFunctionKey,
  kBreak,
  kIgnored
};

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

// Decodes the first key in `bytes`. With `more_may_come` a proper prefix of a sequence asks
// for more bytes; without it, what is there is decoded (a lone ESC is Esc; ESC [ ... or
// ESC O unfinished is ignored whole). Empty `bytes` always asks for more.
//
// Plain bytes: CR and LF are Enter, DEL and ^H Backspace, 9 Tab, 3 (Ctrl+C) Break, other
// control bytes are ignored; 32..126 and every byte from 128 up are characters.
// ESC and an ordinary byte is an Alt combination; ESC before a whole sequence (ESC ESC [ A)
// is one too. Ctrl+C is never swallowed: ESC 3 gives Esc, then Break.
// Sequences: the fixed ones of xterm, VT220, rxvt and the Linux console, and their modified
// forms ESC [ 1 ; m X, ESC [ n ; m ~ and rxvt's ESC [ n ^ (Ctrl), $ (Shift), @ (Ctrl+Shift).
// Of the modifiers, any with Alt makes an Alt combination; Ctrl makes Ctrl+Left,
// Ctrl+Right and Ctrl+End, and any other Ctrl combination an ignored key; Shift alone
// leaves the key as it is. Every other sequence is consumed whole as an ignored key.
DecodedKey DecodeKey(std::string_view bytes, bool more_may_come);

}  // namespace keltra
