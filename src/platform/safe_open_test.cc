// SPDX-License-Identifier: MIT

#include "platform/safe_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "seams/failure.h"
#include "test.h"

namespace keltra::platform {
namespace {

// The table fixes the order of the checks as well as their results, since only the first reason
// found is given: type, owner, write permission for everyone, then, for scratch use alone, the
// number of names. A regular file with mode 0666 and owner 0 therefore "belongs to another user",
// and a character device with the same mode and owner "is not a regular file". With 0 or 2 names a
// file is refused for scratch use but accepted for records.
TEST(RefusalOfTest, EitherFileMustBeARegularFileOfTheUsersThatNotEveryoneMayWrite) {
  constexpr uid_t kUser = 1000;
  struct Case {
    FoundFile found;
    FileUse use;
    const char* refusal;
  } cases[] = {
      {{S_IFREG | 0600, kUser, 1}, FileUse::kScratch, nullptr},
      {{S_IFREG | 0644, kUser, 1}, FileUse::kRecords, nullptr},
      {{S_IFREG | 0666, 0, 1}, FileUse::kScratch, "belongs to another user"},
      {{S_IFREG | 0666, 0, 1}, FileUse::kRecords, "belongs to another user"},
      {{S_IFREG | 0644, 0, 1}, FileUse::kRecords, "belongs to another user"},
      {{S_IFREG | 0666, kUser, 1}, FileUse::kRecords, "is writable by everyone"},
      {{S_IFREG | 0602, kUser, 1}, FileUse::kScratch, "is writable by everyone"},
      {{S_IFREG | 0660, kUser, 1}, FileUse::kRecords, nullptr},
      {{S_IFREG | 0664, kUser, 1}, FileUse::kScratch, nullptr},
      {{S_IFREG | 0600, kUser, 2}, FileUse::kScratch, "has other hard links"},
      {{S_IFREG | 0600, kUser, 0}, FileUse::kScratch, "was removed while it was opened"},
      {{S_IFREG | 0600, kUser, 0}, FileUse::kRecords, nullptr},
      {{S_IFREG | 0600, kUser, 2}, FileUse::kRecords, nullptr},
      {{S_IFDIR | 0700, kUser, 2}, FileUse::kScratch, "is not a regular file"},
      {{S_IFIFO | 0600, kUser, 1}, FileUse::kRecords, "is not a regular file"},
      {{S_IFCHR | 0666, 0, 1}, FileUse::kRecords, "is not a regular file"},
      {{S_IFBLK | 0660, 0, 1}, FileUse::kRecords, "is not a regular file"},
      {{S_IFSOCK | 0600, kUser, 1}, FileUse::kScratch, "is not a regular file"},
  };
  for (const Case& c : cases) {
    // A null refusal means the file may be used; EXPECT_STREQ takes two null pointers as equal and
    // null against a text as different.
    const char* refusal = RefusalOf(c.found, c.use, kUser);
    EXPECT_STREQ(refusal, c.refusal) << std::oct << c.found.type;
  }
}

// The link's path is cut after its last slash and the target appended, with no tidying of dots:
// "./a/b/link" holding "../c" gives "./a/b/" + "../c". An absolute target, or a link path without
// a slash, gives the target alone.
TEST(LinkTargetPathTest, ARelativeTargetIsTakenFromTheLinksDirectory) {
  struct Case {
    const char* link;
    const char* target;
    const char* path;
  } cases[] = {
      {"./PWord.dbf", "victim", "./victim"},
      {"./PWord.dbf", "elsewhere/new", "./elsewhere/new"},
      {"./PWord.dbf", "/dev/loop0", "/dev/loop0"},
      {"./a/b/link", "../c", "./a/b/../c"},
      {"link", "target", "target"},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkTargetPath(c.link, c.target), c.path) << c.link;
}

// Real files in a fresh directory; "victim" is a file of the user's that nothing may touch.
struct SafeOpenTest : TemporaryDirectoryTest {
  const std::string kVictimText = "the victim's own text\n";

