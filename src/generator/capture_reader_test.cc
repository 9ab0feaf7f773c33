#include "generator/capture_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keltra {
namespace {

struct ReadResult {
  std::vector<std::string> items;
  bool past_end = false;
};

// Reads the whole capture file the way the generator bridge does: an item for as
// long as the end of data has not come.
ReadResult ReadAllItems(const std::string& bytes) {
  ReadResult result;
  CaptureReader reader = StartCaptureReader(bytes);
  std::string item;
  while (!AtEndOfData(reader)) {
    if (!ReadNextItem(reader, &item)) {
      result.past_end = true;
      break;
    }
    result.items.push_back(item);
  }
  return result;
}

struct CaptureCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> items;
  bool past_end;
};

void ExpectCases(const std::vector<CaptureCase>& cases) {
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult result = ReadAllItems(c.bytes);
    EXPECT_EQ(result.items, c.items);
    EXPECT_EQ(result.past_end, c.past_end);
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
      {"only one line feed belongs to the separator", "ab\r\n\ncd", {"ab", "cd"}, false},
      {"trailing comma gives nothing more", "a,", {"a"}, false},
      {"no line end", "abc", {"abc"}, false},
      // Bytes dropped from an item.
      {"lone line feed at the end", "abc\n", {"abc"}, false},
      {"lines ended by line feeds only", "ab\ncd\n", {"abcd"}, false},
      {"line feed then carriage return inside", "ab\n\rcd\r\n", {"abcd"}, false},
      {"second carriage return ends the item", "ab\n\r\rcd", {"ab", "cd"}, false},
      {"zero bytes dropped", std::string("a\0b\0\r\n", 6), {"ab"}, false},
      {"only zero bytes", std::string("\0\0\r\n", 4), {""}, false},
      // Trimming.
      {"leading blanks skipped", "   abc\r\n", {"abc"}, false},
      {"leading tabs removed", "\t\tabc\r\n", {"abc"}, false},
      {"leading line feeds removed", "\n\nabc\r\n", {"abc"}, false},
      {"blank after leading tab stays", "\t abc\r\n", {" abc"}, false},
      {"trailing blanks removed", "abc   \r\n", {"abc"}, false},
      {"trailing tabs kept", "abc\t\t\r\n", {"abc\t\t"}, false},
      {"inner blanks kept", "a b  c\r\n", {"a b  c"}, false},
      {"tab after the last line", "abc\r\n\t", {"abc", ""}, false},
      // Running past the end of data.
      {"only blanks after the last item", "abc\r\n   ", {"abc"}, true},
      {"only blanks", "  ", {}, true},
      // Byte 26 ends the data.
      {"end mark in the middle", "ab\032cd\r\n", {"ab"}, false},
      {"end mark at the start", "\032abc\r\n", {}, false},
      {"end mark after line end", "abc\r\n\032def\r\n", {"abc"}, false},
      {"blanks before end mark", "abc\r\n  \032def", {"abc"}, true},
      {"zero byte before end mark", std::string("ab\0\032cd", 6), {"ab"}, false},
  });
}

TEST(CaptureReaderTest, QuotedItems) {
  ExpectCases({
      {"commas and line breaks inside", "\"a,b\r\nc\n\rd\"\r\n", {"a,b\r\nc\n\rd"}, false},
      {"no trimming", "\"\tab  \"\r\n", {"\tab  "}, false},
      {"blanks before the quote", "  \"ab\",cd", {"ab", "cd"}, false},
      {"blanks then comma", "\"ab\"   ,cd\r\n", {"ab", "cd"}, false},
      {"blanks then line end", "\"ab\"  \r\ncd\r\n", {"ab", "cd"}, false},
      {"blanks then end of data", "\"ab\"   ", {"ab"}, false},
      {"another byte after the quote", "\"ab\"cd\r\n", {"ab", "cd"}, false},
      {"two quoted items in a row", "\"ab\"\"cd\"", {"ab", "cd"}, false},
      {"unterminated quote", "\"ab,cd\r\n", {"ab,cd\r\n"}, false},
      {"empty quotes", "\"\"\r\n", {""}, false},
      {"zero bytes dropped", std::string("\"a\0b\"\r\n", 7), {"ab"}, false},
      {"quote not first in the item", "\tab\"cd\"\r\n", {"ab\"cd\""}, false},
      {"end mark inside quotes", "\"ab\032cd\"\r\n", {"ab"}, false},
  });
}

}  // namespace
}  // namespace keltra
