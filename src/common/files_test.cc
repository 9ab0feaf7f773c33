// SPDX-License-Identifier: MIT

#include "common/files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/test_fakes.h"

namespace keltra {
namespace {

// The table holds a bare pointer to the disk, so `disk` is declared first and outlives `table`.
// GoogleTest builds a new fixture for each test, so no file, number or known append place carries
// over.
struct FilesTest : testing::Test {
  FakeDisk disk;
  FileTable table;
  void SetUp() override { table.disk = &disk; }
};

TEST_F(FilesTest, FreeFileNumberIsTheLowestUnused) {
  EXPECT_EQ(FreeFileNumber(table), 1);
  OpenFileAs(table, ".\\a", FileMode::kOutput, 1);
  // Skipping 2 leaves a gap, which tells the lowest unused number from one past the highest
  // opened.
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
  // Ten bytes over a chunk make 65546, so one read cannot bring them all: two reads are needed and
  // the third must come back empty.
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
  // Requested after the open, because opening looks at the break request too and would throw
  // first.
  RequestBreak();
  std::string chunk;
  EXPECT_THROW(ReadFromFile(table, 1, &chunk), BreakRequest);
  // The request is not part of the fixture: left standing, it would break the first open of
  // whichever test runs next in this process.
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

TEST(FindAppendPlaceTest, AfterTheLastByteThatIsNot26OnALineOfItsOwn) {
  // `start` is the file offset of the block's first byte, so a place is start plus the index after
  // the last byte that is not 26. With start 1000, "\r\n" and 300 marks, the line feed is at index
  // 1 and the place is 1002. In "X\x1a\x1aY\x1a" the Y at index 3 gives 4, and as Y is no line
  // feed a line end goes first. The literal "ab\x1a" "cd" is in two pieces because a hex escape
  // takes in any hex digits that follow it.
  struct Case {
    std::string block;
    int64_t start;
    bool found;
    AppendPlace place;
  } cases[] = {
      {"", 0, true, {0, false}},  // an empty file
      {"\" 1 \",\"abc     \"\r\n", 0, true, {18, false}},
      {"ends with a line feed\n", 0, true, {22, false}},
      {"\x1a", 0, true, {0, false}},
      {"\x1a\x1a\x1a", 0, true, {0, false}},
      // A run of end-of-file marks at the end is written over, however long.
      {"abc\r\n\x1a", 0, true, {5, false}},
      {"abc\r\n" + std::string(300, '\x1a'), 0, true, {5, false}},
      {"\r\n" + std::string(300, '\x1a'), 1000, true, {1002, false}},
      {std::string(300, '\x1a'), 1000, false, {}},  // the place lies further back
      // A byte 26 with data after it is data.
      {"X\x1a\x1aY\x1a", 0, true, {4, true}},
      {"ab\x1a"
       "cd",
       0,
       true,
       {5, true}},
      // A last line without its line end gets one first.
      {"old line", 0, true, {8, true}},
      {"old line\r", 0, true, {9, true}},
      {"old line\x1a", 0, true, {8, true}},
      {"x", 41, true, {42, true}},
  };
  for (const Case& c : cases) {
    // Starts at an offset no case expects, so a call that returns true without setting the place
    // is caught.
    AppendPlace place{-1, false};
    EXPECT_EQ(FindAppendPlace(c.block, c.start, &place), c.found)
        << testing::PrintToString(c.block);
    if (!c.found) continue;
    EXPECT_EQ(place.offset, c.place.offset) << testing::PrintToString(c.block);
    EXPECT_EQ(place.line_end_first, c.place.line_end_first) << testing::PrintToString(c.block);
  }
}

TEST_F(FilesTest, AppendFindsTheDataBehindAnyRunOfEndMarksAndStartsALineOfItsOwn) {
  // A run of end-of-file marks longer than a chunk: what the record does not reach stays.
  const std::string marks(kReadChunk + 300, '\x1a');
  // "new\r\n" is 5 bytes and goes over 5 marks, hence marks.substr(5) and an unchanged file size.
  // Where a line end goes first, 7 bytes are written: "X\x1a\x1aY\x1a" has its place at 4, so the
  // write covers the single mark and the file grows from 5 to 11 bytes.
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"rec\r\n" + marks, "rec\r\nnew\r\n" + marks.substr(5)},
      {marks, "new\r\n" + marks.substr(5)},
      {"X\x1a\x1aY\x1a", "X\x1a\x1aY\r\nnew\r\n"},
      {"last line", "last line\r\nnew\r\n"},
  };
  for (const Case& c : cases) {
    disk.files[".\\PWord.dbf"] = c.before;
    OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
    WriteToFile(table, 1, "new\r\n");
    CloseAllFiles(table);
    // Compared inside EXPECT_TRUE, so a mismatch prints the first 12 bytes of the case and not two
    // strings of over 64 KiB.
    EXPECT_TRUE(disk.files[".\\PWord.dbf"] == c.after)
        << testing::PrintToString(c.before.substr(0, 12));
  }
}

TEST_F(FilesTest, AnAppendWaitsForTheLockAndTheBreakRequestEndsTheWait) {
  disk.tries_before_lock = 3;  // another run holds the list file for three tries
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  EXPECT_EQ(disk.moments_waited, 3);
  // The fake notes each try, not just the lock obtained: three refused tries, each followed by a
  // wait, and the fourth that succeeds.
  EXPECT_EQ(disk.locked_files, std::vector<std::string>(4, ".\\PWord.dbf"));
  WriteToFile(table, 1, "rec\r\n");
  CloseAllFiles(table);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "rec\r\n");

