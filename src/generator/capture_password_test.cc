// SPDX-License-Identifier: MIT

#include "generator/capture_password.h"

#include <gtest/gtest.h>

#include "common/test_fakes.h"

namespace keltra {
namespace {

struct CapturePasswordTest : ProgramOnFakes {
  std::string generator_output;
  // Not empty at first, so that the check for an empty capture file cannot pass when the hook
  // never ran.
  std::string capture_seen_by_generator = "unset";

  void SetUp() override {
    // The hook's result is a failure number, 0 for none; the exit status travels separately in
    // interpreter.exit_code. The file's old content is read before it is overwritten, to show
    // whether the program emptied it first.
    interpreter.run = [this](std::string_view) {
      capture_seen_by_generator = disk.files[".\\PWTemp.txt"];
      disk.files[".\\PWTemp.txt"] = generator_output;
      return 0;
    };
  }

  int Messages() const {
    int count = 0;
    for (size_t at = 0;
         (at = display.transcript.find("Creating New Password:\n", at)) != std::string::npos;
         ++at) {
      ++count;
    }
    return count;
  }
};

TEST_F(CapturePasswordTest, TakesTheLastItemCutOrFilledToEight) {
  // Items before the last one still count as messages, so the label line in
  // "Password:\nk7Qz!mPa\n" makes 2. The literal with \x1a is split because a hex escape takes in
  // all hex digits after it, and "after" begins with two.
  struct Case {
    std::string output;
    std::string password;
    int messages;
  } cases[] = {
      {"abc\r\n", "abc     ", 1},
      {"abcdefghijkl\r\n", "abcdefgh", 1},
      {"one\r\ntwo\r\nthree\r\n", "three   ", 3},
      {"first,second\r\n", "second  ", 2},
      {"unix\n", "unix    ", 1},
      {"Password:\nk7Qz!mPa\n", "k7Qz!mPa", 2},
      {"one\ntwo\nthree\n", "three   ", 3},
      {"kept\x1a"
       "after\r\n",
       "kept    ", 1},
  };
  for (const Case& c : cases) {
    // Messages counts over the whole transcript, so the previous case's announcements must go
    // first.
    display.transcript.clear();
    generator_output = c.output;
    CapturePassword(program);
    EXPECT_EQ(Text(program.PasswordField), c.password) << testing::PrintToString(c.output);
    EXPECT_EQ(Messages(), c.messages) << testing::PrintToString(c.output);
  }
  // Only the last run's view is left here, but the case before it had filled the file, so empty
  // means the program cleared it.
  EXPECT_EQ(capture_seen_by_generator, "") << "the generator starts from an empty capture file";
  EXPECT_EQ(interpreter.command_lines.back(), "RP.COM");
  EXPECT_TRUE(disk.open_files.empty());
}

TEST_F(CapturePasswordTest, EightBytesNeverABrokenCharacter) {
  // "Abcdefg" and the bytes C3 B6 make 9 bytes: a cut at 8 would leave C3 alone, so the field
  // takes 7 bytes and a blank. With FF added the item is no longer UTF-8, and the same cut keeps
  // C3. The deciding byte can lie far past the 8 kept, so the check has to cover the entire item.
  struct Case {
    std::string item;
    std::string field;
  } cases[] = {
      {"abcdefghij", "abcdefgh"},
      {"abc", "abc     "},
      {"Abcdefg\xC3\xB6", "Abcdefg "},                   // 2 bytes across the 8th
      {"Abcdef\xC3\xB6x", "Abcdef\xC3\xB6"},             // 2 bytes ending on the 8th
      {"Abcdef\xE2\x82\xAC", "Abcdef  "},                // 3 bytes, the 8th their second
      {"Abcdefg\xE2\x82\xAC", "Abcdefg "},               // 3 bytes, the 8th their first
      {"Abcde\xE2\x82\xACx", "Abcde\xE2\x82\xAC"},       // 3 bytes ending on the 8th
      {"Abcde\xF0\x9F\x94\x91", "Abcde   "},             // 4 bytes, the 8th their third
      {"Abcdef\xF0\x9F\x94\x91", "Abcdef  "},            // 4 bytes, the 8th their second
      {"Abcd\xF0\x9F\x94\x91", "Abcd\xF0\x9F\x94\x91"},  // 4 bytes ending on the 8th
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA5\xC3\xA9", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA5"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC  "},
      {"\"Abcdefg\xC3\xB6\"", "Abcdefg "},                      // quoted
      {"Abcdefg\xC3\xB6   ", "Abcdefg "},                       // trailing blanks
      {"Abcdefg\xC3\xB6" + std::string(100, 'x'), "Abcdefg "},  // long
      // Not UTF-8 as a whole: the first 8 bytes, as they are.
      {"Abcdefg\xC3", "Abcdefg\xC3"},                  // a character cut short at the end
      {"Abcdefg\xC3 ", "Abcdefg\xC3"},                 // ... by a blank
      {"Abcdefg\xB6xyz", "Abcdefg\xB6"},               // a lone continuation byte
      {"Abcdefg\xC3\xB6\xFF", "Abcdefg\xC3"},          // a byte no UTF-8 holds, later on
      {"Abcdefg\xC3\xB6xyz\xE9", "Abcdefg\xC3"},       // Latin-1 further on
      {"Abcdefg\xC0\x80", "Abcdefg\xC0"},              // an overlong form
      {"Abcdefg\xE0\x80\x80", "Abcdefg\xE0"},          // an overlong form of 3 bytes
      {"Abcdef\xED\xA0\x80", "Abcdef\xED\xA0"},        // a surrogate
      {"Abcde\xF4\x90\x80\x80", "Abcde\xF4\x90\x80"},  // above U+10FFFF
      {"\xE9t\xE9 abcdef", "\xE9t\xE9 abcd"},          // Latin-1
  };
  for (const Case& c : cases) {
    generator_output = c.item + "\r\n";
    CapturePassword(program);
    EXPECT_EQ(Text(program.PasswordField), c.field) << testing::PrintToString(c.item);
  }
}

TEST_F(CapturePasswordTest, TheGeneratorWritesIntoTheCaptureFileTheProgramOpened) {
  int handle_seen = -1;
  interpreter.run = [&](std::string_view) {
    // The open-file table must be looked at from inside the hook, since the file is closed again
    // once CapturePassword returns.
    handle_seen = interpreter.output_handles.back();
    EXPECT_EQ(disk.open_files.at(handle_seen), ".\\PWTemp.txt") << "open while it runs";
    disk.files[".\\PWTemp.txt"] = "written\r\n";
    return 0;
  };
  CapturePassword(program);
  EXPECT_EQ(Text(program.PasswordField), "written ");
  EXPECT_EQ(disk.locked_files.size(), 0u);
  EXPECT_TRUE(disk.open_files.empty());
}

TEST_F(CapturePasswordTest, NoUsablePasswordIsNeverTakenNorIsTheLastOneReusedAndSaysWhy) {
  // Unquoted blanks are skipped before the item, which then ends empty at the carriage return;
  // quoted blanks are content and reach the blanks-only check. In "oo2Iehi,\n" the comma ends the
  // first item and the line feed a second, empty one, and the good first item is not fallen back
  // on.
  struct Case {
    std::string output;
    int exit_code;
    std::string why;
  } cases[] = {
      {"", 127, "RP.COM was not found (the command interpreter's exit status 127)"},
      {"", 126, "RP.COM could not be run (the command interpreter's exit status 126)"},
      {"", 0, "RP.COM wrote nothing"},
      {"", 1, "RP.COM wrote nothing (the command interpreter's exit status 1)"},
      {"\x1a"
       "abc\r\n",
       0, "PWTemp.txt holds no item"},
      {"abc\r\n\r\n", 0, "the last item is empty (as after a trailing comma)"},
      {"oo2Iehi,\n", 0, "the last item is empty (as after a trailing comma)"},
      {"        \r\n", 0, "the last item is empty (as after a trailing comma)"},
      {"\"   \"\r\n", 0, "the password is blanks only"},
      {"a\"bc\r\n", 0, "the password holds a double quote"},
      {"ab\tc\r\n", 0, "the password holds control character 9"},
      {"\x1b[1mab\r\n", 0, "the password holds control character 27"},
      {std::string("ab\x7f"
                   "c\r\n"),
       0, "the password holds control character 127"},
      // The exit code says nothing when a password came, nor where one item came.
      {"", 127, "RP.COM was not found (the command interpreter's exit status 127)"},
      {"a\"bc\r\n", 127, "the password holds a double quote"},
  };
  for (const Case& c : cases) {
    Assign(program.PasswordField, "previous");
    generator_output = c.output;
    interpreter.run = [&](std::string_view) {
      disk.files[".\\PWTemp.txt"] = generator_output;
      interpreter.exit_code = c.exit_code;
      return 0;
    };
    EXPECT_EQ(RaisedFailure([&] { CapturePassword(program); }),
              (RunTimeFailure{kNoUsablePassword, c.why}))
        << testing::PrintToString(c.output);
    EXPECT_TRUE(disk.open_files.empty());
  }
  // Replaces the loop's hook, which refers to a `c` that no longer exists. A usable item is taken
  // even with exit status 127.
  interpreter.run = [&](std::string_view) {
    disk.files[".\\PWTemp.txt"] = "Abc12345\r\n";
    interpreter.exit_code = 127;
    return 0;
  };
  CapturePassword(program);
  EXPECT_EQ(Text(program.PasswordField), "Abc12345");
}

TEST_F(CapturePasswordTest, OnlyBlanksAfterTheLastItemIsInputPastEnd) {
  // The blanks start the search for another item and the data ends during it, so "abc" is
  // announced but the capture still fails.
  generator_output = "abc\r\n   ";
  EXPECT_EQ(FailureRaisedBy([&] { CapturePassword(program); }), kInputPastEndOfFile);
  EXPECT_EQ(Messages(), 1);
}

TEST_F(CapturePasswordTest, ACaptureOfManyChunksIsReadWholeAndTheBreakRequestStopsIt) {
  generator_output = std::string(3 * kReadChunk, 'a') + "\r\nlast\r\n";
  int reads = 0;
  disk.on_read = [&reads] { ++reads; };
  CapturePassword(program);
  EXPECT_EQ(Text(program.PasswordField), "last    ");
  EXPECT_EQ(Messages(), 2);
  EXPECT_EQ(reads, 4) << "four chunks: the end is known by the size";

  disk.on_read = [&reads] {
    if (++reads == 2) RequestBreak();  // pressed while the first chunk is read
  };
  // The count stands at 4 from the run above; without the reset ++reads would never equal 2 and no
  // break would be requested.
  reads = 0;
  EXPECT_THROW(CapturePassword(program), BreakRequest);
  EXPECT_EQ(reads, 2) << "looked at before the next chunk is read";
}

TEST_F(CapturePasswordTest, AnInterpreterThatCannotStartIsAFailure) {
  interpreter.run = [](std::string_view) { return int{kIllegalFunctionCall}; };
  EXPECT_EQ(FailureRaisedBy([&] { CapturePassword(program); }), kIllegalFunctionCall);
}

// What a record cannot hold unescaped, as the password field holds it: all blanks, double
// quotes, control characters.
TEST(WhyUnusableTest, RejectsWhatARecordCannotHold) {
  struct Case {
    std::string text;
    bool usable;
  } cases[] = {{"abc", true},    {"a b", true},       {" a", true},
               {"", false},      {"        ", false}, {"a\"", false},
               {"a\x1f", false}, {"a\x7f", false},    {"caf\xc3\xa9", true}};
  for (const Case& c : cases) {
    // Assign fills the field up with blanks, so "" is judged as eight blanks, while " a" passes on
    // its one other character. The bytes C3 A9 must not be taken for control characters, even
    // where char is signed and they are negative.
    FixedField<kPasswordWidth> field;
    Assign(field, c.text);
    EXPECT_EQ(WhyUnusable(Text(field)).empty(), c.usable) << testing::PrintToString(c.text);
  }
  EXPECT_FALSE(WhyUnusable(Text(FixedField<kPasswordWidth>{})).empty()) << "zero bytes of start-up";
}

}  // namespace
}  // namespace keltra
