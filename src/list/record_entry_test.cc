// SPDX-License-Identifier: MIT

#include "list/record_entry.h"

#include <gtest/gtest.h>

#include "common/test_fakes.h"

namespace keltra {
namespace {

TEST(EntryNumberTextTest, FitsTheThreeCharacterField) {
  struct Case {
    float number;
    // The digit count changes between 9 and 10 and between 99 and 100, where the padding and then
    // the sign place go.
    const char* field;
  } cases[] = {{1, " 1 "}, {9, " 9 "}, {10, " 10"}, {99, " 99"}, {100, "100"}, {999, "999"}};
  for (const Case& c : cases) {
    FixedField<kNumberWidth> field;
    Assign(field, EntryNumberText(c.number));
    EXPECT_EQ(Text(field), c.field) << c.number;
  }
}

TEST(ListRecordTest, Is18BytesWithTheFieldsUnchanged) {
  FixedField<kNumberWidth> number;
  FixedField<kPasswordWidth> password;
  Assign(number, " 1");
  Assign(password, "abc");
  EXPECT_EQ(ListRecord(number, password), "\" 1 \",\"abc     \"\r\n");

  FixedField<kPasswordWidth> untouched;  // zero bytes, as at start-up
  // The length is given because a plain literal would end at the first zero byte, after 7 of the
  // 18.
  EXPECT_EQ(ListRecord(number, untouched), std::string("\" 1 \",\"\0\0\0\0\0\0\0\0\"\r\n", 18));
}

struct RecordEntryTest : ProgramOnFakes {
  // Only the password is set; RecordEntry fills the number field itself.
  void SetUp() override { Assign(program.PasswordField, "abc"); }
};

TEST_F(RecordEntryTest, ShowsAppendsAndConfirms) {
  disk.files[".\\PWord.dbf"] = "\" 1 \",\"earlier \"\r\n";
  RecordEntry(program, 7);
  EXPECT_EQ(display.transcript, " 7 : abc     \nWriting  7 :abc     \n");
  EXPECT_EQ(disk.files[".\\PWord.dbf"],
            "\" 1 \",\"earlier \"\r\n"
            "\" 7 \",\"abc     \"\r\n");
  EXPECT_TRUE(disk.open_files.empty());
}

TEST_F(RecordEntryTest, CreatesAMissingListFileAndWritesOverAnEndMark) {
  RecordEntry(program, 1);
  // The next append must replace this byte, so that the second record directly follows the first.
  disk.files[".\\PWord.dbf"] += "\x1a";
  RecordEntry(program, 100);
  EXPECT_EQ(disk.files[".\\PWord.dbf"],
            "\" 1 \",\"abc     \"\r\n"
            "\"100\",\"abc     \"\r\n");
}

TEST_F(RecordEntryTest, AFullDiskFailsAfterTheEntryIsShown) {
  disk.files[".\\PWord.dbf"] = "kept";
  disk.fail_write = kDiskFull;
  EXPECT_EQ(FailureRaisedBy([&] { RecordEntry(program, 2); }), kDiskFull);
  EXPECT_EQ(display.transcript, " 2 : abc     \nWriting  2 :abc     \n");
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "kept");
}

}  // namespace
}  // namespace keltra
