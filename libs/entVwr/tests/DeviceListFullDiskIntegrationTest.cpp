// The device list over a store on a full disk: a small tmpfs, mounted
// where root allows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "entVwr/AbModuleZitherServerRecList.h"
#include "entVwr/AbModules.h"
#include "entVwr/OrrinAbApp.h"
#include "io/FdManager.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"

namespace {

using List = entVwr::AbModuleZitherServerRecList;
using V = ztw::DataTypesVariant;

plat::Uuid uuidOf(int n) {
  plat::Uuid u;
  u.bytes[0] = uint8_t(n);
  u.bytes[15] = 0x5a;
  return u;
}

std::vector<std::string> namesOf(const V& list) {
  std::vector<std::string> out;
  for (const V& d : list.getList()) out.push_back(d.getMap().at(V("name")).getString().c_str());
  return out;
}

// A 64 KiB tmpfs on the folder, unmounted at the end.
struct SmallTmpfs {
  std::string dir;
  bool mounted = false;
  std::string why;
  explicit SmallTmpfs(std::string folder) : dir(std::move(folder)) {
    mkdir(dir.c_str(), 0700);
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
      why = std::string("mounting a tmpfs needs root: ") + std::strerror(errno);
    else
      mounted = true;
  }
  ~SmallTmpfs() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
  void fill() const {
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
};

TEST(DeviceListFullDisk, AnEditOnAFullDiskKeepsTheSavedNameAndTellsThePageOnce) {
  plattest::ScratchDir dir;
  SmallTmpfs disk((dir / "ViewerStore").c_str());
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  os::initSocketLayer();
  io::FdSelectManager loop;
  ztw::test::HeadlessWindows w;
  os::PersistentStoreFile files{dir.path().c_str()};
  entVwr::AbApp::Options o;
  o.storeFolder = plat::String(disk.dir.c_str());
  o.makeModules = [](entVwr::AbApp* a) { entVwr::createAbModules(a); };
  o.passwordFiles = &files;
  auto app = std::make_unique<entVwr::OrrinAbApp>(std::move(o));
  vwr::ServerRec r;
  r.uuid = uuidOf(1);
  r.setHost("h.example");
  r.setField("FriendlyName", "Old");
  ASSERT_TRUE(app->view().addUserRec(r));
  disk.fill();

  auto call = [&](const char* method, const V& args) {
    return ztw::test::decodeReply(w.main.call(List::kChannel, method, args).reply);
  };
  std::vector<std::string> kinds;
  auto saveFailures = [&] {
    int n = 0;
    kinds.clear();
    for (const auto& [method, arg] : w.received(0, List::kFromNativeChannel))
      if (method == "saveFailed") {
        n++;
        kinds.push_back(arg.getString().c_str());
      }
    return n;
  };
  for (const char* name : {"New", "Newer"}) {
    SCOPED_TRACE(name);
    call("updateServerRecByUuid",
         V(V::List{V(uuidOf(1).toString(false)), V("FriendlyName"), V(name)}));
    auto listed = call("listServers", V());
    ASSERT_EQ(listed.kind, ztw::test::DecodedReply::kSuccess) << listed.message;
    // The list reads the folder again: what it shows is what was saved.
    EXPECT_EQ(namesOf(listed.result), (std::vector<std::string>{"Old"}));
  }
  EXPECT_EQ(saveFailures(), 1);
  EXPECT_EQ(kinds, std::vector<std::string>{"noSpace"});
  app.reset();
}

}  // namespace
