// The engine window with a real web view running the built-in app bundle on
// an X server of the test's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineWindow.h"
#include "HeadlessEngine.h"
#include "PluginRegistrant.h"
#include "StartApp.h"
#include "UiSession.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

using ztw::test::Bytes;

class Owner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override { closes++; }
  int closes = 0;
};

// One X server for the program's tests; GTK binds to a display once.
uitest::XServer* server() {
  static uitest::XServer* x = [] {
    auto* s = new uitest::XServer(false);
    if (s->ok()) {
      s->useInThisProcess();
      gtk_init_check(nullptr, nullptr);
    }
    return s;
  }();
  return x;
}

// Test-only page handlers, installed through the page's own messenger:
// "test/echo" answers the bytes it got, "test/entry" the entry arguments.
constexpr const char* kPageHandlers =
    "qtmMessenger.setMessageHandler('test/echo', (m) => m);"
    "qtmMessenger.setMessageHandler('test/entry', () => new TextEncoder().encode("
    "document.querySelector('[data-entry]').dataset.entry));"
    "qtmMessenger.send('test/installed', new Uint8Array([1]));";

class HostUi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server()->ok()) GTEST_SKIP() << "no X server";
    window = std::make_unique<host::EngineWindow>(owner, 0, 640, 400);
    wrapper =
        std::make_unique<ztw::ZitherWrapperImpl>(&window->messenger(), &window->textureRegistry());
  }
  void TearDown() override {
    startApp.reset();
    if (wrapper) wrapper->removeWindow(0);
    wrapper.reset();
    window.reset();
    uitest::iterateUntil([] { return false; }, 50);
  }

  // Runs the page until it has answered startApp and installed the test
  // handlers.
  void startPage(const std::vector<plat::String>& args) {
    startApp = std::make_unique<host::StartApp>([this] { starts++; });
    bool installed = false;
    window->messenger().setMessageHandler(
        "test/installed", [&installed](const uint8_t*, size_t, const ztw::MessageReply& reply) {
          installed = true;
          reply(nullptr, 0);
        });
    window->run(args);
    ASSERT_TRUE(uitest::iterateUntil([&] { return startApp->started(); }))
        << "the page never called startApp";
    EXPECT_EQ(starts, 1);
    webkit_web_view_evaluate_javascript(window->view(), kPageHandlers, -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(uitest::iterateUntil([&] { return installed; }));
    window->messenger().setMessageHandler("test/installed", {});
  }

  // A call into the page and its answer.
  bool callPage(const char* channel, const Bytes& message, Bytes& answer) {
    bool done = false, ok = false;
    window->web().call(channel, message.data(), message.size(),
                       [&](bool good, const uint8_t* data, size_t size) {
                         done = true;
                         ok = good;
                         answer.assign(data, data + size);
                       });
    return uitest::iterateUntil([&] { return done; }) && ok;
  }

  Owner owner;
  std::unique_ptr<host::EngineWindow> window;
  std::unique_ptr<ztw::ZitherWrapperImpl> wrapper;
  std::unique_ptr<host::StartApp> startApp;
  int starts = 0;
};

TEST_F(HostUi, PageGetsEntryArgumentsAndStartAppIsAnsweredOnce) {
  startPage({plat::String("connectedViewerSubWindow"), plat::String("7")});
  Bytes entry;
  ASSERT_TRUE(callPage("test/entry", {}, entry));
  EXPECT_EQ(std::string(entry.begin(), entry.end()), "connectedViewerSubWindow 7");
}

TEST_F(HostUi, NativeCallsIntoThePageAndGetsItsAnswer) {
  startPage({plat::String("isAb")});
  Bytes big(1 << 20);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i * 7 + i / 256);
  for (const Bytes& message : {Bytes{}, Bytes{0, 1, 2, 255}, big}) {
    Bytes answer;
    ASSERT_TRUE(callPage("test/echo", message, answer));
    EXPECT_EQ(answer, message) << message.size() << " bytes";
  }
  // A channel the page does not handle answers zero bytes.
  Bytes answer{9};
  ASSERT_TRUE(callPage("test/nobody", {1, 2}, answer));
  EXPECT_TRUE(answer.empty());
}

TEST_F(HostUi, CallsWaitingWhenTheWindowGoesEndWithAnError) {
  startPage({plat::String("isAb")});
  // The page never answers this one: its handler waits forever.
  webkit_web_view_evaluate_javascript(
      window->view(), "qtmMessenger.setMessageHandler('test/never', () => new Promise(() => {}));",
      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  uitest::iterateUntil([] { return false; }, 200);
  int ended = 0;
  bool okSeen = true;
  window->web().call("test/never", nullptr, 0, [&](bool ok, const uint8_t*, size_t) {
    ended++;
    okSeen = ok;
  });
  uitest::iterateUntil([] { return false; }, 200);
  EXPECT_EQ(ended, 0);
  wrapper->removeWindow(0);
  wrapper.reset();
  startApp.reset();
  window.reset();
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(okSeen);
}

TEST_F(HostUi, CloseButtonAsksTheOwnerAndKeepsTheWindow) {
  startPage({plat::String("isAb")});
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window->widget())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_TRUE(gtk_widget_get_visible(window->widget()));
}

TEST_F(HostUi, WindowManagerPluginServesThePageAndReportsTheCloseButton) {
  using orrin::OrrinWindowManagerPlugin;
  host::PluginRegistrant::registerWithRegistry(window->pluginRegistry());
  EXPECT_TRUE(window->pluginRegistry().hasPlugin(OrrinWindowManagerPlugin::kName));
  startPage({plat::String("isAb")});

  std::vector<Bytes> fromPage;
  window->messenger().setMessageHandler(
      "test/got", [&](const uint8_t* data, size_t size, const ztw::MessageReply& reply) {
        fromPage.emplace_back(data, data + size);
        reply(nullptr, 0);
      });
  // The page calls the plug-in and hands its reply back; what the plug-in
  // sends to the page comes back the same way.
  std::string bytes;
  for (uint8_t b : ztw::test::encodeCall("setTitle", "Adressbuch"))
    bytes += std::to_string(b) + ",";
  std::string channel = OrrinWindowManagerPlugin::kChannel;
  std::string script = "qtmMessenger.setMessageHandler('" + channel +
                       "', (m) => { qtmMessenger.send('test/got', m); return new Uint8Array(0); });"
                       "qtmMessenger.send('" +
                       channel + "', new Uint8Array([" + bytes +
                       "])).then((r) => qtmMessenger.send('test/got', r));";
  webkit_web_view_evaluate_javascript(window->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_TRUE(uitest::iterateUntil([&] { return fromPage.size() == 1; }));
  auto reply = ztw::test::decodeReply(fromPage[0]);
  ASSERT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_TRUE(reply.result.getBool());
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window->widget())), "Adressbuch");

  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window->widget())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_EQ(owner.closes, 1);
  ASSERT_TRUE(uitest::iterateUntil([&] { return fromPage.size() == 2; }));
  EXPECT_EQ(ztw::test::decodeValues(fromPage[1]).at(0).getString(), plat::String("close"));
  window->messenger().setMessageHandler("test/got", {});
}

}  // namespace
