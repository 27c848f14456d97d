// The address book's connection processes as real qtmconnect children in a
// temporary profile: one process per record with its arguments in order,
// "fg" to a running one, a new one for a broken pipe, what a session sends
// back landing in the record folder, and the checks on what children send.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LaunchParent.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "entVwr/AbApp.h"
#include "entVwr/ChildAbComms.h"
#include "entVwr/PasswordStoreMgr.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/LogSrcViaIpc.h"
#include "rdr/OutStream.h"

// Xlib's macros (Bool, None, Status) come after GoogleTest's headers.
#include <X11/Xlib.h>

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using uitesthelp::fileText;

// Lines of the log source "Child": what the connection processes logged.
std::mutex gLinesLock;
std::vector<std::string> gChildLines;

void sink(int, const char* source, const char* text) {
  if (std::string(source) != "Child") return;
  std::lock_guard<std::mutex> hold(gLinesLock);
  gChildLines.emplace_back(text);
}

int childLinesWith(const std::string& part) {
  std::lock_guard<std::mutex> hold(gLinesLock);
  int n = 0;
  for (const std::string& l : gChildLines)
    if (l.find(part) != std::string::npos) n++;
  return n;
}

std::string childLines() {
  std::lock_guard<std::mutex> hold(gLinesLock);
  std::string all;
  for (const std::string& l : gChildLines) all += l + "\n";
  return all;
}

// The address book's application without the main window's channels.
struct TestAb : entVwr::AbApp {
  using AbApp::AbApp;
  int changed = 0;
  void browsedRecsChanged() override {}
  void toFront() override {}
  void userRecsChanged() override { changed++; }
};

struct ChildrenUi : testing::Test {
  uitest::XServer x{false};
  uitest::TempDir home;
  io::FdSelectManager loop;
  std::vector<std::string> childArgs = {"WarnUnencrypted=0", "--UpdateScreenshot=1"};
  std::unique_ptr<os::PersistentStoreFile> passwordFiles;
  std::unique_ptr<TestAb> app;
  std::vector<pid_t> started;

  void SetUp() override {
    ASSERT_TRUE(x.ok());
    os::initSocketLayer();
    {
      std::lock_guard<std::mutex> hold(gLinesLock);
      gChildLines.clear();
    }
    plat::setLogSink(&sink);
    entVwr::AbApp::Options o;
    o.storeFolder = plat::String((home.path() + "/ViewerStore").c_str());
    for (const std::string& a : childArgs) o.childArgs.emplace_back(a.c_str());
    o.launch = uitesthelp::childOptions(x, home.path());
    passwordFiles = std::make_unique<os::PersistentStoreFile>((home.path() + "/config").c_str());
    o.passwordFiles = passwordFiles.get();
    app = std::make_unique<TestAb>(std::move(o));
  }
  void TearDown() override {
    // Children still running end as a signal ends them; they were ours.
    for (const auto& c : app->childMgr().children())
      if (c->pid() > 0) ::kill(c->pid(), SIGTERM);
    for (const auto& c : app->childMgr().children()) {
      int status = 0;
      if (c->pid() > 0) c->process().wait(&status, 20000);
    }
    app.reset();
    entVwr::PasswordStoreMgr::storeParam().unset(plat::kPriorityPreference);
    plat::setLogSink(nullptr);
  }

  // A record the children cannot reach: they stay, with their failure
  // shown, until told to end. The level makes them forward debug lines.
  vwr::ServerRecPtr unreachable(const char* name) {
    vwr::ServerRecPtr r(new vwr::ServerRec);
    r->setHost("127.0.0.1::1");
    if (name) r->setField("FriendlyName", name);
    r->props[plat::String("LogLevel")] = plat::String("100");
    r->ensureUuid();
    return r;
  }
  bool runUntil(const std::function<bool()>& done, int ms = 60000) {
    return vwrtest::runUntil(loop, done, ms);
  }
  std::string why() { return childLines() + fileText(home.path() + "/child.out"); }
};