  disk.tries_before_lock = 1000;
  disk.moments_waited = 0;
  // The break arrives during the wait, long before the 1000 tries run out, so the throw can come
  // only from the wait looking at the request.
  disk.on_wait = [this] {
    if (disk.moments_waited == 2) RequestBreak();
  };
  EXPECT_THROW(OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1), BreakRequest);
  ResetBreakRequest();
  EXPECT_TRUE(disk.open_files.empty()) << "the file is closed again";
  EXPECT_EQ(FreeFileNumber(table), 1);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "rec\r\n");
}

TEST_F(FilesTest, OnlyTheListFileIsLocked) {
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kOutput, 1);
  CloseAllFiles(table);
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kInput, 1);
  CloseAllFiles(table);
  EXPECT_TRUE(disk.locked_files.empty());
}

TEST_F(FilesTest, AnAppendThatWritesNothingAddsNoLineEnd) {
  disk.files[".\\PWord.dbf"] = "last line";
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  CloseAllFiles(table);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "last line");
}

TEST_F(FilesTest, CloseAllClosesEveryFileBeforeRaisingTheFirstFailure) {
  // File 2 has nothing to write but must still be closed after file 1 has failed.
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
  disk.files[".\\PWord.dbf"] = "kept\r\n";
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  WriteToFile(table, 1, "\" 2 \",\"abcdefgh\"\r\n");
  disk.fail_write = kDiskFull;
  // Lets 5 of the record's 18 bytes through, which would leave 11 bytes in the file if the append
  // were not cut back to the 6 it had.
  disk.bytes_before_failure = 5;
  EXPECT_EQ(FailureRaisedBy([&] { CloseAllFiles(table); }), kDiskFull);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "kept\r\n");
}

TEST_F(FilesTest, AnAppendThatFillsTheDiskLeavesTheFileByteForByteAsItWas) {
  const std::string record = "\" 2 \",\"abcdefgh\"\r\n";
  // `full_at` is the file size at which the disk is full. With "kept\r\n" and 2 marks (8 bytes)
  // and 13, writing starts at 6 and 7 bytes fit: 2 over the marks and 5 past the old end, so
  // undoing it takes both cutting back and rewriting marks. With 10 marks and 16, the bytes that
  // fit all land on marks and the size never changes, so cutting back alone would restore nothing.
  struct Case {
    std::string before;
    int64_t full_at;
  } cases[] = {
      {"kept\r\n", 10},
      {"kept\r\n\x1a\x1a", 13},                    // fewer marks than the record is long
      {"kept\r\n" + std::string(10, '\x1a'), 16},  // full exactly at the file's end
      {"kept" + std::string(3, '\x1a'), 9},        // a line end went first
      {std::string(4, '\x1a'), 4},                 // marks alone
      {"kept\r\n\x1a" + std::string(4, 'x') + std::string(10, '\x1a'), 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before));
    disk.files[".\\PWord.dbf"] = c.before;
    disk.full_at = c.full_at;
    OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
    WriteToFile(table, 1, record);
    EXPECT_EQ(FailureRaisedBy([&] { CloseAllFiles(table); }), kDiskFull);
    EXPECT_EQ(disk.files[".\\PWord.dbf"], c.before);
    // Lifts the limit. The same table is used again, so a failed append must not leave behind a
    // known place that misleads the next one.
    disk.full_at = -1;
    OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
    WriteToFile(table, 1, record);
    CloseAllFiles(table);
    EXPECT_EQ(disk.files[".\\PWord.dbf"].find(record) != std::string::npos, true)
        << "the next append, with room, goes where the failed one would have";
  }
}