  // Also called by the test of places before each attempt, so it must build everything from
  // nothing. A fatal failure in the base's SetUp returns only from that function, hence the check
  // before a file is written.
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    if (HasFatalFailure()) return;
    std::ofstream(Path("victim")) << kVictimText;
    // Set explicitly, as the mode of a new file depends on the umask: a victim everyone may write
    // would be refused where a link to it is expected to open.
    chmod(Path("victim").c_str(), 0644);
  }
  // A file that cannot be read gives an empty text, so a victim that was removed fails the
  // comparison too.
  std::string Contents(const char* name) const {
    std::ifstream in(Path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The target is stored as it is written, without being looked up: it may be relative to the
  // link's directory, and it may lead nowhere.
  void Link(const char* name, const std::string& target) const {
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0);
  }
};

// The places where the program's file may stand, made in the test directory as "it".
struct Place {
  const char* what;
  // Runs after SetUp, so the victim is already there to be linked to.
  std::function<void(SafeOpenTest&)> make;
  // Null in either refusal means the open must succeed.
  const char* scratch_refusal;  // for OpenScratchFile(..., O_WRONLY, true)
  const char* records_refusal;  // for OpenRecordsFile
};

TEST_F(SafeOpenTest, OnlyARegularFileOfTheRightKindIsOpenedAndNothingElseIsTouched) {
  // Only root can reliably give a file to another user, so the places that need one are added only
  // then.
  bool root = geteuid() == 0;
  std::vector<Place> places = {
      {"a regular file", [](SafeOpenTest& t) { std::ofstream(t.Path("it")) << "x"; }, nullptr,
       nullptr},
      {"a link to the victim", [](SafeOpenTest& t) { t.Link("it", "victim"); },
       "is a symbolic link", nullptr},
      {"a dangling link", [](SafeOpenTest& t) { t.Link("it", "elsewhere/new"); },
       "is a symbolic link", "is a dangling symbolic link"},
      {"a link to a link to the victim",
       [](SafeOpenTest& t) {
         // OpenRecordsFile goes round its loop three times here: "it" and "middle" each give ELOOP
         // and are replaced by their targets, then "victim" opens.
         t.Link("middle", "victim");
         t.Link("it", "middle");
       },
       "is a symbolic link", nullptr},
      {"a link to a device", [](SafeOpenTest& t) { t.Link("it", "/dev/null"); },
       "is a symbolic link", "is not a regular file"},
      {"a FIFO", [](SafeOpenTest& t) { ASSERT_EQ(mkfifo(t.Path("it").c_str(), 0600), 0); },
       "is not a regular file", "is not a regular file"},
      {"a directory", [](SafeOpenTest& t) { std::filesystem::create_directory(t.Path("it")); },
       "is not a regular file", "is not a regular file"},
      {"a socket",
       [](SafeOpenTest& t) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         std::string path = t.Path("it");
         // Strictly shorter than the zeroed field, so the copied path keeps a terminating null.
         ASSERT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, path.size());
         // Binding makes the name in the directory, and it stays after the descriptor is closed.
         // Opening it gives ENXIO, which is reported as "is not a regular file".
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
       },
       "is not a regular file", "is not a regular file"},
      {"a second name of the victim",
       [](SafeOpenTest& t) { ASSERT_EQ(link(t.Path("victim").c_str(), t.Path("it").c_str()), 0); },
       "has other hard links", nullptr},
      {"a file of the user's that everyone may write",
       [](SafeOpenTest& t) {
         std::ofstream(t.Path("it")) << "x";
         // The temporary stream has closed the file by now; chmod then sets the exact mode, from
         // which the umask takes nothing.
         ASSERT_EQ(chmod(t.Path("it").c_str(), 0666), 0);
       },
       "is writable by everyone", "is writable by everyone"},
      {"a file of the user's that the group may write",
       [](SafeOpenTest& t) {
         std::ofstream(t.Path("it")) << "x";
         ASSERT_EQ(chmod(t.Path("it").c_str(), 0664), 0);
       },
       nullptr, nullptr},
  };
  if (root) {
    places.push_back({"another user's link to the victim",
                      [](SafeOpenTest& t) {
                        t.Link("it", "victim");
                        // lchown changes the link itself; chown would follow it and give the
                        // victim away instead.
                        ASSERT_EQ(lchown(t.Path("it").c_str(), 65534, 65534), 0);
                      },
                      "is a symbolic link", "is a symbolic link that belongs to another user"});
    places.push_back({"another user's file",
                      [](SafeOpenTest& t) {
                        std::ofstream(t.Path("it")) << "x";
                        ASSERT_EQ(chown(t.Path("it").c_str(), 65534, 65534), 0);
                      },
                      "belongs to another user", "belongs to another user"});
    places.push_back({"another user's file that everyone may write",
                      [](SafeOpenTest& t) {
                        std::ofstream(t.Path("it")) << "x";
                        ASSERT_EQ(chmod(t.Path("it").c_str(), 0666), 0);
                        ASSERT_EQ(chown(t.Path("it").c_str(), 65534, 65534), 0);
                      },
                      "belongs to another user", "belongs to another user"});
  }
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    for (bool scratch : {true, false}) {
      // Each way of opening gets a fresh directory, so that nothing the previous attempt left can
      // change the result.
      std::filesystem::remove_all(directory);
      SetUp();
      place.make(*this);
      // An ASSERT inside `make` leaves only that function, so the test has to stop here itself.
      if (HasFatalFailure()) return;
      OpenedFile opened =
          scratch ? OpenScratchFile(Path("it"), O_WRONLY, true) : OpenRecordsFile(Path("it"));
      const char* refusal = scratch ? place.scratch_refusal : place.records_refusal;
      if (refusal == nullptr) {
        EXPECT_GE(opened.fd, 0) << opened.fault.reason;
        // In each place that is accepted the file stood there already, directly or behind links,
        // so none may be reported as made by this open.
        EXPECT_FALSE(opened.created);
      } else {
        EXPECT_EQ(opened.fd, -1);
        EXPECT_EQ(opened.fault.failure, kPathFileAccessError);
        EXPECT_EQ(opened.fault.reason, refusal);
        EXPECT_TRUE(opened.fault.refused);
      }
      if (opened.fd >= 0) close(opened.fd);
      // Checked after successful opens too: reaching the victim through a link or a second name
      // must not truncate it.
      EXPECT_EQ(Contents("victim"), kVictimText);
      EXPECT_FALSE(std::filesystem::exists(directory / "elsewhere"));
    }
  }
}