TEST_F(ChildrenUi, OneProcessPerRecordWithItsArgumentsAndFgForARunningOne) {
  vwr::ServerRecPtr a = unreachable("Same host");
  vwr::ServerRecPtr b = unreachable("Same host");
  app->connectRec(*a);
  app->connectRec(*b);
  ASSERT_EQ(app->childMgr().children().size(), 2u);
  pid_t pa = app->childMgr().find(a->uuid)->pid();
  pid_t pb = app->childMgr().find(b->uuid)->pid();
  EXPECT_NE(pa, pb);
  std::vector<std::string> expected = {uitest::qtmconnectPath(), "-child", "Same host", "3"};
  expected.insert(expected.end(), childArgs.begin(), childArgs.end());
  EXPECT_EQ(uitest::procCommandLine(pa), expected);
  ASSERT_TRUE(runUntil([&] { return childLinesWith("Session for Same host") == 2; })) << why();

  // The same record again: "fg" to its process, nothing new.
  app->connectRec(*a);
  ASSERT_TRUE(runUntil([&] { return childLinesWith("fg: the session window comes forward") == 1; }))
      << why();
  EXPECT_EQ(app->childMgr().children().size(), 2u);
  EXPECT_EQ(app->childMgr().find(a->uuid)->pid(), pa);

  // Its process dies: the next request finds the pipe broken and starts
  // another, before the loop has even noticed.
  entVwr::AbChild* dying = app->childMgr().find(a->uuid);
  ::kill(pa, SIGKILL);
  int status = 0;
  ASSERT_TRUE(dying->process().wait(&status, 20000));
  app->connectRec(*a);
  ASSERT_EQ(app->childMgr().children().size(), 3u);
  pid_t again = app->childMgr().children().back()->pid();
  EXPECT_NE(again, pa);
  ASSERT_TRUE(runUntil([&] { return app->childMgr().children().size() == 2; })) << why();
  EXPECT_EQ(app->childMgr().find(a->uuid)->pid(), again);
  ASSERT_TRUE(runUntil([&] { return childLinesWith("Session for Same host") == 3; })) << why();
}

// A display name is a name: neither "-help" nor a parameter setting on the
// command line after "-child" is read as an option.
TEST_F(ChildrenUi, TheDisplayNameIsNeverReadAsAnOption) {
  for (const char* name : {"-help", "-Log=*:file:100", "--LogDir=/"}) {
    app->connectRec(*unreachable(name));
    pid_t pid = app->childMgr().children().back()->pid();
    const std::vector<std::string> args = uitest::procCommandLine(pid);
    ASSERT_GE(args.size(), 3u) << name << ": the session process has ended\n" << why();
    EXPECT_EQ(args[2], name);
    ASSERT_TRUE(runUntil([&] { return childLinesWith(std::string("Session for ") + name) == 1; }))
        << name << "\n"
        << why();
  }
  EXPECT_EQ(app->childMgr().children().size(), 3u);
}

// A session's record and last picture come back to the record folder, and
// its process, once closed, leaves with its readers and its log attachment.
TEST_F(ChildrenUi, WhatASessionSendsBackIsStoredAndItsEndTakesItsAttachmentsAway) {
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  server.run([](Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    const rfb::PixelFormat pf = vwrtest::readFormatUntilUpdateRequest(peer);
    std::vector<uint8_t> grey(size_t(64) * 48 * (pf.bpp / 8), 0x80);
    peer.rawUpdate({{rfb::Rect(0, 0, 64, 48), grey}});
    vwrtest::readUntilUpdateRequest(peer);
    peer.closeReason("Server shutting down", 3, "ServerShutdown");
    vwrtest::readUntilClosed(peer);
  });
  struct Shared : io::MsgIpc::Reader {
    bool readMsg(const char*, rdr::InStream&, io::MsgIpc*) override { return true; }
  } shared;
  app->childMgr().addReader("closeTempSession", &shared);
  vwr::ServerRecPtr r = unreachable("Scripted server");
  r->setHost(("127.0.0.1::" + std::to_string(server.port())).c_str());
  app->connectRec(*r);
  entVwr::AbChild* child = app->childMgr().find(r->uuid);
  ASSERT_TRUE(child);
  io::MsgIpc* channel = &child->channel();
  EXPECT_EQ(channel->readerFor("closeTempSession"), &shared);
  EXPECT_TRUE(entVwr::AbChildMgr::childLog().isAttached(channel));

  // The window says why the session ended and stays until it is closed.
  ASSERT_TRUE(runUntil([&] { return childLinesWith("Session ended: Server shutting down") == 1; }))
      << why();
  EXPECT_EQ(app->childMgr().find(r->uuid), child);
  child->sendClose();
  ASSERT_TRUE(runUntil([&] { return app->childMgr().children().empty(); })) << why();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_FALSE(entVwr::AbChildMgr::childLog().isAttached(channel));
  app->childMgr().removeReader(&shared);

  vwr::ServerRecPtr saved = app->view().getRec(r->uuid);
  ASSERT_TRUE(saved) << why();
  EXPECT_TRUE(saved->getField("ConnTime"));
  EXPECT_TRUE(saved->hasThumbnail()) << why();
  EXPECT_GE(app->changed, 2);
  const std::string folder = home.path() + "/ViewerStore/" + r->uuid.toString(true).c_str();
  EXPECT_NE(fileText(folder + ".tolmar").find("ConnTime="), std::string::npos);
  EXPECT_TRUE(plat::fileExists((folder + ".jrle").c_str()));
}

