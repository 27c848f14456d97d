#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "fops/LocalEntry.h"
#include "fops/Path.h"
#include "plat/Assert.h"
#include "plat/Time.h"

namespace {

using fops::DirEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Names = std::vector<std::string>;

Names names(const std::vector<DirEntry>& entries) {
  Names n;
  for (const DirEntry& e : entries) n.push_back(e.name.c_str());
  std::sort(n.begin(), n.end());
  return n;
}

const DirEntry& named(const std::vector<DirEntry>& entries, const char* name) {
  const DirEntry* e = DirEntry::find(entries, name);
  if (!e) throw std::runtime_error(std::string("no entry ") + name);
  return *e;
}

void makeDir(const std::string& path, mode_t mode = 0755) {
  if (mkdir(path.c_str(), mode) != 0) throw std::runtime_error("mkdir " + path);
  chmod(path.c_str(), mode);
}

void makeLink(const char* target, const std::string& path) {
  if (symlink(target, path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

// A bound Unix socket at the path, kept open while the object lives.
struct UnixSocket {
  int fd;
  explicit UnixSocket(const std::string& path) : fd(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  }
  ~UnixSocket() { close(fd); }
};

int systemError(const std::function<void()>& f) {
  try {
    f();
  } catch (const plat::SystemException& e) {
    return e.err();
  }
  return 0;
}

// Files, folders, special files, links and a name that is not UTF-8.
struct Tree {
  plattest::ScratchDir dir;
  std::unique_ptr<UnixSocket> sock;
  Tree() {
    plattest::writeFile(dir / "a.txt", "hello");
    plattest::writeFile(dir / ".hidden", "h");
    plattest::writeFile(dir / "ro.txt", "read only", 0444);
    makeDir(dir / "files");
    plattest::writeFile(dir / "files/one", std::string(1000, '1'));
    plattest::writeFile(dir / "files/two", std::string(2000, '2'));
    makeDir(dir / "nested");
    makeDir(dir / "nested/inner");
    plattest::writeFile(dir / "nested/inner/deep", std::string(300, 'd'));
    if (mkfifo((dir / "fifo").c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    sock = std::make_unique<UnixSocket>(dir / "sock");
    plattest::writeFile(dir / "bad\xff", "x");
  }
};

TEST(LocalEntry, ListingSkipsSpecialFilesSilentlyAndBadNamesWithOneLine) {
  Tree t;
  plat::test::LogCapture capture("getDirEntry", 100);
  std::vector<DirEntry> all = fops::listDir(t.dir.path().c_str(), true, true);
  EXPECT_EQ(names(all), (Names{".hidden", "a.txt", "files", "nested", "ro.txt"}));
  std::vector<std::string> lines = capture.textsFrom("getDirEntry");
  ASSERT_EQ(lines.size(), 1u);
  // The log shows the byte escaped.
  EXPECT_EQ(lines[0].rfind("Error for '" + (t.dir / "bad"), 0), 0u) << lines[0];
  EXPECT_THAT(lines[0], ::testing::EndsWith("': [BadPath] Invalid path: bad UTF-8"));

  EXPECT_EQ(names(fops::listDir(t.dir.path().c_str(), true, false)), (Names{"files", "nested"}));
  EXPECT_EQ(names(fops::listDir(t.dir.path().c_str(), false, true)),
            (Names{".hidden", "a.txt", "ro.txt"}));
  EXPECT_THAT(fops::listDir(t.dir.path().c_str(), false, false), IsEmpty());
}

TEST(LocalEntry, FlagsSizesTimesAndMode) {
  Tree t;
  std::vector<DirEntry> all = fops::listDir(t.dir.path().c_str(), true, true);
  const struct {
    const char* name;
    uint32_t flags;
    uint16_t mode;
  } cases[] = {
      {"a.txt", 0, 0100644},
      {".hidden", DirEntry::Hidden, 0100644},
      {"ro.txt", DirEntry::ReadOnly, 0100444},
      // A folder holding only files has neither mark.
      {"files", DirEntry::Directory, 040755},
      {"nested", DirEntry::Directory | DirEntry::HasSubfolders, 040755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DirEntry& e = named(all, c.name);
    EXPECT_EQ(e.flags, c.flags);
    EXPECT_EQ(fops::unixMode(e), c.mode);
    ASSERT_EQ(e.osAttrs.size(), 1u);
    EXPECT_TRUE(fops::isUnixAttr(e.osAttrs[0]));
    struct stat st;
    ASSERT_EQ(stat((t.dir / c.name).c_str(), &st), 0);
    EXPECT_EQ(e.size, static_cast<uint64_t>(st.st_size));
    EXPECT_EQ(e.created, plat::timeFromUnix(st.st_ctim.tv_sec));
    EXPECT_EQ(e.accessed, plat::timeFromUnix(st.st_atim.tv_sec));
    EXPECT_EQ(e.modified, plat::timeFromUnix(st.st_mtim.tv_sec));
  }
  EXPECT_EQ(named(all, "a.txt").size, 5u);
}

TEST(LocalEntry, EntryOfAPath) {
  Tree t;
  DirEntry root = fops::getDirEntry(t.dir.path().c_str(), "Root");
  EXPECT_STREQ(root.name.get(), "Root");
  EXPECT_EQ(root.flags, DirEntry::Directory | DirEntry::HasSubfolders);

  DirEntry file = fops::getDirEntry((t.dir / "files/one").c_str());
  EXPECT_STREQ(file.name.get(), "one");
  EXPECT_EQ(file.size, 1000u);
  // Hidden follows the path's last element, whatever the entry is called.
  EXPECT_EQ(fops::getDirEntry((t.dir / ".hidden").c_str(), "shown").flags, DirEntry::Hidden);
  EXPECT_EQ(fops::getDirEntry((t.dir / "a.txt").c_str(), ".named").flags, 0u);

  try {
    fops::getDirEntry("/dev/null");
    FAIL() << "described /dev/null";
  } catch (const fops::SpecialFileException& e) {
    EXPECT_STREQ(e.msg(), "/dev/null is a special file");
    EXPECT_STREQ(e.type(), "");
  }
  EXPECT_THROW(fops::getDirEntry((t.dir / "fifo").c_str()), fops::SpecialFileException);
  EXPECT_THROW(fops::getDirEntry((t.dir / "sock").c_str()), fops::SpecialFileException);
  EXPECT_THROW(fops::getDirEntry((t.dir / "bad\xff").c_str()), fops::BadPath);

  try {
    fops::getDirEntry((t.dir / "missing").c_str());
    FAIL() << "described a missing file";
  } catch (const plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_EQ(std::string(e.msg()),
              "stat(" + (t.dir / "missing") + "): No such file or directory (2)");
  }
  DirEntry e;
  EXPECT_THROW(fops::readMetadata(e, "relative/path"), plat::AssertionFail);
}

TEST(LocalEntry, FolderErrorsReachTheCaller) {
  Tree t;
  EXPECT_EQ(systemError([&] { fops::listDir((t.dir / "missing").c_str(), true, true); }), ENOENT);
  EXPECT_EQ(systemError([&] { fops::listDir((t.dir / "a.txt").c_str(), true, true); }), ENOTDIR);
  EXPECT_EQ(systemError([&] { fops::dirSize((t.dir / "missing").c_str()); }), ENOENT);
}

// A link named directly is followed; inside a listing a link to a file is
// that file, while a link to a folder (here one back to an ancestor) is left
// out, so nothing walks through it.
TEST(LocalEntry, LinksAreNeverDescended) {
  plattest::ScratchDir dir;
  makeDir(dir / "top");
  makeDir(dir / "top/sub");
  plattest::writeFile(dir / "top/sub/file", std::string(100, 'f'));
  plattest::writeFile(dir / "top/target", std::string(40, 't'));
  makeLink("..", dir / "top/sub/up");
  makeLink("../..", dir / "top/sub/upup");
  makeLink("../target", dir / "top/sub/to-file");
  makeLink("missing", dir / "top/sub/dangling");
  makeDir(dir / "only-links");
  makeLink("../top", dir / "only-links/link");

  plat::test::LogCapture capture("getDirEntry", 100);
  std::vector<DirEntry> sub = fops::listDir((dir / "top/sub").c_str(), true, true);
  EXPECT_EQ(names(sub), (Names{"file", "to-file"}));
  EXPECT_EQ(named(sub, "to-file").size, 40u);
  EXPECT_EQ(named(sub, "to-file").flags, 0u);
  std::vector<std::string> lines = capture.textsFrom("getDirEntry");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Error for '" + (dir / "top/sub/dangling") + "': [System-2] stat(", 0),
            0u)
      << lines[0];

  EXPECT_EQ(fops::getDirEntry((dir / "only-links").c_str()).flags, DirEntry::Directory);
  EXPECT_EQ(fops::getDirEntry((dir / "top/sub/up").c_str()).flags,
            DirEntry::Directory | DirEntry::HasSubfolders);
  EXPECT_EQ(fops::dirSize((dir / "top").c_str()), 100u + 40u + 40u);
  EXPECT_EQ(fops::dirSize((dir / "only-links").c_str()), 0u);
}

TEST(LocalEntry, DirSizeAddsTheFilesBelow) {
  Tree t;
  EXPECT_EQ(fops::dirSize((t.dir / "files").c_str()), 3000u);
  EXPECT_EQ(fops::dirSize((t.dir / "nested").c_str()), 300u);
  // The socket and the fifo add nothing; the file with the bad name counts.
  EXPECT_EQ(fops::dirSize(t.dir.path().c_str()), 5u + 1u + 9u + 3000u + 300u + 1u);
  plattest::ScratchDir empty;
  EXPECT_EQ(fops::dirSize(empty.path().c_str()), 0u);
}

// A chain of folders deeper than a path may be long: what lies past the
// limit is left out with a line, the rest is counted.
TEST(LocalEntry, DirSizeBeyondThePathLimit) {
  plattest::ScratchDir dir;
  std::string path = dir.path();
  const std::string name(200, 'n');
  plattest::writeFile(path + "/f", "12345");
  std::string cwd(PATH_MAX, '\0');
  ASSERT_TRUE(getcwd(cwd.data(), cwd.size()));
  ASSERT_EQ(chdir(path.c_str()), 0);
  for (int depth = 0; depth < 30; depth++) {
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    ASSERT_EQ(chdir(name.c_str()), 0);
    plattest::writeFile("f", "x");
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  plat::test::LogCapture capture("getDirEntry", 100);
  uint64_t size = fops::dirSize(path.c_str());
  // Depths whose path fits (about 4096 bytes) hold one byte each.
  size_t fits = (PATH_MAX - 1 - path.size()) / (name.size() + 1);
  EXPECT_EQ(size, 5u + fits);
  EXPECT_EQ(capture.textsFrom("getDirEntry").size(), 1u);
  // Clean up through relative paths, as rm -r would.
  EXPECT_EQ(std::system(("cd '" + path + "' && rm -rf n*").c_str()), 0);
}

TEST(LocalEntry, ListingErrorsByErrorNumber) {
  const struct {
    int err;
    const char* type;
  } cases[] = {
      {ENOENT, "NotFound"}, {ENOTDIR, "NotFound"}, {EACCES, "AccessDenied"},
      {EAGAIN, "NotReady"}, {EIO, "System-5"},     {EPERM, "System-1"},
  };
  for (const auto& c : cases) {
    plat::SystemException e("opendir(/x)", c.err);
    fops::ErrorRecord r = fops::listingError(e);
    EXPECT_STREQ(r.type(), c.type);
    EXPECT_STREQ(r.msg(), e.msg());
  }
}

TEST(LocalEntry, SortingPutsFoldersFirstInCollationOrder) {
  std::vector<DirEntry> entries(7);
  entries[0] = DirEntry("file10", 0);
  entries[1] = DirEntry("Zed", DirEntry::Directory);
  entries[2] = DirEntry("file2", 0);
  entries[3] = DirEntry("apple", DirEntry::Directory);
  entries[4] = DirEntry("Banana", 0);
  entries[5] = DirEntry("banana", 0);
  entries[6].flags = 0;  // no name: first among the files
  fops::sortEntries(entries);
  Names order;
  for (const DirEntry& e : entries) order.push_back(e.name.get() ? e.name.get() : "<null>");
  EXPECT_THAT(order, ElementsAre("apple", "Zed", "<null>", "banana", "Banana", "file2", "file10"));
}

// Permission cases need a user that permission bits bind: as root they run
// in a child under the nobody user.
const char* unprivilegedDir() { return std::getenv("FOPS_UNPRIVILEGED_DIR"); }

TEST(LocalEntry, PermissionCasesRunUnprivileged) {
  if (unprivilegedDir()) GTEST_SKIP() << "already the child";
  plattest::ScratchDir dir;
  chmod(dir.path().c_str(), 0777);
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string command = "FOPS_UNPRIVILEGED_DIR='" + dir.path() + "' ";
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    command += "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  command += std::string("'") + self + "' --gtest_filter='LocalEntryUnprivileged.*' 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_TRUE(child);
  std::string output;
  char buf[4096];
  while (size_t got = fread(buf, 1, sizeof buf, child)) output.append(buf, got);
  int status = pclose(child);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
}

class LocalEntryUnprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!unprivilegedDir()) GTEST_SKIP() << "runs in the unprivileged child";
    ASSERT_NE(geteuid(), 0u);
    base_ = std::string(unprivilegedDir()) + "/" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    makeDir(base_);
  }
  void TearDown() override {
    if (!base_.empty()) EXPECT_EQ(std::system(("chmod -R u+rwx '" + base_ + "'").c_str()), 0);
  }
  std::string at(const std::string& name) const { return base_ + "/" + name; }
  std::string base_;
};

TEST_F(LocalEntryUnprivileged, FolderWithoutReadPermission) {
  makeDir(at("closed"));
  makeDir(at("closed/sub"));
  chmod(at("closed").c_str(), 0300);
  EXPECT_EQ(fops::getDirEntry(at("closed").c_str()).flags,
            DirEntry::Directory | DirEntry::Unlistable);
  EXPECT_EQ(systemError([&] { fops::listDir(at("closed").c_str(), true, true); }), EACCES);
  EXPECT_EQ(systemError([&] { fops::dirSize(at("closed").c_str()); }), EACCES);
  std::vector<DirEntry> all = fops::listDir(base_.c_str(), true, true);
  EXPECT_EQ(named(all, "closed").flags, DirEntry::Directory | DirEntry::Unlistable);
}

TEST_F(LocalEntryUnprivileged, UnreadableSubfolderIsLeftOutOfTheSize) {
  plattest::writeFile(at("a"), "12345");
  makeDir(at("closed"));
  plattest::writeFile(at("closed/hidden-size"), std::string(1000, 'x'));
  makeDir(at("open"));
  plattest::writeFile(at("open/b"), "123");
  chmod(at("closed").c_str(), 0000);
  plat::test::LogCapture capture("getDirEntry", 100);
  EXPECT_EQ(fops::dirSize(base_.c_str()), 8u);
  std::vector<std::string> lines = capture.textsFrom("getDirEntry");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Error getting size of " + at("closed") + ": [System-13]", 0), 0u)
      << lines[0];
}

TEST_F(LocalEntryUnprivileged, ReadOnlyFollowsTheOwnerWriteBit) {
  plattest::writeFile(at("mine"), "m", 0400);
  plattest::writeFile(at("writable"), "w", 0200);
  std::vector<DirEntry> all = fops::listDir(base_.c_str(), true, true);
  EXPECT_EQ(named(all, "mine").flags, DirEntry::ReadOnly);
  EXPECT_EQ(named(all, "writable").flags, 0u);
  EXPECT_TRUE(fops::isPrivateMode(named(all, "mine")));
}

}  // namespace
