#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "hostedremoteaccess/DirRequests.h"
#include "os/AppInfo.h"
#include "os/PersistentStore.h"
#include "plat/File.h"
#include "plat/MBuf.h"
#include "plat/Uuid.h"
#include "product/Init.h"

namespace {

using hostedremoteaccess::getDeviceId;

std::string stored(os::PersistentStore& store) {
  plat::MBuf data;
  if (!store.load("deviceId", data)) return "<none>";
  return std::string(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size()));
}

void put(os::PersistentStore& store, const char* text) {
  plat::MBuf data;
  data.assign(static_cast<int32_t>(strlen(text)), reinterpret_cast<const uint8_t*>(text));
  store.save("deviceId", data);
}

// The text that work() gives in a forked process.
std::string inChild(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = work();
    ssize_t n = write(fds[1], text.data(), text.size());
    _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(fds[1]);
  char buf[256] = {};
  ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "<nothing>";
}

// The id another process reads from the same folder.
std::string idInChild(const std::string& folder) {
  return inChild([&] {
    os::PersistentStoreFile store(folder.c_str());
    return std::string(getDeviceId(&store, "deviceId").toString(true).c_str());
  });
}

// What getDeviceId gives a fresh process started with HOME and
// TOLMAR_PROFILE, from the program's own store.
std::string idOfProcessWithProfile(const std::string& home, const char* profile) {
  return inChild([&] {
    setenv("HOME", home.c_str(), 1);
    setenv("TOLMAR_PROFILE", profile, 1);
    try {
      if (!os::getAppName(true)[0]) os::setAppName("qtmconnect");
      product::initProfileDirs();
      if (os::PersistentStore* store = hostedremoteaccess::deviceIdStore())
        return std::string(getDeviceId(store, "deviceId").toString(true).c_str());
      return std::string("<no store>");
    } catch (const plat::Exception& e) {
      return std::string("<") + e.msg() + ">";
    }
  });
}

// Two processes on one profile share the id in that profile; another
// profile has its own.
TEST(DeviceIdTest, TwoProcessesOnOneProfileShareTheId) {
  plattest::ScratchDir home;
  const std::string first = idOfProcessWithProfile(home.path(), "one");
  ASSERT_EQ(first.size(), 36u) << first;
  EXPECT_EQ(idOfProcessWithProfile(home.path(), "one"), first);
  // Another profile's own id. (It is stored beforehand: forked children
  // share the parent's random generator, so two fresh ids could match.)
  const char* kOther = "00112233-4455-6677-8899-aabbccddeeff";
  plat::mkDirs((home / ".tolmar/profiles/two/config.d").c_str(), true, true);
  os::PersistentStoreFile inTwo((home / ".tolmar/profiles/two/config.d").c_str());
  put(inTwo, kOther);
  EXPECT_EQ(idOfProcessWithProfile(home.path(), "two"), kOther);
  os::PersistentStoreFile inProfile((home / ".tolmar/profiles/one/config.d").c_str());
  EXPECT_EQ(stored(inProfile), first);
}

TEST(DeviceIdTest, IsMadeOnceAndReadBackByAnotherProcess) {
  plattest::ScratchDir dir;
  os::PersistentStoreFile store(dir.path().c_str());
  plat::Uuid first = getDeviceId(&store, "deviceId");
  EXPECT_NE(first, plat::Uuid());
  const std::string text = first.toString(true).c_str();
  EXPECT_EQ(stored(store), text);
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(getDeviceId(&store, "deviceId"), first);
  EXPECT_EQ(idInChild(dir.path()), text);
}

TEST(DeviceIdTest, StoredFormsAreReadAndOthersReplaced) {
  plattest::ScratchDir dir;
  os::PersistentStoreFile store(dir.path().c_str());
  plat::Uuid expected;
  plat::Uuid::parse(expected, "00112233-4455-6677-8899-aabbccddeeff");
  for (const char* form :
       {"00112233-4455-6677-8899-aabbccddeeff", "00112233445566778899AABBCCDDEEFF"}) {
    SCOPED_TRACE(form);
    put(store, form);
    EXPECT_EQ(getDeviceId(&store, "deviceId"), expected);
  }
  for (const char* bad : {"not a uuid", "00112233445566778899aabbccddeeff00", ""}) {
    SCOPED_TRACE(bad);
    put(store, bad);
    plat::Uuid made = getDeviceId(&store, "deviceId");
    EXPECT_NE(made, expected);
    EXPECT_NE(made, plat::Uuid());
    EXPECT_EQ(stored(store), std::string(made.toString(true).c_str()));
  }
}

TEST(DeviceIdTest, IsAllZeroWithoutAStore) {
  EXPECT_EQ(getDeviceId(nullptr, "deviceId"), plat::Uuid());
}

TEST(DeviceIdTest, AnUnwritableFolderIsLoggedAndANewIdStillGiven) {
  // A folder below a plain file: no one can write there, root included.
  plattest::ScratchDir dir;
  FILE* f = fopen((dir / "file").c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
  os::PersistentStoreFile store((dir / "file/store").c_str());
  plat::test::LogCapture log("getDeviceId");
  plat::Uuid a = getDeviceId(&store, "deviceId");
  plat::Uuid b = getDeviceId(&store, "deviceId");
  EXPECT_NE(a, plat::Uuid());
  EXPECT_NE(a, b);
  bool logged = false;
  for (const std::string& l : log.lines())
    logged |= l.find("Error saving device ID: ") != std::string::npos;
  EXPECT_TRUE(logged);
}

}  // namespace
