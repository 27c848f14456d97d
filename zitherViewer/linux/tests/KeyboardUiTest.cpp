// Keys typed with xdotool into a real session window (a GTK window with the
// web view running the session window's interface) reach a scripted RFB
// server as the KeyEvents they stand for. The test drives the key handler's
// channel as the session canvas does, through the page's own messenger.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CKeyboardGtk.h"
#include "CModuleZitherKeyHandlerGtk.h"
#include "ClientFixture.h"
#include "EngineWindow.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "StartApp.h"
#include "SubWindows.h"
#include "UiSession.h"
#include "io/IoRunLoopManager.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "rdr/MemOutStream.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/ZitherWrapperImpl.h"
#include "zitherWrapper/multiWindow/MultiWindowManagerImpl.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using Keys = std::vector<std::string>;

class Owner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override {}
};

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// A shell command, with the loop turning while it runs (it may wait for
// this process's windows); true when it ends with status 0.
bool run(const std::string& command) { return uitest::runIterating(command) == 0; }

// The page's keydown events and the shortcuts it is asked to run, as the
// page sees them.
constexpr const char* kPageWatch =
    "window.qtmSeen = [];"
    "document.addEventListener('keydown', (e) => qtmMessenger.send('test/seen',"
    "  new TextEncoder().encode('key ' + e.key)), true);"
    "qtmMessenger.setMessageHandler('com.tessaly.connect/keyboardShortcuts', (m) => {"
    "  const name = new TextDecoder().decode(m.subarray(2, 2 + m[1]));"
    "  qtmMessenger.send('test/seen', new TextEncoder().encode('shortcut ' + name));"
    "  return new Uint8Array([0, 0]);"
    "});"
    "qtmMessenger.send('test/seen', new TextEncoder().encode('ready'));";

