// The address book with its default password store against a real Secret
// Service (gnome-keyring on a private bus) on the GLib loop: a password a
// connection process sent back is sealed under the keyring's app password,
// and the record's next connection process gets it, after a restart too.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ScratchDir.h"
#include "SecretServiceSession.h"
#include "ab/PasswordStoreSecret.h"
#include "entVwr/AbApp.h"
#include "entVwr/ChildAbComms.h"
#include "io/FdIo.h"
#include "io/IoRunLoopManager.h"
#include "io/MsgIpc.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"
#include "plat/ObfPasswd.h"

namespace {

// The window and list notifications do nothing here, so the application logic runs without a user
// interface.
struct TestAb : entVwr::AbApp {
  using AbApp::AbApp;
  void browsedRecsChanged() override {}
  void toFront() override {}
  void userRecsChanged() override {}
};

// The connection process's end of an adopted pipe.
struct Kid : io::MsgIpc::Callback, io::MsgIpc::Reader {
  io::MsgIpc channel{this, entVwr::kChildAbComms, false};
  vwr::ServerRecPtr connected;
  explicit Kid(int fd) {
    // The reader is registered before the socket is attached, so no message can arrive while its
    // name has no reader.
    channel.addReader("connectToServer", this);
    channel.ioAccept(new io::FdIo(fd, true));
  }
  void msgIpcShutdown(io::MsgIpc*) override {}
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    connected = entVwr::readConnectToServer(in);
    return true;
  }
};

TEST(AbKeyring, APasswordSentBackIsKeptInTheKeyringForTheNextConnection) {
  io::test::SecretServiceSession session;
  if (!session.ready()) GTEST_SKIP() << "no private session bus (dbus-daemon, gnome-keyring)";
  os::initSocketLayer();
  io::IoRunLoopManager loop;
  // Turns the loop without blocking and sleeps 1 ms only when a turn reports nothing done. The
  // condition is tested before the 20 s deadline, so a result that is already there counts even
  // when time is up.
  auto runUntil = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!loop.iterate(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  plattest::ScratchDir dir;
  os::PersistentStoreFile files((dir / "config").c_str());
  // Each call builds an application over the same folder and password files, so a second one
  // starts from what the first one saved.
  auto makeApp = [&] {
    entVwr::AbApp::Options o;
    o.storeFolder = plat::String((dir / "ViewerStore").c_str());
    o.passwordFiles = &files;
    return std::make_unique<TestAb>(std::move(o));
  };
  auto connect = [&](entVwr::AbApp& app) {
    int fds[2];
    os::socketPairNoInherit(fds);
    auto kid = std::make_unique<Kid>(fds[1]);
    app.child("Office", io::IoHandle(new io::FdIo(fds[0], true)));
    EXPECT_TRUE(runUntil([&] { return kid->connected.get() != nullptr; }))
        << "connectToServer, once the keyring answered";
    std::string pw = "<none>";
    if (kid->connected && !kid->connected->password().empty())
      pw = plat::ObfPasswd::unobfuscate(kid->connected->password()).c_str();
    // Dropping the Kid ends its side of the pipe. Waiting until the application has let go of the
    // child means the next connect starts with none left over.
    kid.reset();
    EXPECT_TRUE(runUntil([&] { return app.childMgr().children().empty(); }));
    return pw;
  };

  auto app = makeApp();
  // This pointer belongs to the application and dangles after app.reset(), so it is used only
  // before that.
  auto* store = dynamic_cast<ab::PasswordStoreSecret*>(&app->passwords().store());
  ASSERT_TRUE(store) << "the Secret Service store by default";
  vwr::ServerRecPtr r(new vwr::ServerRec);
  r->setHost("office.example");
  r->setField("FriendlyName", "Office");
  r->ensureUuid();
  app->saveRec(r);
  EXPECT_EQ(connect(*app), "<none>") << "nothing saved yet";
  plat::MBuf stored;
  plat::ObfPasswd::obfuscate(stored, "in the keyring");
  r->setPassword(stored.data(), stored.size());
  app->saveRec(r);
  // The store works through the loop, so its status and the keyring's content are checked only
  // once it is idle.
  ASSERT_TRUE(runUntil([&] { return store->idle(); }));
  EXPECT_EQ(store->status(), ab::PasswordStoreSecret::Status::kReady);
  EXPECT_EQ(session
                .secretTool({"lookup", "service", ab::PasswordStoreSecret::kService, "account",
                             ab::PasswordStoreSecret::kAccount})
                .out.size(),
            24u);
  EXPECT_EQ(connect(*app), "in the keyring");
  // Reset first: assigning makeApp() directly would build the new application while the old one
  // still had the same files.
  app.reset();
  app = makeApp();
  EXPECT_EQ(connect(*app), "in the keyring");
  app.reset();
}

}  // namespace