TEST_F(FilesTest, ThePlaceToAppendIsLookedForOncePerRunWhileTheFileStaysAsItWasLeft) {
  const std::string marks(3 * kReadChunk, '\x1a');
  disk.files[".\\PWord.dbf"] = "old\r\n" + marks;
  size_t reads = 0;
  // Counts the disk's reads; the first append's count is kept as a base, so the later check does
  // not depend on exactly how many the search took.
  disk.on_read = [&] { ++reads; };
  auto append = [&](const std::string& record) {
    OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
    WriteToFile(table, 1, record);
    CloseAllFiles(table);
  };
  append("one\r\n");
  int reads_of_the_first = static_cast<int>(reads);
  EXPECT_GE(reads_of_the_first, 4) << "the marks are read back once";
  for (int i = 0; i < 10; ++i) append("two\r\n");
  EXPECT_EQ(reads, static_cast<size_t>(reads_of_the_first + 10)) << "one read an append";
  std::string expected = "old\r\none\r\n";
  for (int i = 0; i < 10; ++i) expected += "two\r\n";
  // The 55 bytes appended after the 5 of "old\r\n" each replaced a mark, so the file has kept its
  // first size and that many marks are gone from the front of the run.
  EXPECT_EQ(disk.files[".\\PWord.dbf"], expected + marks.substr(expected.size() - 5));

  // Another writer appends in place of the marks, leaving the size and (on a coarse clock)
  // the time of change as they were: the place is looked for again.
  std::string& file = disk.files[".\\PWord.dbf"];
  // Seven bytes replace seven marks, so size and time cannot give the change away; only the bytes
  // read at the remembered place can. `file` is a reference held across the appends and needs its
  // entry to stay put in disk.files.
  file.replace(expected.size(), 7, "other\r\n");
  append("three\r\n");
  // 14 is "other\r\n" and "three\r\n", 7 bytes each.
  EXPECT_EQ(file.substr(0, expected.size() + 14), expected + "other\r\nthree\r\n");
  // Another writer that makes the file longer or shorter is seen by its size.
  file.resize(expected.size() + 14);
  file += "four\r\n";
  append("five\r\n");
  EXPECT_EQ(file, expected + "other\r\nthree\r\nfour\r\nfive\r\n");
  // Cuts the file to below the remembered place; writing there would leave a gap after the data.
  file.resize(expected.size());
  append("six\r\n");
  EXPECT_EQ(file, expected + "six\r\n");
}

TEST_F(FilesTest, TheAppendPlaceIsLookedAtJustBeforeTheWrite) {
  disk.files[".\\PWord.dbf"] = "old\r\n";
  // `meanwhile` comes in after the open and before the close, so a place settled at the open would
  // already be out of date.
  auto append_while = [&](const std::string& record, const std::string& meanwhile) {
    OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
    WriteToFile(table, 1, record);
    disk.files[".\\PWord.dbf"] += meanwhile;  // a writer that takes no lock
    CloseAllFiles(table);
  };
  int ends_before = disk.writes_at_end;
  append_while("one\r\n", "");
  append_while("two\r\n", "other\r\n");
  append_while("three\r\n", "no line end");
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "old\r\none\r\nother\r\ntwo\r\nno line end\r\nthree\r\n");
  EXPECT_EQ(disk.writes_at_end - ends_before, 3) << "each went at whatever end the file had";
}

TEST_F(FilesTest, AnAppendGoesWhereTheSystemAppendsWhenTheSizeToldIsAheadOfTheReads) {
  // A file system that tells a size its reads do not show yet (FUSE under load): the record
  // goes at the end the system appends at, not at the short end the reads found.
  disk.files[".\\PWord.dbf"] = "old\r\n";
  disk.size_ahead = 7;
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  WriteToFile(table, 1, "one\r\n");
  CloseAllFiles(table);
  EXPECT_EQ(disk.writes_at_end, 1);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "old\r\none\r\n");
}

