#pragma once

// Reading the capture file "PWTemp.txt" item by item, the way the generator
// bridge takes the new password out of what the generator wrote.

#include <cstddef>
#include <string>
#include <string_view>

namespace keltra {

// A reading position in the bytes of a capture file.
struct CaptureReader {
  std::string_view data;  // the bytes up to (not including) the first byte 26
  size_t position = 0;
};

// Starts reading `bytes`; the data ends at the physical end or at the first byte 26.
// The reader looks at `bytes` without copying them, so they must outlive it.
CaptureReader StartCaptureReader(std::string_view bytes);

// True when nothing is left before the end of data.
bool AtEndOfData(const CaptureReader& reader);

// Reads the next item into *item and moves past it and its separator (a comma, or a
// carriage return with the line feed that follows it). Returns false, leaving *item
// untouched, when the end of data comes while an item is being looked for (only
// blanks were left); the caller raises "Input past end of file".
bool ReadNextItem(CaptureReader& reader, std::string* item);

}  // namespace keltra
