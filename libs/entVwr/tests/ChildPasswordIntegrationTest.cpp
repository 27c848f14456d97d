// A connection process's session owner against the scripted server, over
// its pipe: a password the user typed and asked to have remembered goes back
// to the address book once, with the record of the connection it opened;
// one that was not to be remembered, or that came from the address book,
// never does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "RA4PasswordServer.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "TestAppIdentity.h"
#include "V5ServerSuite.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureSecVerify.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "cmisc/CModuleTcpConnect.h"
#include "entVwr/CSessionMgrBe.h"
#include "entVwr/ChildAbComms.h"
#include "entVwr/UserPasswdZither.h"
#include "io/FdIo.h"
#include "io/IpResolver.h"
#include "io/MsgIpc.h"
#include "os/AppInfo.h"
#include "os/SocketUtil.h"
#include "plat/ObfPasswd.h"
#include "rfb/PixelFormat.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;

std::unique_ptr<crypto::RsaPrivateKeyStore> makeMemoryStore(
    crypto::RsaPrivateKeyStore::Callback* cb) {
  return std::make_unique<rfbsectest::MemoryKeyStore>(&rfbsectest::testKey(1), cb);
}

// The address book's end of the pipe: what the child saves.
struct AddressBook : io::MsgIpc::Callback, io::MsgIpc::Reader {
  io::MsgIpc channel{this, "AbChild", false};
  std::vector<vwr::ServerRecPtr> saved;
  explicit AddressBook(int fd) {
    channel.allowMsgSize(entVwr::kChildMsgSize);
    channel.addReader("save", this);
    channel.ioAccept(new io::FdIo(fd, true));
  }
  void msgIpcShutdown(io::MsgIpc*) override {}
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    saved.push_back(entVwr::readConnectToServer(in));
    return true;
  }
};

std::string passwordOf(const vwr::ServerRec& r) {
  if (r.password().empty()) return "<none>";
  plat::SecureString pw = plat::ObfPasswd::unobfuscate(r.password());
  return pw.c_str();
}

TEST(ChildPassword, OnlyAPasswordToBeRememberedGoesBackAndOnlyOnce) {
  os::initSocketLayer();
  // The owner's control channel lives in a socket folder of its own.
  const std::string comp = "qtmpw" + std::to_string(::getpid());
  os::setAppInfo("qtmconnect", "Tessaly", comp.c_str(), nullptr, nullptr);
  rfbtest::useEnglishTexts();
  struct Case {
    const char* what;
    const char* stored;  // in "connectToServer"; null: none
    bool remember;       // the box ticked in the prompt (when it is asked)
    const char* sent;    // the password in the first "save"
  } cases[] = {
      {"typed, remembered", nullptr, true, "secret"},
      {"typed, not remembered", nullptr, false, "<none>"},
      {"from the address book", "secret", false, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ztw::test::HeadlessWindows w;
    io::FdSelectManager loop;
    vwr::CFeatureMgr mgr;
    std::make_unique<cmisc::CFeatureSecVerify>(&mgr, "").release();
    auto* keys = std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &makeMemoryStore).release();
    auto* userPasswd = std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
    std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release();
    std::make_unique<cmisc::CFeatureTcpConnect>(&mgr).release();
    std::make_unique<entVwr::CFeatureUserPasswdZither>(&mgr, [] { return true; }).release();
    mgr.setAllEnabled(true);
    ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback);
    server.run([](Peer& peer) { vwrtest::serveVncPassword(peer, "secret", "Wrong password"); });

    int fds[2];
    os::socketPairNoInherit(fds);
    AddressBook ab(fds[0]);
    int finished = -1;
    entVwr::CSessionMgrBe::Hooks hooks;
    hooks.finished = [&](int code) { finished = code; };
    auto owner = std::make_unique<entVwr::CSessionMgrBe>(
        &mgr, nullptr, io::IoHandle(new io::FdIo(fds[1], true)), plat::SharedPtr<vwr::ServerRec>(),
        hooks, false);
    vwr::ServerRec rec;
    rec.setField("Host", ("127.0.0.1::" + std::to_string(server.port())).c_str());
    rec.setField("FriendlyName", "Office");
    rec.setField("WarnUnencrypted", "0");
    rec.ensureUuid();
    if (c.stored) {
      plat::MBuf b;
      plat::ObfPasswd::obfuscate(b, c.stored);
      rec.setPassword(b.data(), b.size());
    }
    entVwr::writeConnectToServer(ab.channel, rec);

    if (!c.stored) {
      ASSERT_TRUE(vwrtest::runUntil(loop, [&] {
        return !w.received(0, entVwr::UserPasswdZither::kChannel).empty() || finished >= 0;
      })) << "the password prompt";
      const V shown = w.received(0, entVwr::UserPasswdZither::kChannel).back().second;
      EXPECT_EQ(shown.getMap().at(V("offerRemember")), V(true));
      w.main.call(entVwr::UserPasswdZither::kCbChannel, "userPswdEntered",
                  V(V::List{V(""), V("secret"), V(c.remember)}));
    }
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return !ab.saved.empty() || finished >= 0; }))
        << "the record saved at the established connection";
    ASSERT_FALSE(ab.saved.empty());
    EXPECT_EQ(ab.saved[0]->uuid, rec.uuid);
    EXPECT_EQ(passwordOf(*ab.saved[0]), c.sent);
    EXPECT_FALSE(ab.saved[0]->hasField("Password"));
    // Sent once: the next save of the record goes without it.
    owner->serverRecChanged(owner->session());
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return ab.saved.size() == 2; }));
    EXPECT_EQ(passwordOf(*ab.saved[1]), "<none>");
    EXPECT_TRUE(server.wait()) << server.error();
    owner->closeSession();
    vwrtest::runUntil(loop, [&] { return finished >= 0; });
    owner.reset();
    vwrtest::settle(loop);
    io::IpResolverMgr::resetInstance();
  }
  plattest::removeSocketFolder();
  os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