// The window manager's close button, as GTK hears it: WM_DELETE_WINDOW.
bool askToClose(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XSync(d, False);
  XCloseDisplay(d);
  return sent;
}

// However a session that showed a picture ends, the picture becomes the
// record's thumbnail.
TEST_F(ChildrenUi, ASessionThatShowedAPictureLeavesItAsTheThumbnailHoweverItEnds) {
  enum class End { kWindowClosed, kServerLost };
  for (End end : {End::kWindowClosed, End::kServerLost}) {
    SCOPED_TRACE(end == End::kWindowClosed ? "window closed" : "server lost");
    auto server =
        std::make_unique<ScriptedRfbServer>(ScriptedRfbServer::Transport::Loopback, 60000);
    std::atomic<bool> shown{false};
    server->run([&](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      const rfb::PixelFormat pf = vwrtest::readFormatUntilUpdateRequest(peer);
      std::vector<uint8_t> grey(size_t(64) * 48 * (pf.bpp / 8), 0x80);
      peer.rawUpdate({{rfb::Rect(0, 0, 64, 48), grey}});
      vwrtest::readUntilUpdateRequest(peer);
      shown = true;
      if (end == End::kServerLost)
        peer.drop();
      else
        vwrtest::readUntilClosed(peer);
    });
    vwr::ServerRecPtr r = unreachable("Scripted server");
    r->setHost(("127.0.0.1::" + std::to_string(server->port())).c_str());
    app->connectRec(*r);
    entVwr::AbChild* child = app->childMgr().find(r->uuid);
    ASSERT_TRUE(child);
    ASSERT_TRUE(runUntil([&] { return shown.load(); })) << why();
    if (end == End::kWindowClosed) {
      unsigned long window = 0;
      ASSERT_TRUE(runUntil([&] {
        window = uitest::findWindowOfPid(x.display(), child->pid());
        return window != 0;
      })) << "the child's window never showed\n"
          << why();
      // Its page may still be starting: the close goes once the desktop is in.
      ASSERT_TRUE(runUntil([&] { return childLinesWith("requesting initial update") > 0; }))
          << why();
      ASSERT_TRUE(askToClose(x.display(), window));
    } else {
      // The server goes: the session waits for it to answer again, and is
      // closed while it does.
      EXPECT_TRUE(server->wait()) << server->error();
      server.reset();
      ASSERT_TRUE(runUntil([&] { return childLinesWith("to answer") > 0; })) << why();
      child->sendClose();
    }
    ASSERT_TRUE(runUntil([&] { return app->childMgr().children().empty(); }))
        << "the connection process did not end\n"
        << why();
    if (server) EXPECT_TRUE(server->wait()) << server->error();
    vwr::ServerRecPtr saved = app->view().getRec(r->uuid);
    ASSERT_TRUE(saved) << why();
    EXPECT_TRUE(saved->hasThumbnail()) << why();
  }
}

