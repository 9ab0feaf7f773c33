// SPDX-License-Identifier: MIT

// Reads arbitrary capture files item by item, as the generator bridge does, and checks the
// item rules against a model that reads the whole file at once by positions: the reader,
// fed the bytes in chunks of any sizes, gives the model's items and its end; keeping only
// the password field's 8 characters of each, it gives the first 8 of each; no item holds a
// zero byte or a byte 26; and nothing after a byte 26 changes the items.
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
constexpr size_t kNone = std::string_view::npos;

struct AllItems {
  std::vector<std::string> items;
  bool past_end = false;
  bool operator==(const AllItems&) const = default;
};

// The model: the item rules over the whole data, by positions.
class WholeFileModel {
 public:
  explicit WholeFileModel(std::string_view bytes) : data_(bytes.substr(0, bytes.find('\x1a'))) {}

  AllItems ReadAll() {
    AllItems all;
    while (at_ < data_.size()) {
      SkipBlanks();
      if (at_ == data_.size()) {
        all.past_end = true;
        break;
      }
      all.items.push_back(data_[at_] == '"' ? Quoted() : Unquoted());
    }
    return all;
  }

 private:
  void SkipBlanks() {
    while (at_ < data_.size() && data_[at_] == ' ') ++at_;
  }
  // A line end: a carriage return or a line feed, and the other one right after it.
  static bool IsLineEnd(char c) { return c == kCarriageReturn || c == kLineFeed; }
  void LineEnd() {
    char first = data_[at_++];
    if (at_ < data_.size() && IsLineEnd(data_[at_]) && data_[at_] != first) ++at_;
  }

  // Up to the closing quote, zero bytes dropped; then blanks, and a comma or a line end as
  // the separator.
  std::string Quoted() {
    size_t closing = data_.find('"', at_ + 1);
    std::string item;
    for (char c : data_.substr(at_ + 1, closing == kNone ? kNone : closing - at_ - 1)) {
      if (c != '\0') item.push_back(c);
    }
    at_ = closing == kNone ? data_.size() : closing + 1;
    SkipBlanks();
    if (at_ < data_.size() && data_[at_] == ',') {
      ++at_;
    } else if (at_ < data_.size() && IsLineEnd(data_[at_])) {
      LineEnd();
    }
    return item;
  }

  // Up to a comma or a line end, zero bytes dropped; then leading tabs and trailing blanks
  // removed.
  std::string Unquoted() {
    size_t end = std::min(data_.find_first_of(",\r\n", at_), data_.size());
    std::string item;
    for (char c : data_.substr(at_, end - at_)) {
      if (c != '\0') item.push_back(c);
    }
    at_ = end;
    if (at_ < data_.size() && data_[at_] == ',') {
      ++at_;
    } else if (at_ < data_.size()) {
      LineEnd();
    }
    item.erase(0, std::min(item.find_first_not_of('\t'), item.size()));
    item.erase(item.find_last_not_of(' ') + 1);
    return item;
  }

  std::string_view data_;
  size_t at_ = 0;
};

// The reader, fed `bytes` in chunks whose sizes come from `sizes` in turn.
AllItems ReadInChunks(std::string_view bytes, std::string_view sizes, size_t kept) {
  AllItems all;
  CaptureReader reader;
  reader.kept_length = kept;
  std::string_view unread;
  size_t fed = 0;
  size_t chunks = 0;
  std::string item;
  for (size_t steps = 0;; ++steps) {
    CHECK(steps <= 2 * bytes.size() + 2);  // every step reads a byte, an item or a chunk
    switch (ReadCapture(reader, &unread, fed == bytes.size(), &item)) {
      case CaptureRead::kMoreBytesNeeded: {
        CHECK(unread.empty() && fed < bytes.size());
        size_t size = bytes.size();
        if (!sizes.empty()) size = 1 + static_cast<uint8_t>(sizes[chunks++ % sizes.size()]) % 16;
        unread = bytes.substr(fed, size);
        fed += unread.size();
        break;
      }
      case CaptureRead::kItem:
        CHECK(item.size() <= kept);
        CHECK(item.find('\0') == kNone && item.find(kEndOfFileMark) == kNone);
        all.items.push_back(item);
        break;
      case CaptureRead::kEndOfData:
        return all;
      case CaptureRead::kPastEnd:
        all.past_end = true;
        return all;
    }
  }
}

void CheckAgainstTheModel(std::string_view bytes, std::string_view sizes) {
  const AllItems model = WholeFileModel(bytes).ReadAll();
  CHECK(ReadInChunks(bytes, "", kNone) == model);
  CHECK(ReadInChunks(bytes, sizes, kNone) == model);
  AllItems kept = ReadInChunks(bytes, sizes, kKeptItemLength);
  CHECK(kept.past_end == model.past_end);
  CHECK(kept.items.size() == model.items.size());
  for (size_t i = 0; i < kept.items.size(); ++i) {
    CHECK(kept.items[i] == model.items[i].substr(0, kKeptItemLength));
  }
}

}  // namespace
}  // namespace keltra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first bytes choose the chunk sizes; the rest is the capture file.
  const size_t choices = size == 0 ? 0 : std::min<size_t>(data[0] % 8, size - 1);
  const std::string_view sizes = input.substr(size == 0 ? 0 : 1, choices);
  const std::string_view bytes = input.substr(size == 0 ? 0 : 1 + choices);
  keltra::CheckAgainstTheModel(bytes, sizes);

  // Whatever follows a byte 26 is never read: the first part of the capture read alone, and
  // read with a byte 26 and the rest after it, gives the same items.
  const size_t split = bytes.empty() ? 0 : (static_cast<uint8_t>(bytes[0]) * bytes.size()) / 256;
  const std::string_view head = bytes.substr(0, split);
  const std::string with_tail = std::string(head) + '\x1a' + std::string(bytes.substr(split));
  CHECK(keltra::ReadInChunks(head, sizes, keltra::kNone) ==
        keltra::ReadInChunks(with_tail, sizes, keltra::kNone));
  return 0;
}
