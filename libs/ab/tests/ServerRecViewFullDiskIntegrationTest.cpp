// The merged view over the real file store on a full disk: a small tmpfs,
// mounted where root allows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ab/ServerRecView.h"
#include "vwr/ServerRecStore.h"

namespace {

plat::Uuid U(int n) {
  plat::Uuid u;
  u.bytes[0] = uint8_t(n);
  u.bytes[15] = 0x5a;
  return u;
}

vwr::ServerRecPtr rec(int id, const char* host) {
  vwr::ServerRecPtr r(new vwr::ServerRec);
  r->uuid = U(id);
  r->setHost(host);
  return r;
}

// A 64 KiB tmpfs on a fresh folder, unmounted and removed at the end.
struct SmallTmpfs {
  std::string dir;
  bool mounted = false;
  std::string why;
  SmallTmpfs() {
    char tmpl[] = "/tmp/qtm-fulldisk-XXXXXX";
    if (!mkdtemp(tmpl)) {
      why = std::strerror(errno);
      return;
    }
    dir = tmpl;
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
      why = std::string("mounting a tmpfs needs root: ") + std::strerror(errno);
    else
      mounted = true;
  }
  ~SmallTmpfs() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
    if (!dir.empty()) rmdir(dir.c_str());
  }
  // Writes a file until the disk has no byte left.
  void fill() const {
    const std::string path = dir + "/filler";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
  void makeRoom() const { unlink((dir + "/filler").c_str()); }
};

TEST(ServerRecViewFullDisk, AChangeSavedOnAFullDiskIsNotShownAndTheNextStartShowsTheSame) {
  SmallTmpfs disk;
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::string folder = disk.dir + "/records";
  {
    vwr::ServerRecStoreFile store(folder.c_str(), "tolmar");
    ab::ServerRecView view(&store);
    int told = 0, err = 0;
    view.setSaveFailedHandler([&](int e) {
      told++;
      err = e;
    });
    ASSERT_TRUE(view.addUserRec(*rec(0x10, "before.example")));
    disk.fill();
    EXPECT_FALSE(view.addUserRec(*rec(0x10, "after.example")));
    EXPECT_FALSE(view.addUserRec(*rec(0x11, "new.example")));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(err, ENOSPC);
    EXPECT_STREQ(view.getRec(U(0x10))->host(), "before.example");
    EXPECT_FALSE(view.getRec(U(0x11)));
    // What the next start lists is what this view showed.
    ab::ServerRecView next(&store);
    next.reloadUserRecs();
    EXPECT_EQ(next.userRecs().size(), view.userRecs().size());
    EXPECT_STREQ(next.getRec(U(0x10))->host(), "before.example");

    disk.makeRoom();
    EXPECT_TRUE(view.addUserRec(*rec(0x11, "new.example")));
    EXPECT_FALSE(view.saveFailing());
  }
  vwr::ServerRecStoreFile store(folder.c_str(), "tolmar");
  ab::ServerRecView later(&store);
  later.reloadUserRecs();
  ASSERT_TRUE(later.getRec(U(0x11)));
  EXPECT_STREQ(later.getRec(U(0x11))->host(), "new.example");
}

// A folder that cannot be written (a read-only mount) is no full disk: the
// failure carries its own error.
TEST(ServerRecViewFullDisk, AReadOnlyFolderIsToldAsSuch) {
  SmallTmpfs disk;
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::string folder = disk.dir + "/records";
  vwr::ServerRecStoreFile store(folder.c_str(), "tolmar");
  ab::ServerRecView view(&store);
  int err = 0;
  view.setSaveFailedHandler([&](int e) { err = e; });
  ASSERT_TRUE(view.addUserRec(*rec(0x10, "before.example")));
  ASSERT_EQ(mount(nullptr, disk.dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  EXPECT_FALSE(view.addUserRec(*rec(0x10, "after.example")));
  EXPECT_EQ(err, EROFS);
  EXPECT_STREQ(view.getRec(U(0x10))->host(), "before.example");
}

}  // namespace