TEST_F(FilesTest, AFileThatMovesDuringTheLookIsLookedAtOnceMoreJustBeforeTheWrite) {
  // Another writer's first piece of a line comes in while the place is looked for: the record
  // starts a line of its own after it.
  disk.files[".\\PWord.dbf"] = "old\r\n";
  bool piece_written = false;
  disk.on_read = [&] {
    if (!piece_written) disk.files[".\\PWord.dbf"] += "piece";
    piece_written = true;
  };
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  WriteToFile(table, 1, "one\r\n");
  CloseAllFiles(table);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "old\r\npiece\r\none\r\n");
}

TEST_F(FilesTest, AFileWhoseTimeOfChangeMovedIsLookedAtAgain) {
  disk.files[".\\PWord.dbf"] = "old\r\n";
  auto append = [&](const std::string& record) {
    OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
    WriteToFile(table, 1, record);
    CloseAllFiles(table);
  };
  append("one\r\n");
  // Another program writes two bytes over the last line end: the size stays, the time of
  // change moves.
  std::string& file = disk.files[".\\PWord.dbf"];
  file.replace(file.size() - 2, 2, "XY");
  ++disk.changes[".\\PWord.dbf"];
  append("two\r\n");
  EXPECT_EQ(file, "old\r\noneXY\r\ntwo\r\n");
}

TEST_F(FilesTest, ALastLineStillBeingWrittenGetsNoLineEndBeforeItsRest) {
  // Another writer's line, seen half written: the rest comes in during the moments waited.
  disk.files[".\\PWord.dbf"] = "old\r\nhalf a li";
  // After "ne\r" the last byte is a carriage return, not yet a line feed, so the line still counts
  // as unfinished and a second moment is needed.
  std::vector<std::string> rest = {"ne\r", "\n"};
  disk.on_wait = [&] {
    // The hook stays set for the second append below, where it adds nothing: the file does not
    // grow, and one moment is enough to decide.
    if (rest.empty()) return;
    disk.files[".\\PWord.dbf"] += rest.front();
    rest.erase(rest.begin());
  };
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  WriteToFile(table, 1, "one\r\n");
  CloseAllFiles(table);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "old\r\nhalf a line\r\none\r\n");
  // A last line that stays without its line end gets one, after one moment's look.
  disk.files[".\\PWord.dbf"] += "no line end";
  int waited = disk.moments_waited;
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kAppend, 1);
  WriteToFile(table, 1, "two\r\n");
  CloseAllFiles(table);
  EXPECT_EQ(disk.files[".\\PWord.dbf"], "old\r\nhalf a line\r\none\r\nno line end\r\ntwo\r\n");
  EXPECT_EQ(disk.moments_waited - waited, 1);
}

TEST_F(FilesTest, ACaptureIsReadUpToItsSizeWhenItsReadingBegan) {
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kOutput, 1);
  disk.files[".\\PWTemp.txt"] = std::string(kReadChunk, 'a') + "b";  // the generator's
  ReadFromStart(table, 1, -1);
  disk.files[".\\PWTemp.txt"] += "written by one left running";
  std::string read;
  std::string chunk;
  for (ReadFromFile(table, 1, &chunk); !chunk.empty(); ReadFromFile(table, 1, &chunk)) {
    read += chunk;
  }
  EXPECT_EQ(read, std::string(kReadChunk, 'a') + "b");
  CloseAllFiles(table);
}

TEST_F(FilesTest, ACaptureIsReadAsItStoodWhenTheProgramThatWroteItEnded) {
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kOutput, 1);
  disk.files[".\\PWTemp.txt"] = "pw1\r\nwritten by one left running\r\n";
  ReadFromStart(table, 1, 5);
  std::string chunk;
  ReadFromFile(table, 1, &chunk);
  EXPECT_EQ(chunk, "pw1\r\n");
  CloseAllFiles(table);
}