// A password the address book keeps opens the record's next connection in
// a real connection process, with nobody asked for it.
TEST_F(ChildrenUi, ASavedPasswordOpensTheRecordsNextConnection) {
  entVwr::PasswordStoreMgr::storeParam().setParam("File", plat::kPriorityPreference);
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<bool> accepted{false};
  server.run([&](Peer& peer) {
    accepted = vwrtest::serveVncPassword(peer, "kept secret", "Wrong password");
  });
  vwr::ServerRecPtr r = unreachable("Kept password");
  r->setHost(("127.0.0.1::" + std::to_string(server.port())).c_str());
  app->view().addUserRec(*r);
  app->passwords().store().set(entVwr::PasswordStoreMgr::entryName(r->uuid).c_str(), "kept secret");
  app->connectRec(*r);
  // Connected: the record comes back stamped.
  ASSERT_TRUE(runUntil([&] {
    return app->view().getRec(r->uuid)->getField("ConnTime") != nullptr;
  })) << why();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_TRUE(accepted) << why();
  app->childMgr().closeAll();
  ASSERT_TRUE(runUntil([&] { return app->childMgr().children().empty(); })) << why();
  EXPECT_EQ(childLinesWith("Credentials entered"), 0) << "nobody was asked";
}

// The messages a real child never sends, from a scripted one beside real
// ones: refused, and nobody else is disturbed.
TEST_F(ChildrenUi, BadMessagesFromOneChildLeaveTheOthersAlone) {
  vwr::ServerRecPtr real = unreachable("Real");
  app->connectRec(*real);
  ASSERT_TRUE(runUntil([&] { return childLinesWith("Session for Real") == 1; })) << why();

  vwr::ServerRecPtr scripted = unreachable("Scripted");
  app->view().addUserRec(*scripted);
  int fds[2];
  os::socketPairNoInherit(fds);
  app->childMgr().adopt(scripted, io::IoHandle(new io::FdIo(fds[0], true)));
  struct Quiet : io::MsgIpc::Callback, io::MsgIpc::Reader {
    void msgIpcShutdown(io::MsgIpc*) override { closed = true; }
    bool readMsg(const char*, rdr::InStream&, io::MsgIpc*) override { return true; }
    bool closed = false;
  } quiet;
  io::MsgIpc end(&quiet, entVwr::kChildAbComms, false);
  end.addReader(nullptr, &quiet);
  end.ioAccept(new io::FdIo(fds[1], true));
  auto thumb = [&end](int32_t length) {
    std::vector<uint8_t> bytes(size_t(length), 0x33);
    const uint8_t head[8] = {0, 0, 0, 200, 0, 0, 0, 125};
    std::copy(head, head + 8, bytes.begin());
    rdr::OutStream& out = end.writeMsg("saveThumb");
    out.writeS32(length);
    out.writeBytes(bytes.data(), length);
    end.endMsg();
  };
  const int before = app->changed;
  thumb(36864);
  thumb((1 << 20) + 1);
  vwr::ServerRec other(*scripted);
  plat::Uuid::generate(other.uuid);
  entVwr::writeSave(end, other);
  entVwr::writeSave(end, *scripted);
  ASSERT_TRUE(runUntil([&] { return app->changed == before + 2; }));
  EXPECT_FALSE(app->view().getRec(other.uuid)) << "a save of another UUID is refused";
  // The saved record keeps the one thumbnail taken.
  EXPECT_EQ(app->view().getRec(scripted->uuid)->thumbnail().size(), 36864);
  const std::string jrle =
      home.path() + "/ViewerStore/" + scripted->uuid.toString(true).c_str() + ".jrle";
  EXPECT_EQ(fileText(jrle).size(), 36864u);
  EXPECT_FALSE(quiet.closed);

  // The real child still answers, and the scripted pipe still works.
  app->connectRec(*real);
  ASSERT_TRUE(runUntil([&] { return childLinesWith("fg: the session window comes forward") == 1; }))
      << why();
  entVwr::writeSave(end, *scripted);
  ASSERT_TRUE(runUntil([&] { return app->changed == before + 3; }));
  EXPECT_EQ(app->childMgr().children().size(), 2u);
}

}  // namespace
