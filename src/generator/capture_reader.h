// SPDX-License-Identifier: MIT

#pragma once

// Reading the capture file "PWTemp.txt" item by item, the way the generator bridge takes the
// new password out of what the generator wrote. The bytes come in chunks of any size, and of
// each item only its first characters are kept, so that a capture of any size is read in
// the same small room.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/program.h"

namespace keltra {

// As many characters of an item as can reach the password field.
inline constexpr size_t kKeptItemLength = kPasswordWidth;

// Where the reader stands between two bytes.
enum class CaptureState {
  kBeforeItem,    // skipping the blanks before an item
  kUnquoted,      // in an unquoted item
  kQuoted,        // in a quoted item
  kAfterQuote,    // after a quoted item's closing quote, skipping blanks
  kAfterLineEnd,  // a line end's first byte ended an item; its other half may follow
  kEnded,         // the end of data has come
};

// Whether the bytes seen so far can be UTF-8: the start of well-formed text (no overlong
// form, no surrogate, nothing above U+10FFFF), `needed` continuation bytes still to come.
struct Utf8Check {
  bool broken = false;
  int needed = 0;
  unsigned char lowest = 0x80;  // the range the next continuation byte must lie in
  unsigned char highest = 0xBF;
};

// Takes `bytes` into the check; zero bytes, which never reach an item, are passed over.
void CheckUtf8(Utf8Check& check, std::string_view bytes);

// A reading of one capture file, begun by CaptureReader{}.
struct CaptureReader {
  size_t kept_length = kKeptItemLength;  // how many characters of an item are kept
  CaptureState state = CaptureState::kBeforeItem;
  bool blanks_before_item = false;  // blanks came since the last item ended
  char line_end_rest = 0;           // after a line end's first byte: the byte that completes it
  bool leading = true;              // unquoted: no byte but tabs so far
  bool more_after_kept = false;     // unquoted: more than blanks came after the kept part
  std::string item;                 // the item being read, its kept part
  bool past_end = false;            // the data ended after blanks only
  Utf8Check utf8;                   // the item being read, all of it
  bool item_is_utf8 = false;        // the last item read, all of it, is well-formed UTF-8
};

// What a step of the reading came to.
enum class CaptureRead {
  kItem,             // an item was read into *item
  kMoreBytesNeeded,  // all of *bytes was read; what follows is needed
  kEndOfData,        // the data ended with no item left
  kPastEnd,          // the data ended while an item was looked for: only blanks were left
};

// Reads on in *bytes, the next bytes of the capture file, taking from its front what it
// reads, up to the end of the next item and its separator: a comma or a line end, which is a
// carriage return, a line feed, or either followed by the other (CR LF, LF CR). `last` says no
// bytes follow *bytes: the physical end of the file. The data also ends at the first byte 26;
// nothing after it is read. Of every item, its first `kept_length` characters are kept, as the item
// rules make them (the password field takes no more). On kPastEnd the caller raises "Input past end
// of file".
CaptureRead ReadCapture(CaptureReader& reader, std::string_view* bytes, bool last,
                        std::string* item);

}  // namespace keltra
