#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestAppIdentity.h"
#include "os/AppInfo.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/SharedMem.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using plat::SharedMem;
using plat::SharedMemPosix;
using plat::SharedMemSysV;

// Segments and marker folders of this program carry a name of their own,
// so that other programs on the machine are never touched.
class SharedMemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { identity_ = new plattest::TestAppIdentity("qtmshmtest"); }
  static void TearDownTestSuite() {
    delete identity_;
    identity_ = nullptr;
  }
  static plattest::TestAppIdentity* identity_;

  static std::unique_ptr<SharedMem> roundTrip(const SharedMem& shm) {
    rdr::MemOutStream out;
    shm.write(out);
    rdr::MemInStream in(out.data(), out.length());
    return SharedMem::receive(in);
  }
};

plattest::TestAppIdentity* SharedMemTest::identity_ = nullptr;

bool shmExists(const std::string& name) {
  int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST_F(SharedMemTest, createdSegmentsAreDistinctPrivateAndSharedWithTheReceiver) {
  SharedMemPosix a(4096 * 3 + 5);
  SharedMemPosix b(100);
  EXPECT_NE(a.serial(), b.serial());
  EXPECT_NE(a.name(), b.name());
  EXPECT_EQ(a.name().find("/" + std::string(os::getAppPathComp()) + "-" + std::to_string(getpid())),
            0u);

  int fd = shm_open(a.name().c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(access((SharedMemPosix::markerDir() + a.name()).c_str(), F_OK), 0);

  memset(a.data(), 0x5a, a.size());
  std::unique_ptr<SharedMem> got = roundTrip(a);
  ASSERT_EQ(got->size(), a.size());
  EXPECT_NE(got->serial(), a.serial());
  EXPECT_EQ(got->data()[a.size() - 1], 0x5a);
  got->data()[0] = 0x11;
  EXPECT_EQ(a.data()[0], 0x11);

  got.reset();
  EXPECT_TRUE(shmExists(a.name())) << "a receiver never unlinks";
}

// Another local user may create any name in /dev/shm: whatever it guesses
// this process would use next, creating a segment still works.
TEST_F(SharedMemTest, namesSomeoneElseTookFirstDoNotStopTheNextSegment) {
  SharedMemPosix first(64);
  const std::string prefix =
      "/" + std::string(os::getAppPathComp()) + "-" + std::to_string(getpid()) + "-";
  std::vector<std::string> taken;
  for (uint64_t serial = first.serial() + 1; serial <= first.serial() + 300; serial++) {
    taken.push_back(prefix + std::to_string(serial));
    const int fd = shm_open(taken.back().c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << taken.back();
    close(fd);
  }
  std::unique_ptr<SharedMemPosix> next;
  EXPECT_NO_THROW(next = std::make_unique<SharedMemPosix>(4096));
  if (next) {
    EXPECT_EQ(std::find(taken.begin(), taken.end(), next->name()), taken.end()) << next->name();
    EXPECT_NE(next->name(), first.name());
    const int fd = shm_open(next->name().c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_uid, geteuid()) << "a segment of this process's own";
    EXPECT_EQ(st.st_size, 4096);
    close(fd);
  }
  for (const std::string& name : taken) shm_unlink(name.c_str());
}

TEST_F(SharedMemTest, destroyingTheCreatorUnlinksButTheReceiversMappingStays) {
  auto creator = std::make_unique<SharedMemPosix>(64);
  std::string name = creator->name();
  std::string marker = SharedMemPosix::markerDir() + name;
  strcpy(reinterpret_cast<char*>(creator->data()), "pixels");
  std::unique_ptr<SharedMem> got = roundTrip(*creator);
  creator.reset();
  EXPECT_FALSE(shmExists(name));
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(got->data()), "pixels");
}

TEST_F(SharedMemTest, badDescriptionsAreRefused) {
  SharedMemPosix small(100);
  struct Case {
    const char* what;
    uint8_t kind;
    uint32_t size;
    std::string name;
    uint8_t isFile;
    uint64_t pos;
  } cases[] = {
      {"unknown kind", 2, 100, small.name(), 0, 0},
      {"larger than the segment", 0, 4096 * 16, small.name(), 0, 0},
      {"no such segment", 0, 10, "/qtm-no-such-segment", 0, 0},
      {"is-file flag out of range", 0, 10, small.name(), 7, 0},
      {"offset into a segment", 0, 10, small.name(), 0, 4096},
  };
  for (const Case& c : cases) {
    rdr::MemOutStream out;
    out.writeU8(c.kind);
    out.writeU32(c.size);
    out.writeString(c.name.c_str(), static_cast<int32_t>(c.name.size()));
    out.writeU8(c.isFile);
    out.writeU64(c.pos);
    rdr::MemInStream in(out.data(), out.length());
    EXPECT_THROW(SharedMem::receive(in), plat::Exception) << c.what;
  }
  rdr::MemOutStream out;
  out.writeU8(2);
  rdr::MemInStream in(out.data(), out.length());
  try {
    SharedMem::receive(in);
    ADD_FAILURE() << "kind 2 was accepted";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unsupported memory type received");
  }
}

TEST_F(SharedMemTest, fileMappingAtAnUnalignedPositionShowsTheExactBytes) {
  plattest::ScratchDir dir;
  std::string path = dir / "fb";
  std::string bytes(3 * 4096, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  plattest::writeFile(path, bytes, 0600);
  SharedMemPosix file(path.c_str(), 4096 + 13, 100);
  EXPECT_EQ(memcmp(file.data(), bytes.data() + 4096 + 13, 100), 0);
  std::unique_ptr<SharedMem> got = roundTrip(file);
  EXPECT_EQ(memcmp(got->data(), bytes.data() + 4096 + 13, 100), 0);
  EXPECT_THROW(SharedMemPosix(path.c_str(), 3 * 4096 - 10, 100), plat::Exception);
}

TEST_F(SharedMemTest, sysVSegmentRoundTripsAndASmallerOneIsRefused) {
  SharedMemSysV seg(5000);
  struct shmid_ds ds {};
  ASSERT_EQ(shmctl(seg.id(), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
  seg.data()[4999] = 9;
  std::unique_ptr<SharedMem> got = roundTrip(seg);
  EXPECT_EQ(got->data()[4999], 9);

  rdr::MemOutStream out;
  out.writeU8(SharedMem::kSysV);
  out.writeU32(1 << 20);
  out.writeU32(static_cast<uint32_t>(seg.id()));
  rdr::MemInStream in(out.data(), out.length());
  try {
    SharedMem::receive(in);
    ADD_FAILURE() << "a segment smaller than described was mapped";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "invalid shared memory size");
  }
}

// A child makes a segment, writes its name to the pipe and waits.
pid_t segmentInChild(std::string& name) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    SharedMemPosix shm(4096);
    std::string n = shm.name() + "\n";
    if (write(fds[1], n.data(), n.size()) != static_cast<ssize_t>(n.size())) _exit(2);
    for (;;) pause();
  }
  close(fds[1]);
  char buf[256];
  ssize_t got = 0, n;
  while ((n = read(fds[0], buf + got, sizeof(buf) - 1 - got)) > 0) {
    got += n;
    if (memchr(buf, '\n', got)) break;
  }
  close(fds[0]);
  name.assign(buf, got > 0 ? got - 1 : 0);
  return pid;
}

TEST_F(SharedMemTest, cleaningRemovesOrphansOfKilledProcessesAndKeepsLiveOnes) {
  std::string orphan, live;
  pid_t dead = segmentInChild(orphan);
  pid_t alive = segmentInChild(live);
  ASSERT_GT(dead, 0);
  ASSERT_GT(alive, 0);
  ASSERT_FALSE(orphan.empty()) << "the first child did not report its segment";
  ASSERT_FALSE(live.empty()) << "the second child did not report its segment";
  kill(dead, SIGKILL);
  waitpid(dead, nullptr, 0);
  std::string dir = SharedMemPosix::markerDir();
  EXPECT_TRUE(shmExists(orphan));

  SharedMemPosix::cleanOld();
  EXPECT_FALSE(shmExists(orphan));
  EXPECT_NE(access((dir + orphan).c_str(), F_OK), 0);
  EXPECT_TRUE(shmExists(live));
  EXPECT_EQ(access((dir + live).c_str(), F_OK), 0);

  kill(alive, SIGTERM);
  waitpid(alive, nullptr, 0);
  SharedMemPosix::cleanOld();
  EXPECT_FALSE(shmExists(live));
}

TEST_F(SharedMemTest, sysVCleaningRemovesSegmentsNobodyHasAttached) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    SharedMemSysV seg(4096);
    int id = seg.id();
    if (write(fds[1], &id, sizeof id) != sizeof id) _exit(2);
    for (;;) pause();
  }
  close(fds[1]);
  int id = -1;
  ASSERT_EQ(read(fds[0], &id, sizeof id), static_cast<ssize_t>(sizeof id)) << "the child's segment";
  close(fds[0]);
  std::string marker = SharedMemSysV::markerDir() + "/" + std::to_string(id);
  struct shmid_ds ds {};
  SharedMemSysV::cleanOld();
  EXPECT_EQ(shmctl(id, IPC_STAT, &ds), 0) << "an attached segment is kept";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  SharedMemSysV::cleanOld();
  EXPECT_NE(shmctl(id, IPC_STAT, &ds), 0) << "the orphan is removed";
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(SharedMemTest, markerFolderThatIsOpenToOthersIsRefused) {
  std::string shmDir = std::string(os::socketDir().get()) + "/shm";
  SharedMemPosix::markerDir();
  ASSERT_EQ(chmod(shmDir.c_str(), 0755), 0);
  EXPECT_THROW(SharedMemPosix(10), plat::SystemException);
  ASSERT_EQ(chmod(shmDir.c_str(), 0700), 0);
  std::string link = std::string(os::socketDir().get()) + "/shm/Posix";
  std::string real = link + ".real";
  ASSERT_EQ(rename(link.c_str(), real.c_str()), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  EXPECT_THROW(SharedMemPosix(10), plat::SystemException);
  unlink(link.c_str());
  rename(real.c_str(), link.c_str());
}

}  // namespace