class KeyboardUi : public ::testing::Test {
 protected:
  void SetUp() override {
    x = &uitest::inProcessServer();
    if (!x->ok()) GTEST_SKIP() << "no X server";
    if (!run("command -v xdotool") || !run("command -v setxkbmap")) GTEST_SKIP() << "no xdotool";
    run("setxkbmap -display " + x->display() + " us");
    rfbtest::useEnglishTexts();
    window = std::make_unique<host::EngineWindow>(owner, 0, 640, 400);
    wrapper =
        std::make_unique<ztw::ZitherWrapperImpl>(&window->messenger(), &window->textureRegistry());
    subWindows = std::make_unique<host::SubWindows>(home.path() + "/preferences.json");
    manager = std::make_unique<ztw::MultiWindowManagerImpl>(*wrapper, *subWindows);
    window->messenger().setMessageHandler(
        "test/seen", [this](const uint8_t* data, size_t size, const ztw::MessageReply& reply) {
          seen.emplace_back(reinterpret_cast<const char*>(data), size);
          reply(nullptr, 0);
        });
    startApp = std::make_unique<host::StartApp>([] {});
    window->run({plat::String("isConnectedViewer")});
    ASSERT_TRUE(uitest::iterateUntil([&] { return startApp->started(); }));
    webkit_web_view_evaluate_javascript(window->view(), kPageWatch, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_TRUE(uitest::iterateUntil([&] { return !seen.empty(); }));
    seen.clear();

    session = std::make_unique<vwr::CSession>(&sessionOwner, record());
    security = std::make_unique<vwrtest::TestSecurity>(*session);
    module = std::make_unique<vwrtest::RecordingModule>(session.get(), "m", &trace);
    module->connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session->registerModule(module.get(), true);
    session->setAutoReconnectAllowed(false);
    handler = std::make_unique<entVwr::CModuleZitherKeyHandlerGtk>(session.get());
    session->registerModule(handler.get(), true);
    server.run([this](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          if (r.type != 4) continue;
          char line[32];
          std::snprintf(line, sizeof line, "0x%x %d", r.key, r.down ? 1 : 0);
          std::lock_guard<std::mutex> lock(mutex);
          keys.push_back(line);
        }
      } catch (const plat::Exception&) {
        // The client went away.
      }
    });
    session->connect();
    ASSERT_TRUE(uitest::iterateUntil([&] { return module->started == 1; }));
    ASSERT_TRUE(focus(window->xid()));
  }

  void TearDown() override {
    if (!x || !x->ok() || !window) return;
    run("setxkbmap -display " + x->display() + " us");
    if (session) {
      session->close(false, true);
      uitest::iterateUntil([] { return false; }, 100);
      session->registerModule(handler.get(), false);
      session->registerModule(module.get(), false);
      handler.reset();
      module.reset();
      security.reset();
      session.reset();
      EXPECT_TRUE(server.wait()) << server.error();
    }
    io::IpResolverMgr::resetInstance();
    startApp.reset();
    manager.reset();
    subWindows.reset();
    wrapper->removeWindow(0);
    wrapper.reset();
    window.reset();
    uitest::iterateUntil([] { return false; }, 50);
  }

  bool focus(unsigned long xid) {
    char cmd[128];
    std::snprintf(cmd, sizeof cmd, "xdotool windowfocus --sync %lu", xid);
    return focusBy(cmd);
  }
  bool focusBy(const std::string& cmd) {
    if (!run(xcmd(cmd))) {
      ADD_FAILURE() << cmd;
      return false;
    }
    return uitest::iterateUntil(
        [&] { return handler->gtkKeyboard() && handler->gtkKeyboard()->grabbed() == grabWanted; });
  }
  std::string xcmd(const std::string& c) { return "DISPLAY=" + x->display() + " " + c; }

  // The page asks for keys, or stops, as the session canvas does on focus.
  void handling(bool on) {
    rdr::MemOutStream call;
    ztw::writeMethodCall(call, plat::String(on ? "startHandlingKeys" : "stopHandlingKeys"),
                         ztw::DataTypesVariant());
    gchar* b64 = g_base64_encode(call.data(), call.length());
    std::string script = std::string("qtmMessenger.send('") +
                         entVwr::CModuleZitherKeyHandler::kChannel + "', Uint8Array.from(atob('" +
                         b64 + "'), (c) => c.charCodeAt(0)));";
    g_free(b64);
    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(uitest::iterateUntil([&] { return handler->handlingKeys() == on; }));
  }

  // Types with xdotool, then waits until the server has as many key events
  // as expected (and a moment for any extra); answers and forgets them.
  Keys typed(const std::string& xdotoolArgs, size_t count) {
    EXPECT_TRUE(run(xcmd("xdotool " + xdotoolArgs))) << xdotoolArgs;
    uitest::iterateUntil([&] { return received().size() >= count; }, 10000);
    uitest::iterateUntil([] { return false; }, 150);
    std::lock_guard<std::mutex> lock(mutex);
    Keys got = keys;
    keys.clear();
    return got;
  }
  Keys received() {
    std::lock_guard<std::mutex> lock(mutex);
    return keys;
  }

  uitest::XServer* x = nullptr;
  uitest::TempDir home;
  Owner owner;
  std::unique_ptr<host::EngineWindow> window;
  std::unique_ptr<ztw::ZitherWrapperImpl> wrapper;
  std::unique_ptr<host::SubWindows> subWindows;
  std::unique_ptr<ztw::MultiWindowManagerImpl> manager;
  std::unique_ptr<host::StartApp> startApp;
  std::vector<std::string> seen;

  io::IoRunLoopManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner sessionOwner;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  std::unique_ptr<vwr::CSession> session;
  std::unique_ptr<vwrtest::TestSecurity> security;
  std::unique_ptr<vwrtest::RecordingModule> module;
  std::unique_ptr<entVwr::CModuleZitherKeyHandlerGtk> handler;
  bool grabWanted = true;  // special keys pass through by default
  std::mutex mutex;
  Keys keys;  // server thread
};

