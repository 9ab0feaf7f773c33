// SPDX-License-Identifier: MIT

#include "platform/posix_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/error_mapping.h"
#include "seams/failure.h"
#include "test.h"

namespace keltra::platform {
namespace {

// Checks the disk NewRealDisk makes against real files, and the name and time conversions declared
// beside it. The disk tests each make their own disk, have Open fill in a handle, and pass that
// handle to the later calls until Close; a failure number of 0 means success. Results are compared
// with what stat, flock and plain streams report, so the disk is not the only witness to its own
// work. SyncWritten comes after Close and takes no handle.
TEST(NativeFileNameTest, ReadsTheBackslashAsTheSeparator) {
  EXPECT_EQ(NativeFileName(".\\PWord.dbf"), "./PWord.dbf");
  EXPECT_EQ(NativeFileName("PWTemp.txt"), "PWTemp.txt");
}

TEST(ChangedAtTest, CountsNanosecondsIn64BitsBeforeAndAfter2038) {
  struct Case {
    timespec time;
    int64_t nanoseconds;
  };
  // An expected value is the seconds times 1,000,000,000 plus the nanoseconds: {1, 999'999'999}
  // gives 1'999'999'999, which still fits a signed 32-bit count, while the rows after it do not.
  const Case cases[] = {
      {{0, 0}, 0},
      {{1, 999'999'999}, 1'999'999'999},
      {{1'799'070'751, 5}, 1'799'070'751'000'000'005},  // 2027: past 32 bits in nanoseconds
      {{2'147'483'647, 0}, 2'147'483'647'000'000'000},  // the last second of 32-bit time
      {{4'102'444'800, 1}, 4'102'444'800'000'000'001},  // 2100
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangedAt(c.time), c.nanoseconds) << c.time.tv_sec;
  }
}

using RealDiskTest = TemporaryDirectoryTest;

TEST_F(RealDiskTest, CreatesFilesForTheOwnerAloneAndKeepsAnExistingMode) {
  std::unique_ptr<Disk> made = NewRealDisk();
  Disk& disk = *made;
  int handle = -1;
  ASSERT_EQ(disk.Open(Path("new"), FileMode::kAppend, &handle).number, 0);
  ASSERT_EQ(disk.WriteAt(handle, 0, "abc").number, 0);
  ASSERT_EQ(disk.Close(handle).number, 0);
  struct stat info;
  ASSERT_EQ(stat(Path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::ofstream(Path("shared")) << "x";
  // Set outright because the umask decides what the stream creates; 0644 differs from 0600, so a
  // mode reset by Open would show.
  chmod(Path("shared").c_str(), 0644);
  ASSERT_EQ(disk.Open(Path("shared"), FileMode::kOutput, &handle).number, 0);
  ASSERT_EQ(disk.Close(handle).number, 0);
  ASSERT_EQ(stat(Path("shared").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(RealDiskTest, TellsTheSizeReadsAndWritesAtAnOffset) {
  std::unique_ptr<Disk> made = NewRealDisk();
  Disk& disk = *made;
  std::ofstream(Path("list")) << "0123456789";
  int handle = -1;
  ASSERT_EQ(disk.Open(Path("list"), FileMode::kAppend, &handle).number, 0);
  FileIdentity before;
  ASSERT_EQ(disk.Identify(handle, &before).number, 0);
  EXPECT_EQ(before.size, 10);
  struct stat info;
  ASSERT_EQ(stat(Path("list").c_str(), &info), 0);
  EXPECT_EQ(before.device, static_cast<uint64_t>(info.st_dev));
  EXPECT_EQ(before.file, static_cast<uint64_t>(info.st_ino));
  // Overwrites offsets 8 and 9, giving 01234567ab: the size stays 10, so only the time can tell
  // the two identities apart.
  ASSERT_EQ(disk.WriteAt(handle, 8, "ab").number, 0);
  FileIdentity after;
  ASSERT_EQ(disk.Identify(handle, &after).number, 0);
  EXPECT_EQ(after.size, 10);
  EXPECT_NE(after.changed, before.changed) << "a write of the same size is seen as a change";
  std::string read;
  ASSERT_EQ(disk.ReadAt(handle, 6, 100, &read).number, 0);
  EXPECT_EQ(read, "67ab") << "fewer bytes at the end of the file";
  // Offset 10 is the end of the file: success with no bytes, and the 67ab left in the string must
  // go.
  ASSERT_EQ(disk.ReadAt(handle, 10, 100, &read).number, 0);
  EXPECT_EQ(read, "");
  ASSERT_EQ(disk.Close(handle).number, 0);
}

TEST_F(RealDiskTest, AFileBeyond4GiBIsToldReadAndWrittenAtItsOffsets) {
  std::unique_ptr<Disk> made = NewRealDisk();
  Disk& disk = *made;
  // 4,294,967,296 + 7; cut to 32 bits it would be 7, so a narrowed offset would land near the
  // start of the file. The int64_t operand keeps the shift itself from overflowing an int.
  constexpr int64_t kBeyond = (int64_t{4} << 30) + 7;  // past 32 bits; sparse, it takes no room
  int handle = -1;
  ASSERT_EQ(disk.Open(Path("list"), FileMode::kAppend, &handle).number, 0);
  ASSERT_EQ(disk.Truncate(handle, kBeyond).number, 0);
  ASSERT_EQ(disk.WriteAt(handle, kBeyond - 2, "ab").number, 0);
  ASSERT_EQ(disk.WriteAtEnd(handle, "cd").number, 0);
  FileIdentity identity;
  ASSERT_EQ(disk.Identify(handle, &identity).number, 0);
  EXPECT_EQ(identity.size, kBeyond + 2);
  std::string read;
  ASSERT_EQ(disk.ReadAt(handle, kBeyond - 3, 100, &read).number, 0);
  // The byte at kBeyond - 3 was never written and reads as zero. The length 5 is given because a
  // string built from the literal alone would stop at that zero.
  EXPECT_EQ(read, std::string("\0abcd", 5));
  ASSERT_EQ(disk.Close(handle).number, 0);
}

TEST_F(RealDiskTest, FaultsComeBackAsFailureNumbersWithTheSystemsReason) {
  std::unique_ptr<Disk> made = NewRealDisk();
  Disk& disk = *made;
  int handle = -1;
  EXPECT_EQ(disk.Open(Path("absent"), FileMode::kInput, &handle).number, kFileNotFound);
  EXPECT_EQ(disk.Open(Path("no/such/dir"), FileMode::kOutput, &handle),
            (RunTimeFailure{kPathNotFound, Path("no/such/dir") + ": No such file or directory"}));
  // A fault met on an open handle names the file it was opened as.
  std::ofstream(Path("read only")) << "x";
  ASSERT_EQ(disk.Open(Path("read only"), FileMode::kInput, &handle).number, 0);
  // The handle was opened for input, so the system refuses to cut the file.
  RunTimeFailure cut = disk.Truncate(handle, 0);
  EXPECT_NE(cut.number, 0);
  EXPECT_TRUE(cut.detail.starts_with(Path("read only") + ": ")) << cut.detail;
  EXPECT_EQ(disk.Close(handle).number, 0);
  FileFault full = FaultForError(ENOSPC, FileStep::kWrite);
  EXPECT_EQ(full.failure, kDiskFull);
  EXPECT_EQ(full.reason, "No space left on device");
  EXPECT_FALSE(full.refused);
}

TEST_F(RealDiskTest, TheCaptureFileIsEmptiedOnlyWhenItIsTheUsersOwn) {
  std::ofstream(Path("victim")) << "keep";
  ASSERT_EQ(symlink("victim", Path("PWTemp.txt").c_str()), 0);
  int handle = -1;
  std::unique_ptr<Disk> disk = NewRealDisk();
  EXPECT_EQ(disk->Open(Path("PWTemp.txt"), FileMode::kOutput, &handle),
            (RunTimeFailure{kPathFileAccessError, Path("PWTemp.txt") + " is a symbolic link"}));
  struct stat info;
  ASSERT_EQ(stat(Path("victim").c_str(), &info), 0);
  // Still the four bytes of "keep": the refusal has to come before anything is emptied through the
  // link.
  EXPECT_EQ(info.st_size, 4);
  EXPECT_EQ(disk->Open("/dev/full", FileMode::kAppend, &handle).detail,
            "/dev/full is not a regular file");
}

TEST_F(RealDiskTest, AWrittenFileIsGivenUpAtCloseAndItsDataPutOnTheDiskLater) {
  std::unique_ptr<Disk> made = NewRealDisk();
  Disk& disk = *made;
  int handle = -1;
  ASSERT_EQ(disk.Open(Path("PWord.dbf"), FileMode::kAppend, &handle).number, 0);
  bool locked = false;
  ASSERT_EQ(disk.TryLock(handle, &locked).number, 0);
  ASSERT_TRUE(locked);
  ASSERT_EQ(disk.WriteAt(handle, 0, "record\r\n").number, 0);
  ASSERT_EQ(disk.Close(handle).number, 0);

  // The lock is free at once, for another run, though the data is not yet synced.
  int other = open(Path("PWord.dbf").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // flock counts a separate open of the file as another holder even within one process, so a flock
  // still held would make this fail; LOCK_NB makes it fail rather than wait.
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);

  EXPECT_EQ(disk.SyncWritten().number, 0);
  EXPECT_EQ(disk.SyncWritten().number, 0) << "nothing is left to sync";
  std::ifstream in(Path("PWord.dbf"));
  std::string line;
  std::getline(in, line);
  // getline takes off the newline and leaves the carriage return.
  EXPECT_EQ(line, "record\r");
}

}  // namespace
}  // namespace keltra::platform
