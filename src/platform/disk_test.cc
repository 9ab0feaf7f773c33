/*
 * Tests the error mapping and file name spelling on plain values, then the real disk on files in a
 * temporary directory made for each test and removed after it. Files are partly set up or
 * inspected with calls outside the disk, so its results are checked independently.
 */
#include "platform/disk.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "seams/failure.h"

namespace keltra::platform {
namespace {

TEST(FailureForErrorTest, TheFailuresAFileStepCanMeet) {
  struct Case {
    int error;
    FileStep step;
    int failure;
  } cases[] = {
      // A missing name: the file itself when reading it, the folder when writing it.
      {ENOENT, FileStep::kOpenForInput, kFileNotFound},
      {ENOENT, FileStep::kOpenForWriting, kPathNotFound},
      // Every way of running out of room is the full disk.
      {ENOSPC, FileStep::kWrite, kDiskFull},
      {EDQUOT, FileStep::kClose, kDiskFull},
      {EFBIG, FileStep::kWrite, kDiskFull},
      {EACCES, FileStep::kOpenForWriting, kPathFileAccessError},
      {EPERM, FileStep::kOpenForInput, kPathFileAccessError},
      // An error with no failure of its own.
      {EISDIR, FileStep::kOpenForWriting, kDeviceIoError},
      {EILSEQ, FileStep::kRead, kDeviceIoError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureForError(c.error, c.step), c.failure) << strerror(c.error);
  }
}

TEST(NativeFileNameTest, ReadsTheBackslashAsTheSeparator) {
  EXPECT_EQ(NativeFileName(".\\PWord.dbf"), "./PWord.dbf");
  EXPECT_EQ(NativeFileName("PWTemp.txt"), "PWTemp.txt");
}

struct RealDiskTest : testing::Test {
  std::filesystem::path directory;
  void SetUp() override {
    char pattern[] = "/tmp/keltra-disk-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a pointer to a literal.
    directory = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  std::string Name(const char* file) { return (directory / file).string(); }
};

TEST_F(RealDiskTest, CreatesFilesForTheOwnerAloneAndKeepsAnExistingMode) {
  Disk& disk = RealDisk();
  int handle = -1;
  ASSERT_EQ(disk.Open(Name("new"), FileMode::kAppend, &handle), 0);
  ASSERT_EQ(disk.WriteAt(handle, 0, "abc"), 0);
  ASSERT_EQ(disk.Close(handle), 0);
  struct stat info;
  ASSERT_EQ(stat(Name("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The temporary stream is closed at the end of the statement, so the byte is in the file before
  // the disk opens it.
  std::ofstream(Name("shared")) << "x";
  // The mode is set outright because the one the stream creates depends on the umask.
  chmod(Name("shared").c_str(), 0644);
  ASSERT_EQ(disk.Open(Name("shared"), FileMode::kOutput, &handle), 0);
  ASSERT_EQ(disk.Close(handle), 0);
  ASSERT_EQ(stat(Name("shared").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Opening for output emptied the one byte written above, while the mode stayed.
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(RealDiskTest, ReadsTheTailAndWritesAtAnOffset) {
  Disk& disk = RealDisk();
  std::ofstream(Name("list")) << "0123456789";
  int handle = -1;
  ASSERT_EQ(disk.Open(Name("list"), FileMode::kAppend, &handle), 0);
  std::string tail;
  int64_t size = 0;
  // The last 4 of 10 bytes start at offset 6; the size reported is that of the whole file, not of
  // the tail.
  ASSERT_EQ(disk.ReadTail(handle, 4, &tail, &size), 0);
  EXPECT_EQ(tail, "6789");
  EXPECT_EQ(size, 10);
  // Offsets 8 and 9 are overwritten and the length stays 10. A descriptor opened with O_APPEND
  // would have put the bytes at the end on Linux, whatever the offset.
  ASSERT_EQ(disk.WriteAt(handle, 8, "ab"), 0);
  std::string all;
  ASSERT_EQ(disk.ReadAll(handle, &all), 0);
  EXPECT_EQ(all, "01234567ab");
  ASSERT_EQ(disk.Close(handle), 0);
}

TEST_F(RealDiskTest, FaultsComeBackAsFailureNumbers) {
  Disk& disk = RealDisk();
  int handle = -1;
  EXPECT_EQ(disk.Open(Name("absent"), FileMode::kInput, &handle), kFileNotFound);
  EXPECT_EQ(disk.Open(Name("no/such/dir"), FileMode::kOutput, &handle), kPathNotFound);
  // This device opens normally and refuses each write with ENOSPC, so a full disk can be met
  // without filling one.
  ASSERT_EQ(disk.Open("/dev/full", FileMode::kAppend, &handle), 0);
  EXPECT_EQ(disk.WriteAt(handle, 0, "x"), kDiskFull);
  disk.Close(handle);
}

}  // namespace
}  // namespace keltra::platform
