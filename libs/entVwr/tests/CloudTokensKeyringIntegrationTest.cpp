// A signed-in address book whose Secret Service refuses the cloud session's
// tokens (gnome-keyring on a private bus, its login collection locked): the
// address book holds them in its memory, and a connection process, which
// finds them in no service either, is given them over its launch pipe and
// signs in with them; a renewal reaches it the same way, and once the
// keyring takes the tokens again the connection process reads them there.
// Never in the credentials file.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "FakeCaps.h"
#include "ScratchDir.h"
#include "SecretServiceSession.h"
#include "TestAppIdentity.h"
#include "entVwr/CSessionMgrBe.h"
#include "entVwr/ChildAbComms.h"
#include "entVwr/ConnectionProcess.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "os/AppInfo.h"
#include "os/NamedPipe.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"
#include "plat/MBuf.h"
#include "vwr/CFeatureMgr.h"

namespace {

using hostedremoteaccess::CCredentials;
using hostedremoteaccess::CloudTokenVault;

struct Quiet : entVwr::ConnectionProcess::Callback {};

// The keyring as the user may have it: its login collection locked, or none
// at all (a keyring never set up).
enum class Keyring { kLocked, kNoLoginCollection };

void refusingTokens(Keyring keyring) {
  io::test::SecretServiceSession session;
  if (!session.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
  if (keyring == Keyring::kLocked) {
    ASSERT_TRUE(session.lock("login"));
  } else {
    const auto deleted = session.run(
        "timeout 20 gdbus call --session -d org.freedesktop.secrets -o "
        "/org/freedesktop/secrets/collection/login -m org.freedesktop.Secret.Collection.Delete");
    ASSERT_EQ(deleted.status, 0) << deleted.out;
    ASSERT_EQ(deleted.out, "(objectpath '/',)\n") << "the deletion wanted a prompt";
  }
  const std::string comp = "qtmtokens" + std::to_string(::getpid());
  os::setAppInfo("qtmconnect", "Tessaly", comp.c_str(), nullptr, nullptr);
  io::FdSelectManager loop;
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  // One credentials file for both processes, as the profile's is.
  hostedremoteaccess::BedCacheFile abFile{&store, false}, childFile{&store, false};
  const int64_t now = std::time(nullptr);
  const std::string token = hratest::makeToken(now + 3600, now + 86400, "first");
  const std::string renewed = hratest::makeToken(now + 7200, now + 86400, "renewed");
  const std::string again = hratest::makeToken(now + 9000, now + 86400, "unlocked");

  // The address book signs in: the keyring refuses, the tokens stay here.
  CloudTokenVault abVault;
  CCredentials ab(nullptr, &abFile, 0, &abVault);
  hostedremoteaccess::CredentialsRecord r;
  r.email = plat::String("alex@example.com");
  r.session = plat::String("S1");
  r.sessionToken = plat::SecureString(plat::String(token.c_str()));
  r.setRefreshToken("refresh-secret");
  ab.setSession(r, false);
  ASSERT_STREQ(ab.get().sessionToken.get(), token.c_str());
  plat::String account, heldSession;
  plat::SecureString held, heldRefresh;
  ASSERT_TRUE(abVault.heldTokens(account, heldSession, held, heldRefresh));
  const auto fileText = [&] {
    plat::MBuf bytes;
    store.load(hostedremoteaccess::BedCacheFile::kDefaultName, bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(fileText().find("refresh-secret"), std::string::npos);

  // The connection process, with the process's own vault, as the program
  // has: without the pipe's message it has no session to use.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  vwr::CFeatureMgr features;
  entVwr::CSessionMgrBe child(&features, nullptr, io::IoHandle(new io::FdIo(fds[1], true)),
                              plat::SharedPtr<vwr::ServerRec>(), entVwr::CSessionMgrBe::Hooks(),
                              false);
  Quiet quiet;
  auto parent = entVwr::ConnectionProcess::attach(
      io::IoHandle(new os::UnixIo(nullptr, fds[0], false)), &quiet, 100);
  {
    CCredentials before(nullptr, &childFile, 0);
    EXPECT_TRUE(before.get().sessionToken.isNull()) << "the keyring has them after all";
  }
  CloudTokenVault& childVault = CloudTokenVault::getDefault();
  const auto childHolds = [&](const std::string& wanted) {
    plat::String a, s;
    plat::SecureString t, f;
    return childVault.heldTokens(a, s, t, f) && wanted == t.c_str();
  };
  entVwr::writeCloudTokens(parent->channel(), abVault);
  for (int i = 0; i < 500 && !childHolds(token); i++) loop.runOnce(10);
  ASSERT_TRUE(childHolds(token)) << "waited for the connection process to hold the tokens";
  CCredentials inChild(nullptr, &childFile, 0);
  EXPECT_STREQ(inChild.get().sessionToken.get(), token.c_str());
  EXPECT_TRUE(inChild.hasRefreshToken());

  // A renewal in the address book goes the same way.
  ab.setToken(renewed.c_str(), true);
  entVwr::writeCloudTokens(parent->channel(), abVault, true);
  for (int i = 0; i < 500 && !childHolds(renewed); i++) loop.runOnce(10);
  ASSERT_TRUE(childHolds(renewed)) << "waited for the renewed tokens";
  inChild.reload();
  EXPECT_STREQ(inChild.get().sessionToken.get(), renewed.c_str());

  // The keyring opens: the next save puts the tokens there, the address
  // book holds none, and neither does the connection process, which reads
  // them from the service.
  if (keyring == Keyring::kLocked) {
    ASSERT_TRUE(session.unlock("login", "login"));
    ab.setToken(again.c_str(), true);
    EXPECT_FALSE(abVault.heldTokens(account, heldSession, held, heldRefresh));
    entVwr::writeCloudTokens(parent->channel(), abVault, true);
    plat::String a, s;
    plat::SecureString t, f;
    for (int i = 0; i < 500 && childVault.heldTokens(a, s, t, f); i++) loop.runOnce(10);
    EXPECT_FALSE(childVault.heldTokens(a, s, t, f))
        << "waited for the connection process to let go";
    inChild.reload();
    EXPECT_STREQ(inChild.get().sessionToken.get(), again.c_str());
    EXPECT_EQ(fileText().find(again), std::string::npos);
  }

  childVault.release();
  parent.reset();
  plattest::removeSocketFolder();
  os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

TEST(CloudTokensKeyring, TokensALockedKeyringRefusedReachTheConnectionProcessOverItsPipe) {
  refusingTokens(Keyring::kLocked);
}

TEST(CloudTokensKeyring, TokensAKeyringWithoutLoginCollectionRefusedReachTheConnectionProcess) {
  refusingTokens(Keyring::kNoLoginCollection);
}

}  // namespace
