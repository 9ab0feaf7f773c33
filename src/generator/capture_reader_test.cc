// SPDX-License-Identifier: MIT

#include "generator/capture_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace keltra {
namespace {

struct ReadResult {
  std::vector<std::string> items;
  bool past_end = false;
  bool operator==(const ReadResult&) const = default;
};

// Reads the whole capture file the way the generator bridge does, its bytes fed `chunk` at a
// time, keeping `kept` characters of every item.
ReadResult ReadAllItems(std::string_view bytes, size_t chunk, size_t kept) {
  ReadResult result;
  CaptureReader reader;
  // Set before the first call, since the reader measures items against it while taking bytes; with
  // npos no item is ever full, so each comes back whole.
  reader.kept_length = kept;
  std::string_view unread;
  size_t fed = 0;
  std::string item;
  for (;;) {
    // `last` says that all bytes have been handed out, not that `unread` is empty: the final chunk
    // may still hold several items. An empty file makes it true on the first call; otherwise that
    // call gets no bytes and asks for some.
    switch (ReadCapture(reader, &unread, fed == bytes.size(), &item)) {
      case CaptureRead::kMoreBytesNeeded:
        // More bytes are asked for only once `unread` is used up, so replacing it loses nothing.
        // The final piece may be shorter than `chunk`: 7 bytes fed in threes bring `fed` to 3, 6,
        // 7.
        unread = bytes.substr(fed, chunk);
        fed += unread.size();
        break;
      case CaptureRead::kItem:
        result.items.push_back(item);
        break;
      case CaptureRead::kEndOfData:
        return result;
      case CaptureRead::kPastEnd:
        result.past_end = true;
        return result;
    }
  }
}

struct CaptureCase {
  const char* name;
  // A std::string can hold zero bytes, but a literal containing them needs its length given, as in
  // "a\0b\0\r\n" with 6, or it would end at the first one.
  std::string bytes;
  std::vector<std::string> items;
  bool past_end;
};

// Every case read whole and in chunks of every small size: the items are the same, and
// with the password field's 8 characters kept, each is its item's first 8.
void ExpectCases(const std::vector<CaptureCase>& cases) {
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult whole{c.items, c.past_end};
    ReadResult kept{{}, c.past_end};
    // The cut comes after trimming. "abc", 20 blanks and a tab give "abc" and 5 blanks: the tab
    // makes the blanks inner ones, and a reader holding only 8 characters must remember that
    // something followed, or it would trim them.
    for (const std::string& item : c.items) kept.items.push_back(item.substr(0, kKeptItemLength));
    // Chunks of 1 put a break between any two bytes, even inside CR LF, so what the reader has
    // learnt must survive in its state between calls.
    for (size_t chunk : {std::string::npos, size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
      EXPECT_EQ(ReadAllItems(c.bytes, chunk, std::string::npos), whole) << "chunk " << chunk;
      EXPECT_EQ(ReadAllItems(c.bytes, chunk, kKeptItemLength), kept) << "chunk " << chunk;
    }
  }
}

// Byte 26 is written in octal ("\032"), which takes at most three digits.
TEST(CaptureReaderTest, UnquotedItemsAndEndOfData) {
  ExpectCases({
      // Lines and separators.
      {"nothing", "", {}, false},
      {"one line of three", "abc\r\n", {"abc"}, false},
      {"one line of twelve", "abcdefghijkl\r\n", {"abcdefghijkl"}, false},
      {"three lines", "one\r\ntwo\r\nthree\r\n", {"one", "two", "three"}, false},
      {"two words with a comma", "first,second\r\n", {"first", "second"}, false},
      {"line then empty line", "a\r\n\r\n", {"a", ""}, false},
      {"carriage return alone", "ab\rcd", {"ab", "cd"}, false},
      {"a line feed after CR LF ends an empty line", "ab\r\n\ncd", {"ab", "", "cd"}, false},
      {"trailing comma gives nothing more", "a,", {"a"}, false},
      {"no line end", "abc", {"abc"}, false},
      // Line ends of every kind, each one separator.
      {"a line feed at the end", "abc\n", {"abc"}, false},
      {"lines ended by line feeds", "ab\ncd\n", {"ab", "cd"}, false},
      {"a label line before the password",
       "Password:\nk7Qz!mPa\n",
       {"Password:", "k7Qz!mPa"},
       false},
      {"three passwords a line",
       "Ab3dEf7h\nXy9zQw2e\nMn4pRs6t\n",
       {"Ab3dEf7h", "Xy9zQw2e", "Mn4pRs6t"},
       false},
      {"line feed then carriage return", "ab\n\rcd\r\n", {"ab", "cd"}, false},
      {"line feed, carriage return, line feed", "ab\n\r\ncd", {"ab", "", "cd"}, false},
      {"two carriage returns", "ab\r\rcd", {"ab", "", "cd"}, false},
      {"two line feeds", "ab\n\ncd", {"ab", "", "cd"}, false},
      {"blanks before a line feed", "ab  \ncd", {"ab", "cd"}, false},
      {"a comma then a line feed", "ab,\ncd", {"ab", "", "cd"}, false},
      // Bytes dropped from an item.
      {"zero bytes dropped", std::string("a\0b\0\r\n", 6), {"ab"}, false},
      {"only zero bytes", std::string("\0\0\r\n", 4), {""}, false},
      // Trimming.
      {"leading blanks skipped", "   abc\r\n", {"abc"}, false},
      {"leading tabs removed", "\t\tabc\r\n", {"abc"}, false},
      {"empty lines first", "\n\nabc\r\n", {"", "", "abc"}, false},
      {"blank after leading tab stays", "\t abc\r\n", {" abc"}, false},
      {"trailing blanks removed", "abc   \r\n", {"abc"}, false},
      {"trailing tabs kept", "abc\t\t\r\n", {"abc\t\t"}, false},
      {"inner blanks kept", "a b  c\r\n", {"a b  c"}, false},
      {"tab after the last line", "abc\r\n\t", {"abc", ""}, false},
      // Running past the end of data.
      {"only blanks after the last item", "abc\r\n   ", {"abc"}, true},
      {"only blanks after the last line-feed line", "abc\n   ", {"abc"}, true},
      {"only blanks", "  ", {}, true},
      // Byte 26 ends the data.
      {"end mark in the middle", "ab\032cd\r\n", {"ab"}, false},
      {"end mark at the start", "\032abc\r\n", {}, false},
      {"end mark after line end", "abc\r\n\032def\r\n", {"abc"}, false},
      {"blanks before end mark", "abc\r\n  \032def", {"abc"}, true},
      {"zero byte before end mark", std::string("ab\0\032cd", 6), {"ab"}, false},
      // Items longer than the password field.
      {"blanks after the first eight", "abcdefgh    \r\n", {"abcdefgh"}, false},
      {"blanks within the first eight", "abc     xyz\r\n", {"abc     xyz"}, false},
      {"blanks past the first eight", "abc" + std::string(20, ' ') + "\r\n", {"abc"}, false},
      {"a tab past the first eight",
       "abc" + std::string(20, ' ') + "\t\r\n",
       {"abc" + std::string(20, ' ') + "\t"},
       false},
      // One literal: GCC 12 for i386 took the sum of two strings here for an overlap.
      {"zero bytes past the first eight",
       std::string("abc         \0\0\0", 3 + 9 + 3),
       {"abc"},
       false},
      {"many leading tabs", std::string(20, '\t') + "abc\r\n", {"abc"}, false},
      {"a line end past the first eight", "abcdefghij\n\rk\r\n", {"abcdefghij", "k"}, false},
  });
}

TEST(CaptureReaderTest, QuotedItems) {
  // After a closing quote, a byte that is no blank or separator ends the item but stays unread, so
  // in "ab"cd the c begins the next item. A doubled quote is therefore no escape: it closes one
  // item and opens another. A quote opens an item only as its first byte after blanks; behind a
  // tab it is plain content. Without a closing quote, separators are content too, and the end of
  // data completes the item.
  ExpectCases({
      {"commas and line breaks inside", "\"a,b\r\nc\n\rd\"\r\n", {"a,b\r\nc\n\rd"}, false},
      {"no trimming", "\"\tab  \"\r\n", {"\tab  "}, false},
      {"blanks before the quote", "  \"ab\",cd", {"ab", "cd"}, false},
      {"blanks then comma", "\"ab\"   ,cd\r\n", {"ab", "cd"}, false},
      {"a comma after the quote, then an empty item", "\"ab\",,cd", {"ab", "", "cd"}, false},
      {"blanks then line end", "\"ab\"  \r\ncd\r\n", {"ab", "cd"}, false},
      {"blanks then line feed", "\"ab\"  \ncd\n", {"ab", "cd"}, false},
      {"line feed and carriage return after the quote", "\"ab\"\n\rcd", {"ab", "cd"}, false},
      {"an empty line after the quoted item", "\"ab\"\n\n", {"ab", ""}, false},
      {"blanks then end of data", "\"ab\"   ", {"ab"}, false},
      {"another byte after the quote", "\"ab\"cd\r\n", {"ab", "cd"}, false},
      {"two quoted items in a row", "\"ab\"\"cd\"", {"ab", "cd"}, false},
      {"unterminated quote", "\"ab,cd\r\n", {"ab,cd\r\n"}, false},
      {"empty quotes", "\"\"\r\n", {""}, false},
      {"zero bytes dropped", std::string("\"a\0b\"\r\n", 7), {"ab"}, false},
      {"quote not first in the item", "\tab\"cd\"\r\n", {"ab\"cd\""}, false},
      {"end mark inside quotes", "\"ab\032cd\"\r\n", {"ab"}, false},
      {"long quoted item", "\"abcdefghijkl\"x\r\n", {"abcdefghijkl", "x"}, false},
      {"quoted blanks kept", "\"ab        \"\r\n", {"ab        "}, false},
  });
}

}  // namespace
}  // namespace keltra
