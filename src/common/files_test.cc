#include "common/files.h"

#include <gtest/gtest.h>

#include "common/test_fakes.h"

namespace keltra {
namespace {

struct FilesTest : testing::Test {
  FakeDisk disk;
  FileTable table;
  void SetUp() override { table.disk = &disk; }
};

TEST_F(FilesTest, FreeFileNumberIsTheLowestUnused) {
  EXPECT_EQ(FreeFileNumber(table), 1);
  OpenFileAs(table, ".\\a", FileMode::kOutput, 1);
  OpenFileAs(table, ".\\b", FileMode::kOutput, 3);
  EXPECT_EQ(FreeFileNumber(table), 2);
  CloseAllFiles(table);
  EXPECT_EQ(FreeFileNumber(table), 1);
}

TEST_F(FilesTest, OutputCreatesOrEmptiesAndIsWrittenAtClose) {
  disk.files[".\\PWTemp.txt"] = "old password\r\n";
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kOutput, 1);
  EXPECT_EQ(disk.files[".\\PWTemp.txt"], "");
  WriteToFile(table, 1, "new");
  EXPECT_EQ(disk.files[".\\PWTemp.txt"], "") << "output is held until the files are closed";
  CloseAllFiles(table);
  EXPECT_EQ(disk.files[".\\PWTemp.txt"], "new");
  EXPECT_TRUE(disk.open_files.empty());
}

TEST_F(FilesTest, InputIsReadInChunksAndAMissingFileIsNotFound) {
  std::string capture(kReadChunk + 10, 'x');
  disk.files[".\\PWTemp.txt"] = capture;
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kInput, 1);
  std::string chunk;
  std::string read;
  for (int reads = 0; reads < 3; ++reads) {
    ReadFromFile(table, 1, &chunk);
    EXPECT_LE(chunk.size(), kReadChunk);
    read += chunk;
  }
  EXPECT_EQ(read, capture);
  EXPECT_EQ(chunk, "") << "nothing at the end of the file";
  CloseAllFiles(table);
  EXPECT_EQ(FailureRaisedBy([&] { OpenFileAs(table, ".\\missing", FileMode::kInput, 1); }),
            kFileNotFound);
  EXPECT_EQ(FreeFileNumber(table), 1) << "a failed open leaves the number free";
}

TEST_F(FilesTest, EveryReadLooksAtTheBreakRequest) {
  disk.files[".\\PWTemp.txt"] = "abc";
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kInput, 1);
  RequestBreak();
  std::string chunk;
  EXPECT_THROW(ReadFromFile(table, 1, &chunk), BreakRequest);
  ResetBreakRequest();
}

TEST_F(FilesTest, AFileNumberInUseCannotBeOpenedAgain) {
  OpenFileAs(table, ".\\a", FileMode::kOutput, 1);
  EXPECT_THROW(OpenFileAs(table, ".\\b", FileMode::kOutput, 1), RunTimeFailure);
}

TEST_F(FilesTest, AppendWritesAfterWhatIsThere) {
  disk.files[".\\PWord.dbf"] = "first\r\n";
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  WriteToFile(table, 1, "second\r\n");
  CloseAllFiles(table);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "first\r\nsecond\r\n");
}

TEST(AppendStartTest, OnlyATrailingRunOfEndMarksIsWrittenOver) {
  struct Case {
    std::string tail;
    int64_t size;
    int64_t start;
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"abc\x1a", 4, 3},
      {"abc\x1a\x1a\x1a", 6, 3},
      {"\x1a", 1, 0},
      // A byte 26 with data after it is data: nothing is overwritten.
      {"ab\x1a"
       "cd",
       5, 5},
      {"\x1a"
       "abc\x1a",
       5, 5},
      // Only the tail of a larger file is searched.
      {std::string(127, 'x') + "\x1a", 1000, 999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppendStart(c.tail, c.size), c.start) << testing::PrintToString(c.tail);
  }
}

TEST_F(FilesTest, CloseAllClosesEveryFileBeforeRaisingTheFirstFailure) {
  OpenFileAs(table, ".\\a", FileMode::kOutput, 1);
  OpenFileAs(table, ".\\b", FileMode::kOutput, 2);
  WriteToFile(table, 1, "x");
  disk.fail_write = kDiskFull;
  EXPECT_EQ(FailureRaisedBy([&] { CloseAllFiles(table); }), kDiskFull);
  EXPECT_TRUE(disk.open_files.empty());
  EXPECT_EQ(FreeFileNumber(table), 1);
  disk.fail_write = 0;
  CloseAllFiles(table);  // nothing is left to write again
}

TEST_F(FilesTest, AWriteThatFailsPartWayLeavesNoPartOfIt) {
  disk.files[".\\PWord.dbf"] = "kept\r\n\x1a\x1a";
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  WriteToFile(table, 1, "\" 2 \",\"abcdefgh\"\r\n");
  disk.fail_write = kDiskFull;
  disk.bytes_before_failure = 5;
  EXPECT_EQ(FailureRaisedBy([&] { CloseAllFiles(table); }), kDiskFull);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "kept\r\n");
}

TEST_F(FilesTest, AFailingCloseIsReportedWithTheFileAndTheReason) {
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kOutput, 1);
  disk.fail_close = kDeviceIoError;
  disk.fail_reason = "Input/output error";
  try {
    CloseAllFiles(table);
    ADD_FAILURE() << "no failure raised";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.number, kDeviceIoError);
    EXPECT_EQ(failure.detail, "PWord.dbf: Input/output error");
  }
}

TEST(FailureDetailTest, NamesTheFileAsTheMessagesShowIt) {
  struct Case {
    std::string name;
    DiskAnswer answer;
    std::string detail;
  } cases[] = {
      {".\\PWord.dbf", {kPathFileAccessError, "Permission denied"}, "PWord.dbf: Permission denied"},
      {".\\PWTemp.txt",
       {kPathFileAccessError, "is a symbolic link", true},
       "PWTemp.txt is a symbolic link"},
      {".\\PWord.dbf", {kDiskFull, ""}, "PWord.dbf"},
      {"other", {kDiskFull, "No space left on device"}, "other: No space left on device"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureDetail(c.name, c.answer), c.detail);
}

}  // namespace
}  // namespace keltra