TEST_F(FilesTest, ACaptureFoundInPlaceThatGrewOrGrewTooLargeIsRefused) {
  disk.held_found_in_place = true;
  KeepOtherRunsOutOfTheDirectory(table, ".\\PWTemp.txt");
  struct Case {
    std::string written;
    int64_t size_at_end;
    RunTimeFailure raised;
  };
  const std::string most(static_cast<size_t>(kMostInAFileFoundInPlace), 'a');
  const Case cases[] = {
      {"pw1\r\n", 5, {}},
      {most, kMostInAFileFoundInPlace, {}},
      {"pw1\r\nmore",
       5,
       {kPathFileAccessError,
        "PWTemp.txt grew after the command interpreter had ended: another program writes into "
        "it"}},
      {most + "a",
       kMostInAFileFoundInPlace + 1,
       {kPathFileAccessError,
        "PWTemp.txt grew beyond 1 MiB in a folder where it cannot be made "
        "anew"}},
  };
  for (const Case& each : cases) {
    OpenFileAs(table, ".\\PWTemp.txt", FileMode::kOutput, 1);
    disk.files[".\\PWTemp.txt"] = each.written;
    EXPECT_EQ(RaisedFailure([&] { ReadFromStart(table, 1, each.size_at_end); }), each.raised)
        << each.written.substr(0, 10);
    CloseAllFiles(table);
  }
  // Written into between its emptying and the generator's start: another program's.
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kOutput, 1);
  CheckNothingWrittenYet(table, 1);
  disk.files[".\\PWTemp.txt"] = "abcdefgh\n";
  EXPECT_EQ(RaisedFailure([&] { CheckNothingWrittenYet(table, 1); }),
            (RunTimeFailure{kPathFileAccessError,
                            "PWTemp.txt grew before the command interpreter had started: "
                            "another program writes into it"}));
  CloseAllFiles(table);
  // Held open for writing by another program, though it wrote nothing yet.
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kOutput, 1);
  disk.open_elsewhere = true;
  EXPECT_EQ(RaisedFailure([&] { CheckNothingWrittenYet(table, 1); }),
            (RunTimeFailure{kPathFileAccessError,
                            "PWTemp.txt is open for writing in another program, which may write "
                            "into it (a generator left by an earlier run)"}));
  disk.open_elsewhere = false;
  CloseAllFiles(table);
  // A capture made anew for the run is read as it stood, whatever grows it later.
  disk.held_found_in_place = false;
  KeepOtherRunsOutOfTheDirectory(table, ".\\PWTemp.txt");
  OpenFileAs(table, ".\\PWTemp.txt", FileMode::kOutput, 1);
  disk.files[".\\PWTemp.txt"] = most + "more";
  EXPECT_EQ(RaisedFailure([&] { ReadFromStart(table, 1, 5); }), RunTimeFailure{});
  CloseAllFiles(table);
}

TEST_F(FilesTest, AFailingCloseIsReportedWithTheFileAndTheReason) {
  OpenFileAs(table, ".\\PWord.dbf", FileMode::kOutput, 1);
  disk.fail_close = kDeviceIoError;
  disk.fail_reason = "Input/output error";
  // The failure names the file without the leading ".\" it was opened with.
  EXPECT_EQ(RaisedFailure([&] { CloseAllFiles(table); }),
            (RunTimeFailure{kDeviceIoError, "PWord.dbf: Input/output error"}));
}

TEST_F(FilesTest, NoLockForTheRunIsAFailureThatNamesTheFileHeldInstead) {
  EXPECT_EQ(FailureRaisedBy([&] { KeepOtherRunsOutOfTheDirectory(table, ".\\PWTemp.txt"); }), 0);
  EXPECT_EQ(disk.held_file, ".\\PWTemp.txt");
  disk.directory_held_by_another = true;
  EXPECT_EQ(FailureRaisedBy([&] { KeepOtherRunsOutOfTheDirectory(table, ".\\PWTemp.txt"); }),
            kPermissionDenied);
  // Cleared so that the next failure can come only from the lock itself. Its reason also reads
  // "Permission denied", so it is the failure number that tells this case from another run holding
  // the directory.
  disk.directory_held_by_another = false;
  disk.fail_hold = kPathFileAccessError;
  disk.fail_reason = "Permission denied";
  EXPECT_EQ(RaisedFailure([&] { KeepOtherRunsOutOfTheDirectory(table, ".\\PWTemp.txt"); }),
            (RunTimeFailure{kPathFileAccessError, "PWTemp.txt: Permission denied"}));
}

}  // namespace
}  // namespace keltra
