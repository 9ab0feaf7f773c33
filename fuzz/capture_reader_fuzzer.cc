// Reads arbitrary capture files item by item, as the generator bridge does, and checks the
// item rules: the data ends at the first byte 26, every read moves forward and stays within
// the data, only blanks left means past the end, each item is exactly what the quoted or
// unquoted item rule makes of its bytes, and nothing after a byte 26 changes the items.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "generator/capture_reader.h"

namespace keltra {
namespace {

constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndOfFileMark = 26;
constexpr std::string_view::size_type kNone = std::string_view::npos;

// A byte 26 can never be part of an item, so an item left like this was not written.
const std::string kUntouched = "\x1a untouched";

struct AllItems {
  std::vector<std::string> items;
  bool past_end = false;
};

bool Holds(std::string_view text, char byte) {
  return text.find(byte) != kNone;
}

std::string WithoutBytes(std::string_view text, std::string_view dropped) {
  std::string kept;
  for (char c : text) {
    if (!Holds(dropped, c)) {
      kept.push_back(c);
    }
  }
  return kept;
}

// A quoted item starting with its quote at `start`: the bytes up to the next quote or the
// end of data less zero bytes; after the quote, blanks and one comma or carriage return
// (with its line feed) go with it.
void CheckQuotedItem(std::string_view data, size_t start, size_t end, const std::string& item) {
  const size_t closing = data.find('"', start + 1);
  const std::string_view inside =
      data.substr(start + 1, closing == kNone ? kNone : closing - start - 1);
  CHECK(item == WithoutBytes(inside, std::string_view("\0", 1)));
  CHECK(!Holds(item, '"'));
  if (closing == kNone) {
    CHECK(end == data.size());
    return;
  }
  size_t after = data.find_first_not_of(' ', closing + 1);
  if (after == kNone) {
    after = data.size();
  } else if (data[after] == ',') {
    ++after;
  } else if (data[after] == kCarriageReturn) {
    ++after;
    if (after < data.size() && data[after] == kLineFeed) {
      ++after;
    }
  }
  CHECK(end == after);
}

// An unquoted item whose bytes run from `start` to `end`, its separator included.
void CheckUnquotedItem(std::string_view data, size_t start, size_t end, const std::string& item) {
  CHECK(!Holds(item, ',') && !Holds(item, kCarriageReturn) && !Holds(item, kLineFeed));
  CHECK(item.empty() || (item.front() != '\t' && item.back() != ' '));

  // The separator: a comma, or a carriage return not directly after a line feed (such a
  // carriage return is dropped instead) with the line feed after it; none at the end of data.
  std::string_view bytes = data.substr(start, end - start);
  auto ends_with_separating_return = [](std::string_view text, size_t return_at) {
    return text[return_at] == kCarriageReturn &&
           (return_at == 0 || text[return_at - 1] != kLineFeed);
  };
  const size_t size = bytes.size();
  if (size >= 1 && bytes[size - 1] == ',') {
    bytes.remove_suffix(1);
  } else if (size >= 2 && bytes[size - 1] == kLineFeed &&
             ends_with_separating_return(bytes, size - 2)) {
    bytes.remove_suffix(2);
  } else if (size >= 1 && ends_with_separating_return(bytes, size - 1)) {
    CHECK(end == data.size() || data[end] != kLineFeed);
    bytes.remove_suffix(1);
  } else {
    CHECK(end == data.size());
  }
  // Within the item there is no comma, and every carriage return follows a line feed.
  CHECK(!Holds(bytes, ','));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kCarriageReturn) {
      CHECK(i > 0 && bytes[i - 1] == kLineFeed);
    }
  }
  // Line feeds, zero bytes and those carriage returns are dropped; then leading tabs and
  // line feeds and trailing blanks go.
  std::string kept = WithoutBytes(bytes, std::string_view("\n\r\0", 3));
  kept.erase(0, std::min(kept.find_first_not_of("\t\n"), kept.size()));
  kept.erase(kept.find_last_not_of(' ') + 1);
  CHECK(item == kept);
}

// Reads every item of `bytes` the way the generator bridge does, checking each read.
AllItems ReadAndCheckAllItems(std::string_view bytes) {
  const CaptureReader start = StartCaptureReader(bytes);
  const std::string_view data = start.data;
  const size_t end_mark = bytes.find(kEndOfFileMark);
  CHECK(data.data() == bytes.data());
  CHECK(data.size() == (end_mark == kNone ? bytes.size() : end_mark));
  CHECK(!Holds(data, kEndOfFileMark));
  CHECK(start.position == 0);

  AllItems all;
  CaptureReader reader = start;
  size_t reads = 0;
  while (!AtEndOfData(reader)) {
    CHECK(reader.position < data.size());
    CHECK(++reads <= data.size());  // each read moves at least one byte on
    const size_t before = reader.position;
    const size_t item_start = data.find_first_not_of(' ', before);
    std::string item = kUntouched;
    if (!ReadNextItem(reader, &item)) {
      CHECK(item_start == kNone);  // only blanks were left
      CHECK(item == kUntouched);
      all.past_end = true;
      break;
    }
    CHECK(item_start != kNone);
    CHECK(reader.position > before && reader.position <= data.size());
    CHECK(reader.data.data() == data.data() && reader.data.size() == data.size());
    CHECK(!Holds(item, '\0') && !Holds(item, kEndOfFileMark));
    if (data[item_start] == '"') {
      CheckQuotedItem(data, item_start, reader.position, item);
    } else {
      CheckUnquotedItem(data, item_start, reader.position, item);
    }
    all.items.push_back(item);
  }
  CHECK(AtEndOfData(reader) == (reader.position >= data.size()));
  return all;
}

}  // namespace
}  // namespace keltra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  keltra::ReadAndCheckAllItems(bytes);

  // Whatever follows a byte 26 is never read: the first part of the input read alone, and
  // read with a byte 26 and the rest of the input after it, gives the same items.
  const size_t split = size == 0 ? 0 : (static_cast<size_t>(data[0]) * size) / 256;
  const std::string_view head = bytes.substr(0, split);
  const std::string with_tail = std::string(head) + '\x1a' + std::string(bytes.substr(split));
  const keltra::AllItems head_alone = keltra::ReadAndCheckAllItems(head);
  const keltra::AllItems head_with_tail = keltra::ReadAndCheckAllItems(with_tail);
  CHECK(head_alone.items == head_with_tail.items);
  CHECK(head_alone.past_end == head_with_tail.past_end);
  return 0;
}
