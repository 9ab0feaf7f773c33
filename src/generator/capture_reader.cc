#include "generator/capture_reader.h"

#include <algorithm>
#include <utility>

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

// The bytes an unquoted item that is already full must stop at, and those a quoted one must.
constexpr std::string_view kUnquotedStops(",\r\n\x1a", 4);
constexpr std::string_view kQuotedStops("\"\x1a", 2);
// Bytes that add nothing to an item past its kept part: blanks are trimmed from its end,
// zero bytes dropped.
constexpr std::string_view kNothingToAdd(" \0", 2);

bool IsFull(const CaptureReader& reader) {
  return reader.item.size() >= reader.kept_length;
}

bool IsLineEnd(char byte) {
  return byte == kCarriageReturn || byte == kLineFeed;
}

void BeginItem(CaptureReader& reader, CaptureState state) {
  reader.state = state;
  reader.item.clear();
  reader.leading = true;
  reader.more_after_kept = false;
}

// The item is complete: trailing blanks come off an unquoted one, unless more than blanks
// followed its kept part (then the kept part is the start of the trimmed item as it is).
CaptureRead EndItem(CaptureReader& reader, CaptureState next, std::string* item) {
  if (reader.state == CaptureState::kUnquoted && !reader.more_after_kept) {
    reader.item.erase(reader.item.find_last_not_of(kBlank) + 1);
  }
  *item = std::move(reader.item);
  reader.item.clear();
  reader.state = next;
  reader.blanks_before_item = false;
  return CaptureRead::kItem;
}

// The item ended at the line end whose first byte is `byte`.
CaptureRead EndItemAtLineEnd(CaptureReader& reader, char byte, std::string* item) {
  reader.line_end_rest = byte == kCarriageReturn ? kLineFeed : kCarriageReturn;
  return EndItem(reader, CaptureState::kAfterLineEnd, item);
}

// The end of data: an item being read is complete; looking for one, only blanks were left
// if any came since the last item.
CaptureRead EndOfData(CaptureReader& reader, std::string* item) {
  switch (reader.state) {
    case CaptureState::kUnquoted:
    case CaptureState::kQuoted:
    case CaptureState::kAfterQuote:
      return EndItem(reader, CaptureState::kEnded, item);
    case CaptureState::kBeforeItem:
      reader.past_end = reader.blanks_before_item;
      break;
    case CaptureState::kAfterLineEnd:
    case CaptureState::kEnded:
      break;
  }
  reader.state = CaptureState::kEnded;
  return reader.past_end ? CaptureRead::kPastEnd : CaptureRead::kEndOfData;
}

// A byte of an unquoted item's content: leading tabs are removed, and only the kept part is
// held; past it, all that counts is whether more than blanks came.
void TakeUnquoted(CaptureReader& reader, char byte) {
  if (reader.leading && byte == kTab) return;
  reader.leading = false;
  if (!IsFull(reader)) {
    reader.item.push_back(byte);
  } else if (byte != kBlank) {
    reader.more_after_kept = true;
  }
}

// An unquoted item whose kept part is full: the bytes up to the next one that matters are
// passed over at once.
void SkipPastKept(CaptureReader& reader, std::string_view* bytes) {
  std::string_view passed = bytes->substr(0, bytes->find_first_of(kUnquotedStops));
  if (passed.empty()) return;
  if (passed.find_first_not_of(kNothingToAdd) != std::string_view::npos) {
    reader.more_after_kept = true;
  }
  bytes->remove_prefix(passed.size());
}

}  // namespace

CaptureRead ReadCapture(CaptureReader& reader, std::string_view* bytes, bool last,
                        std::string* item) {
  for (;;) {
    if (reader.state == CaptureState::kEnded) return EndOfData(reader, item);
    if (reader.state == CaptureState::kUnquoted && IsFull(reader)) SkipPastKept(reader, bytes);
    if (reader.state == CaptureState::kQuoted && IsFull(reader)) {
      bytes->remove_prefix(std::min(bytes->find_first_of(kQuotedStops), bytes->size()));
    }
    if (bytes->empty()) {
      if (!last) return CaptureRead::kMoreBytesNeeded;
      return EndOfData(reader, item);
    }
    const char byte = bytes->front();
    if (byte == kEndOfFileMark) return EndOfData(reader, item);

    // Each case takes the byte off *bytes, unless it leaves it to begin what follows.
    switch (reader.state) {
      case CaptureState::kBeforeItem:
        if (byte == kBlank) {
          reader.blanks_before_item = true;
          bytes->remove_prefix(1);
        } else if (byte == kQuote) {
          BeginItem(reader, CaptureState::kQuoted);
          bytes->remove_prefix(1);
        } else {
          BeginItem(reader, CaptureState::kUnquoted);  // the byte is the item's first
        }
        break;

      case CaptureState::kUnquoted:
        // The item runs to the next comma or line end; zero bytes never reach it.
        bytes->remove_prefix(1);
        if (byte == kComma) return EndItem(reader, CaptureState::kBeforeItem, item);
        if (IsLineEnd(byte)) return EndItemAtLineEnd(reader, byte, item);
        if (byte != kZeroByte) TakeUnquoted(reader, byte);
        break;

      case CaptureState::kQuoted:
        // Everything up to the closing quote, separators included; zero bytes are dropped.
        bytes->remove_prefix(1);
        if (byte == kQuote) {
          reader.state = CaptureState::kAfterQuote;
        } else if (byte != kZeroByte && !IsFull(reader)) {
          reader.item.push_back(byte);
        }
        break;

      case CaptureState::kAfterQuote:
        // Blanks are skipped; a comma or a line end is the separator; any other byte begins
        // the next item.
        if (byte != kBlank && byte != kComma && !IsLineEnd(byte)) {
          return EndItem(reader, CaptureState::kBeforeItem, item);
        }
        bytes->remove_prefix(1);
        if (byte == kComma) return EndItem(reader, CaptureState::kBeforeItem, item);
        if (IsLineEnd(byte)) return EndItemAtLineEnd(reader, byte, item);
        break;

      case CaptureState::kAfterLineEnd:
        reader.state = CaptureState::kBeforeItem;
        if (byte == reader.line_end_rest) bytes->remove_prefix(1);
        break;

      case CaptureState::kEnded:
        break;
    }
  }
}

}  // namespace keltra
