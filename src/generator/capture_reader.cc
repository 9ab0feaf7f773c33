#include "generator/capture_reader.h"

namespace keltra {

namespace {

constexpr char kZeroByte = 0;
constexpr char kTab = 9;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndOfFileMark = 26;
constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';

bool HasByte(const CaptureReader& reader) {
  return reader.position < reader.data.size();
}

char NextByte(const CaptureReader& reader) {
  return reader.data[reader.position];
}

void SkipBlanks(CaptureReader& reader) {
  while (HasByte(reader) && NextByte(reader) == kBlank) {
    ++reader.position;
  }
}

// Consumes a carriage return that has just been read together with the line feed
// directly after it, if there is one.
void SkipLineFeedAfterCarriageReturn(CaptureReader& reader) {
  if (HasByte(reader) && NextByte(reader) == kLineFeed) {
    ++reader.position;
  }
}

// The item begins just after its opening quote and runs to the closing quote or the
// end of data; separators inside it are part of the item. Only a comma or a carriage
// return after the closing quote (and any blanks) is taken as the separator.
std::string ReadQuotedItem(CaptureReader& reader) {
  std::string item;
  while (HasByte(reader)) {
    char byte = NextByte(reader);
    ++reader.position;
    if (byte == kQuote) {
      break;
    }
    if (byte != kZeroByte) {
      item.push_back(byte);
    }
  }
  SkipBlanks(reader);
  if (HasByte(reader)) {
    char byte = NextByte(reader);
    if (byte == kComma) {
      ++reader.position;
    } else if (byte == kCarriageReturn) {
      ++reader.position;
      SkipLineFeedAfterCarriageReturn(reader);
    }
  }
  return item;
}

// Removes leading tabs and line feeds and trailing blanks; trailing tabs stay.
std::string TrimUnquotedItem(const std::string& item) {
  constexpr char kLeadingBytes[] = {kTab, kLineFeed};
  size_t first = item.find_first_not_of(std::string_view(kLeadingBytes, sizeof kLeadingBytes));
  if (first == std::string::npos) {
    return "";
  }
  size_t last = item.find_last_not_of(kBlank);
  if (last == std::string::npos || last < first) {
    return "";
  }
  return item.substr(first, last - first + 1);
}

// The item runs to the next comma, carriage return or end of data. Line feeds and
// zero bytes never reach the item, and a carriage return right after a line feed is
// taken as part of that line break rather than as the end of the item.
std::string ReadUnquotedItem(CaptureReader& reader) {
  std::string raw;
  bool after_line_feed = false;
  while (HasByte(reader)) {
    char byte = NextByte(reader);
    ++reader.position;
    if (byte == kComma) {
      break;
    }
    if (byte == kCarriageReturn) {
      if (after_line_feed) {
        after_line_feed = false;
        continue;
      }
      SkipLineFeedAfterCarriageReturn(reader);
      break;
    }
    after_line_feed = byte == kLineFeed;
    if (byte != kLineFeed && byte != kZeroByte) {
      raw.push_back(byte);
    }
  }
  return TrimUnquotedItem(raw);
}

}  // namespace

CaptureReader StartCaptureReader(std::string_view bytes) {
  CaptureReader reader;
  reader.data = bytes.substr(0, bytes.find(kEndOfFileMark));
  return reader;
}

bool AtEndOfData(const CaptureReader& reader) {
  return !HasByte(reader);
}

bool ReadNextItem(CaptureReader& reader, std::string* item) {
  SkipBlanks(reader);
  if (!HasByte(reader)) {
    return false;
  }
  if (NextByte(reader) == kQuote) {
    ++reader.position;
    *item = ReadQuotedItem(reader);
  } else {
    *item = ReadUnquotedItem(reader);
  }
  return true;
}

}  // namespace keltra
