// SPDX-License-Identifier: MIT

#include "generator/capture_reader.h"

#include <optional>
#include <utility>

#include "common/files.h"

namespace keltra {
namespace {

constexpr char kZeroByte = 0;
constexpr char kTab = 9;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';

// The bytes an unquoted item that is already full must stop at, and those a quoted one must.
constexpr auto StopsUnquoted = [](char byte) {
  return byte == kComma || byte == kCarriageReturn || byte == kLineFeed || byte == kEndOfFileMark;
};
constexpr auto StopsQuoted = [](char byte) { return byte == kQuote || byte == kEndOfFileMark; };
// Bytes that add nothing to an unquoted item past its kept part: blanks are trimmed from its
// end, zero bytes dropped.
constexpr std::string_view kNothingToAdd(" \0", 2);

// The length of the run of bytes at the front of `bytes` that `stops` does not stop at.
template <typename Stops>
size_t RunUntil(std::string_view bytes, Stops stops) {
  size_t length = 0;
  while (length < bytes.size() && !stops(bytes[length])) ++length;
  return length;
}

bool IsFull(const CaptureReader& reader) {
  return reader.item.size() >= reader.kept_length;
}

bool IsLineEnd(char byte) {
  return byte == kCarriageReturn || byte == kLineFeed;
}

void BeginItem(CaptureReader& reader, CaptureState state) {
  reader.state = state;
  reader.item.clear();
  reader.utf8 = Utf8Check{};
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
  reader.item_is_utf8 = !reader.utf8.broken && reader.utf8.needed == 0;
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

// Adds to the item's kept part the bytes of `run` that fit, zero bytes dropped, and hands
// back what did not fit.
std::string_view Keep(CaptureReader& reader, std::string_view run) {
  while (!run.empty() && !IsFull(reader)) {
    std::string_view piece = run.substr(0, reader.kept_length - reader.item.size());
    size_t zero = piece.find(kZeroByte);
    reader.item.append(piece.substr(0, zero));
    run.remove_prefix(zero == std::string_view::npos ? piece.size() : zero + 1);
  }
  return run;
}

// A run of an unquoted item's content, up to (not including) a byte that stops it. Zero
// bytes never reach the item, leading tabs are removed, and only the kept part is held; past
// it, all that counts is whether more than blanks came.
void TakeUnquoted(CaptureReader& reader, std::string_view run) {
  if (reader.leading) {
    size_t lead = 0;
    while (lead < run.size() && (run[lead] == kTab || run[lead] == kZeroByte)) ++lead;
    run.remove_prefix(lead);
    if (run.empty()) return;
    reader.leading = false;
  }
  CheckUtf8(reader.utf8, run);
  run = Keep(reader, run);
  if (!reader.more_after_kept && run.find_first_not_of(kNothingToAdd) != std::string_view::npos) {
    reader.more_after_kept = true;
  }
}

// A run of a quoted item's content, up to (not including) its closing quote: everything,
// separators included, but zero bytes; only the kept part is held.
void TakeQuoted(CaptureReader& reader, std::string_view run) {
  CheckUtf8(reader.utf8, run);
  Keep(reader, run);
}

// In an item, takes its content from the front of *rest a run at a time, up to the next byte
// that matters; in any other state, takes nothing.
void TakeContentRun(CaptureReader& reader, std::string_view* rest) {
  if (reader.state == CaptureState::kUnquoted) {
    size_t run = RunUntil(*rest, StopsUnquoted);
    TakeUnquoted(reader, rest->substr(0, run));
    rest->remove_prefix(run);
  } else if (reader.state == CaptureState::kQuoted) {
    size_t run = RunUntil(*rest, StopsQuoted);
    TakeQuoted(reader, rest->substr(0, run));
    rest->remove_prefix(run);
  }
}

// Takes `byte`, the front of *rest, as the reader's state says, unless it leaves it to begin
// what follows; answers the item the byte ended, or nothing when the reading goes on.
std::optional<CaptureRead> TakeByte(CaptureReader& reader, char byte, std::string_view* rest,
                                    std::string* item) {
  switch (reader.state) {
    case CaptureState::kBeforeItem:
      if (byte == kBlank) {
        reader.blanks_before_item = true;
        rest->remove_prefix(1);
      } else if (byte == kQuote) {
        BeginItem(reader, CaptureState::kQuoted);
        rest->remove_prefix(1);
      } else {
        BeginItem(reader, CaptureState::kUnquoted);  // the byte is the item's first
      }
      break;

    case CaptureState::kUnquoted:
      // The item runs to the next comma or line end.
      rest->remove_prefix(1);
      if (byte == kComma) return EndItem(reader, CaptureState::kBeforeItem, item);
      return EndItemAtLineEnd(reader, byte, item);

    case CaptureState::kQuoted:
      // The closing quote.
      rest->remove_prefix(1);
      reader.state = CaptureState::kAfterQuote;
      break;

    case CaptureState::kAfterQuote:
      // Blanks are skipped; a comma or a line end is the separator; any other byte begins
      // the next item.
      if (byte != kBlank && byte != kComma && !IsLineEnd(byte)) {
        return EndItem(reader, CaptureState::kBeforeItem, item);
      }
      rest->remove_prefix(1);
      if (byte == kComma) return EndItem(reader, CaptureState::kBeforeItem, item);
      if (IsLineEnd(byte)) return EndItemAtLineEnd(reader, byte, item);
      break;

    case CaptureState::kAfterLineEnd:
      reader.state = CaptureState::kBeforeItem;
      if (byte == reader.line_end_rest) rest->remove_prefix(1);
      break;

    case CaptureState::kEnded:
      break;
  }
  return std::nullopt;
}

}  // namespace

void CheckUtf8(Utf8Check& check, std::string_view bytes) {
  for (char byte : bytes) {
    if (check.broken) return;
    unsigned char code = static_cast<unsigned char>(byte);
    if (code == 0) continue;
    if (check.needed > 0) {
      if (code < check.lowest || code > check.highest) {
        check.broken = true;
      } else {
        --check.needed;
        check.lowest = 0x80;
        check.highest = 0xBF;
      }
    } else if (code >= 0x80) {
      // The lead byte tells the length, and for some, a narrower range for the next byte.
      if (code >= 0xC2 && code <= 0xDF) {
        check.needed = 1;
      } else if (code >= 0xE0 && code <= 0xEF) {
        check.needed = 2;
        if (code == 0xE0) check.lowest = 0xA0;   // overlong
        if (code == 0xED) check.highest = 0x9F;  // surrogates
      } else if (code >= 0xF0 && code <= 0xF4) {
        check.needed = 3;
        if (code == 0xF0) check.lowest = 0x90;   // overlong
        if (code == 0xF4) check.highest = 0x8F;  // above U+10FFFF
      } else {
        check.broken = true;
      }
    }
  }
}

CaptureRead ReadCapture(CaptureReader& reader, std::string_view* bytes, bool last,
                        std::string* item) {
  // Read from a copy, which is handed back at every return.
  std::string_view rest = *bytes;
  auto handing_back = [&](CaptureRead read) {
    *bytes = rest;
    return read;
  };
  for (;;) {
    if (reader.state == CaptureState::kEnded) return handing_back(EndOfData(reader, item));
    TakeContentRun(reader, &rest);
    if (rest.empty()) {
      return handing_back(last ? EndOfData(reader, item) : CaptureRead::kMoreBytesNeeded);
    }
    const char byte = rest.front();
    if (byte == kEndOfFileMark) return handing_back(EndOfData(reader, item));
    if (std::optional<CaptureRead> read = TakeByte(reader, byte, &rest, item)) {
      return handing_back(*read);
    }
  }
}

}  // namespace keltra