TEST_F(KeyboardUi, TypedKeysReachTheServerAsTheyWereTyped) {
  handling(true);
  struct Case {
    const char* layout;
    const char* args;
    Keys want;
  } cases[] = {
      {"us", "type --delay 30 'a'", {"0x61 1", "0x61 0"}},
      // Shifted symbols: the shift key, then the symbol the layout gives
      // (xdotool lets go of the modifier first).
      {"us",
       "type --delay 30 'Z!'",
       {"0xffe1 1", "0x5a 1", "0xffe1 0", "0x5a 0", "0xffe1 1", "0x21 1", "0xffe1 0", "0x21 0"}},
      // Modifiers go as keys of their own.
      {"us",
       "key --delay 30 ctrl+c alt+f",
       {"0xffe3 1", "0x63 1", "0xffe3 0", "0x63 0", "0xffe9 1", "0x66 1", "0xffe9 0", "0x66 0"}},
      // A German layout: its own letters, and AltGr for "@".
      {"de", "type --delay 30 'zä'", {"0x7a 1", "0x7a 0", "0xe4 1", "0xe4 0"}},
      {"de", "key --delay 30 ISO_Level3_Shift+q", {"0xfe03 1", "0x40 1", "0xfe03 0", "0x40 0"}},
      // Dead keys go as they are; the server composes.
      {"de", "key --delay 30 dead_acute e", {"0xfe51 1", "0xfe51 0", "0x65 1", "0x65 0"}},
  };
  std::string layout = "us";
  for (const Case& c : cases) {
    if (layout != c.layout) {
      layout = c.layout;
      ASSERT_TRUE(run("setxkbmap -display " + x->display() + " " + layout));
      uitest::iterateUntil([] { return false; }, 300);
    }
    EXPECT_EQ(typed(c.args, c.want.size()), c.want) << c.layout << ": " << c.args;
  }
  // The page saw none of it.
  EXPECT_EQ(seen, std::vector<std::string>{});
}

TEST_F(KeyboardUi, AShortcutIsCaughtBeforeThePage) {
  handling(false);
  // F8 held, "c": the page is asked to run "disconnect" and never sees the
  // "c"; the other keys are the page's.
  Keys none = typed("keydown F8 key c keyup F8 key q", 0);
  EXPECT_EQ(none, Keys{});
  ASSERT_TRUE(uitest::iterateUntil([&] { return seen.size() >= 3; }, 5000));
  uitest::iterateUntil([] { return false; }, 150);
  // The shortcut's call and the page's own key events come by different
  // ways, so their order is not compared.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"key F8", "key q", "shortcut disconnect"}));
  // With keys going to the server the shortcut is still caught, and the
  // server hears nothing of it; F8 reaches it when the next key says so.
  handling(true);
  struct Case {
    const char* args;
    Keys want;
  } cases[] = {
      {"keydown F8 key i keyup F8", {}},
      {"key --delay 30 F8 F8", {"0xffc5 1", "0xffc5 0"}},
      {"keydown F8 key q keyup F8", {"0xffc5 1", "0x71 1", "0x71 0", "0xffc5 0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(c.args, c.want.size()), c.want) << c.args;
}

TEST_F(KeyboardUi, LosingTheFocusReleasesTheGrabAndTheHeldKeys) {
  handling(true);
  EXPECT_TRUE(uitest::keyboardGrabbedByOther(x->display()));
  EXPECT_EQ(typed("keydown b", 1), Keys{"0x62 1"});

  // Another window of the process (not a session window) takes the focus.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(other), "Not a session window");
  gtk_widget_show_all(other);
  grabWanted = false;
  // By its window id: xdotool's search ends with an X error when any window
  // goes while it walks the tree.
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_widget_get_mapped(other); }, 10000));
  gdk_display_sync(gtk_widget_get_display(other));
  ASSERT_TRUE(focus(uitest::xidOfWidget(other)));
  EXPECT_FALSE(uitest::keyboardGrabbedByOther(x->display()));
  // The key still held went up on the server with the focus.
  EXPECT_TRUE(uitest::iterateUntil([&] { return !received().empty(); }, 5000));
  EXPECT_EQ(typed("keyup b", 1), Keys{"0x62 0"});
  run(xcmd("xdotool type x"));
  uitest::iterateUntil([] { return false; }, 200);
  EXPECT_EQ(received(), Keys{});

  // Back in the session window: the grab again.
  grabWanted = true;
  ASSERT_TRUE(focus(window->xid()));
  EXPECT_TRUE(uitest::keyboardGrabbedByOther(x->display()));
  gtk_widget_destroy(other);
}

}  // namespace