TEST_F(SafeOpenTest, AnAbsentFileIsCreatedForItsOwnerAlone) {
  for (bool scratch : {true, false}) {
    // The first pass made the file; without its removal the second would find it and report
    // `created` as false.
    std::filesystem::remove(Path("new"));
    OpenedFile opened =
        scratch ? OpenScratchFile(Path("new"), O_WRONLY, true) : OpenRecordsFile(Path("new"));
    ASSERT_GE(opened.fd, 0) << opened.fault.reason;
    EXPECT_TRUE(opened.created);
    struct stat info;
    ASSERT_EQ(fstat(opened.fd, &info), 0);
    // The umask can only take bits away, so nothing is ever granted to the group or to others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only a scratch file has O_NONBLOCK cleared after the open; a records file keeps the flag.
    if (scratch) {
      EXPECT_EQ(fcntl(opened.fd, F_GETFL) & O_NONBLOCK, 0) << "lent to the generator as usual";
    }
    EXPECT_EQ(opened.inode, info.st_ino);
    close(opened.fd);
  }
  // With `create` unset, ENOENT is returned at once instead of leading to the exclusive create.
  OpenedFile absent = OpenScratchFile(Path("absent"), O_RDONLY, false);
  EXPECT_EQ(absent.fault.failure, kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(Path("absent")));
}

TEST_F(SafeOpenTest, ALoopOfLinksIsAnAccessError) {
  // The link's target, taken from its own directory, is the link again, so each round meets ELOOP
  // at the same path. Eight links are followed (`links` from 0 to 7), and the ninth open, at
  // kMostLinks, returns the system's error, whose text is the reason expected below.
  Link("it", "it");
  OpenedFile opened = OpenRecordsFile(Path("it"));
  EXPECT_EQ(opened.fault.failure, kPathFileAccessError);
  EXPECT_EQ(opened.fault.reason, "Too many levels of symbolic links");
}

}  // namespace
}  // namespace keltra::platform
