// The engine window with a real web view running the built-in app bundle on
// an X server of the test's own.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EngineWindow.h"
#include "FileChooserPlugin.h"
#include "HeadlessEngine.h"
#include "InputOrder.h"
#include "PageRendering.h"
#include "SharedPicture.h"
#include "StartApp.h"
#include "SubWindows.h"
#include "UiSession.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/ZitherPixelBufferProvider.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

using ztw::test::Bytes;

class Owner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override { closes++; }
  int closes = 0;
};

uitest::XServer* server() { return &uitest::inProcessServer(); }

// Test-only page handlers, installed through the page's own messenger:
// "test/echo" answers the bytes it got, "test/entry" the entry arguments.
constexpr const char* kPageHandlers =
    "qtmMessenger.setMessageHandler('test/echo', (m) => m);"
    "qtmMessenger.setMessageHandler('test/entry', () => new TextEncoder().encode("
    "document.querySelector('[data-entry]').dataset.entry));"
    "qtmMessenger.send('test/installed', new Uint8Array([1]));";

// A handler that keeps every message it gets, in order, and answers each.
ztw::MessageHandler collect(std::vector<Bytes>& into) {
  return [&into](const uint8_t* data, size_t size, const ztw::MessageReply& reply) {
    into.emplace_back(data, data + size);
    reply(nullptr, 0);
  };
}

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
  // A further session window sends no startApp: its process already runs.
  startPage({plat::String("isConnectedViewer"), plat::String("7")});
  Bytes entry;
  ASSERT_TRUE(callPage("test/entry", {}, entry));
  EXPECT_EQ(std::string(entry.begin(), entry.end()), "isConnectedViewer 7");
}

// The page starts loading before its window shows (the web process's start
// runs meanwhile): it runs hidden, and showing the window with the same
// arguments loads nothing again; other arguments load their own page.
TEST_F(HostUi, APageLoadedBeforeItsWindowShowsRunsHiddenAndIsKept) {
  startApp = std::make_unique<host::StartApp>([this] { starts++; });
  int loads = 0;
  host::SignalConnection counting(
      window->view(),
      g_signal_connect(window->view(), "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, int* n) {
                         if (event == WEBKIT_LOAD_STARTED) ++*n;
                       }),
                       &loads));
  window->load({plat::String("isAb")});
  ASSERT_TRUE(uitest::iterateUntil([&] { return startApp->started(); }))
      << "the page loaded before its window showed never called startApp";
  EXPECT_FALSE(gtk_widget_get_visible(window->widget()));
  EXPECT_FALSE(window->isRunning());
  window->run({plat::String("isAb")});
  EXPECT_TRUE(gtk_widget_get_visible(window->widget()));
  uitest::iterateUntil([] { return false; }, 300);
  EXPECT_EQ(loads, 1) << "showing the window loaded its page again";

  // Shown with other arguments, the window loads their page.
  window->shutdown();
  window->load({plat::String("isAb")});
  startApp.reset();
  starts = 0;
  startPage({plat::String("isConnectedViewer"), plat::String("7")});
  Bytes entry;
  ASSERT_TRUE(callPage("test/entry", {}, entry));
  EXPECT_EQ(std::string(entry.begin(), entry.end()), "isConnectedViewer 7");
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

// Messages sent before the page runs (the test link's switch and its first
// command, as a test may send them) wait for the page to say it runs: none
// is lost, however the page's load and its script interleave.
TEST_F(HostUi, MessagesSentBeforeThePageRunsReachIt) {
  auto send = [this](const char* channel, const char* method, const ztw::DataTypesVariant& args) {
    rdr::MemOutStream call;
    ztw::writeMethodCall(call, plat::String(method), args);
    window->messenger().send(channel, call.data(), static_cast<size_t>(call.length()));
  };
  std::vector<std::string> answers;
  window->messenger().setMessageHandler(
      "com.tessaly.viewer/zithercommsCb",
      [&answers](const uint8_t* data, size_t size, const ztw::MessageReply& reply) {
        ztw::MethodCall call = ztw::readMethodCall(data, size);
        answers.push_back(std::string(call.method.c_str()) + " " +
                          call.args.getList().at(0).getString().c_str());
        reply(nullptr, 0);
      });
  send("com.tessaly.viewer/muiCommsTestChannel", "isTestEnabled", ztw::DataTypesVariant(true));
  send("com.tessaly.viewer/zithercomms", "state",
       ztw::DataTypesVariant(ztw::DataTypesVariant::List{ztw::DataTypesVariant("nothing")}));
  startPage({plat::String("isAb")});
  ASSERT_TRUE(uitest::iterateUntil([&] { return !answers.empty(); }))
      << "the page never answered the command sent before it ran";
  EXPECT_EQ(answers, std::vector<std::string>{"widgetState shown 0\n"});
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

// A handler may keep its reply and answer later; the page gets that answer.
// One kept past its window answers nothing, and touches nothing of it.
// A window shown while its page loads, under the pointer: the pointer's
// coming in goes to the document the page then replaces, which never
// answers the question behind it (WebKit fails it only once that
// document's script is collected). The new page does not inherit the wait:
// the window's input goes on to it.
TEST_F(HostUi, APageThatReplacesTheLastOneAskedHoldsNoInputBack) {
  ASSERT_EQ(uitest::runIterating("xdotool mousemove 320 200"), 0);
  struct Seen {
    GtkWidget* toplevel;
    bool committed = false;
    bool pointerBeforeCommit = false;
    bool waitingAfterCommit = false;
  } seen{window->widget()};
  host::SignalConnection commits(
      window->view(), g_signal_connect_after(
                          window->view(), "load-changed",
                          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Seen* s) {
                            if (event != WEBKIT_LOAD_COMMITTED) return;
                            s->committed = true;
                            s->waitingAfterCommit = host::InputOrder::inst().waiting(s->toplevel);
                          }),
                          &seen));
  host::SignalConnection pointer(window->view(),
                                 g_signal_connect(window->view(), "enter-notify-event",
                                                  G_CALLBACK(+[](GtkWidget*, GdkEvent*, Seen* s) {
                                                    if (!s->committed)
                                                      s->pointerBeforeCommit = true;
                                                    return FALSE;
                                                  }),
                                                  &seen));
  // As the program starts its main window: loading, then shown at once.
  startApp = std::make_unique<host::StartApp>([this] { starts++; });
  window->load({plat::String("isAb")});
  window->run({plat::String("isAb")});
  ASSERT_TRUE(uitest::iterateUntil([&] { return startApp->started(); }))
      << "the page never called startApp";
  ASSERT_TRUE(seen.pointerBeforeCommit)
      << "the pointer's coming in did not reach the window before its page loaded";
  EXPECT_FALSE(seen.waitingAfterCommit)
      << "the window's input waits for the document its page replaced";
}

TEST_F(HostUi, AKeptReplyAnswersLaterAndNothingOnceItsWindowHasGone) {
  startPage({plat::String("isAb")});
  std::vector<ztw::MessageReply> kept;
  window->messenger().setMessageHandler(
      "test/later",
      [&kept](const uint8_t*, size_t, const ztw::MessageReply& reply) { kept.push_back(reply); });
  std::vector<Bytes> results;
  window->messenger().setMessageHandler("test/result", collect(results));
  const char* script =
      "qtmMessenger.send('test/later', new Uint8Array([1])).then((r) => "
      "qtmMessenger.send('test/result', r));";
  webkit_web_view_evaluate_javascript(window->view(), script, -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_TRUE(uitest::iterateUntil([&] { return kept.size() == 1; }));
  uitest::iterateUntil([] { return false; }, 200);
  EXPECT_TRUE(results.empty());
  const uint8_t later[] = {7, 8, 9};
  kept[0](later, sizeof later);
  ASSERT_TRUE(uitest::iterateUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results[0], Bytes(std::begin(later), std::end(later)));

  webkit_web_view_evaluate_javascript(window->view(), script, -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_TRUE(uitest::iterateUntil([&] { return kept.size() == 2; }));
  wrapper->removeWindow(0);
  wrapper.reset();
  startApp.reset();
  window.reset();
  kept[1](later, sizeof later);
  kept.clear();
}

// The chooser dialog that a panel titled so shows; null when none is.
GtkWidget* visiblePanel(const char* title) {
  return static_cast<GtkWidget*>(uitest::visibleFileChooser(title));
}

// Answers the chooser's overwrite question with Return (its default,
// Replace) once it shows. A timeout of the loop rather than a step of the
// test: the question runs a loop of its own until it is answered, inside
// the turn of the test's loop that showed it.
class QuestionAnswerer {
 public:
  QuestionAnswerer() : source_(g_timeout_add(100, &QuestionAnswerer::tick, this)) {}
  ~QuestionAnswerer() {
    if (source_) g_source_remove(source_);
  }
  // What it still waits for, for a test's message.
  const char* waitingFor() const {
    static const char* const steps[] = {"the question to show", "the question to take the focus",
                                        "nothing (Return sent)"};
    return steps[step_];
  }

 private:
  static GtkWidget* question() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
        found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
  }
  static void spawn(const std::string& command) {
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                  nullptr, nullptr);
  }
  static gboolean tick(gpointer p) {
    auto* self = static_cast<QuestionAnswerer*>(p);
    GtkWidget* q = question();
    if (!q) return G_SOURCE_CONTINUE;
    if (self->step_ == 0) {
      gdk_display_sync(gtk_widget_get_display(q));
      spawn("xdotool windowfocus --sync " + std::to_string(uitest::xidOfWidget(q)));
      self->step_ = 1;
    } else if (gtk_window_is_active(GTK_WINDOW(q))) {
      spawn("xdotool key --clearmodifiers Return");
      self->step_ = 2;
      self->source_ = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  int step_ = 0;
  guint source_;
};

// Gives a mapped window of this process the X focus, waits until GTK has
// seen it, then types the key with xdotool. Found in this process rather
// than by xdotool's search, which ends with an X error when any window goes
// while it walks the tree (as the last panel does).
void keyTo(GtkWidget* window, const std::string& key) {
  gdk_display_sync(gtk_widget_get_display(window));
  const std::string focus =
      "xdotool windowfocus --sync " + std::to_string(uitest::xidOfWidget(window));
  ASSERT_EQ(uitest::runIterating(focus), 0) << focus;
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }, 10000))
      << "the window never saw the focus that xdotool gave it";
  const std::string type = "xdotool key --clearmodifiers " + key;
  ASSERT_EQ(uitest::runIterating(type), 0) << type;
}

// The page calls the file chooser; xdotool answers the panel with a key. A
// save call with content writes it to the confirmed path, and only there.
TEST_F(HostUi, FileChooserAnswersThePageWithTheChosenPath) {
  startPage({plat::String("isAb")});
  uitest::TempDir dir;
  host::FileChooserPlugin chooser(window->messenger(), GTK_WINDOW(window->widget()));
  std::string saved = dir.path() + "/saved.txt";
  auto readFile = [](const std::string& path) {
    gchar* text = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return std::string("(none)");
    std::string out(text);
    g_free(text);
    return out;
  };
  ASSERT_TRUE(g_file_set_contents(saved.c_str(), "old", -1, nullptr));
  struct Case {
    const char* method;
    const char* key;
    const char* name;
    const char* content;   // null: none sent
    const char* expected;  // null: cancelled
    const char* savedAfter;
  } cases[] = {
      {"getSavePath", "Return", "report.txt", nullptr, "report.txt", "old"},
      {"getSavePath", "Escape", "report.txt", nullptr, nullptr, "old"},
      {"getDirectoryPath", "Escape", "report.txt", nullptr, nullptr, "old"},
      // Cancelling writes nothing and leaves the existing file as it was.
      {"getSavePath", "Escape", "saved.txt", "new text \xc3\xa9", nullptr, "old"},
      // Confirming replaces it (the overwrite question is answered too).
      {"getSavePath", "Return", "saved.txt", "new text \xc3\xa9", "saved.txt", "new text \xc3\xa9"},
      // An empty report is saved as an empty file, not taken for no content.
      {"getSavePath", "Return", "saved.txt", "", "saved.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.key + " " + c.name);
    Bytes reply;
    bool answered = false;
    window->messenger().setMessageHandler(
        "test/result", [&](const uint8_t* data, size_t size, const ztw::MessageReply& r) {
          reply.assign(data, data + size);
          answered = true;
          r(nullptr, 0);
        });
    ztw::DataTypesVariant::Map args{{"title", "Test panel"},
                                    {"initialDirectory", dir.path().c_str()},
                                    {"suggestedName", c.name},
                                    {"acceptedExtensions", ztw::DataTypesVariant::List{"txt"}}};
    if (c.content) args.emplace("content", c.content);
    rdr::MemOutStream call;
    ztw::writeMethodCall(call, plat::String(c.method), ztw::DataTypesVariant(args));
    gchar* b64 = g_base64_encode(call.data(), call.length());
    std::string script = std::string("qtmMessenger.send('") + host::FileChooserPlugin::kChannel +
                         "', Uint8Array.from(atob('" + b64 +
                         "'), (c) => c.charCodeAt(0))).then((r) => "
                         "qtmMessenger.send('test/result', r));";
    g_free(b64);
    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    GtkWidget* panel = nullptr;
    ASSERT_TRUE(uitest::iterateUntil(
        [&] { return (panel = visiblePanel("Test panel")) && gtk_widget_get_mapped(panel); },
        30000))
        << "the page's call opened no panel";
    // Confirming over the existing file asks first.
    std::unique_ptr<QuestionAnswerer> question;
    if (c.content && std::string(c.key) == "Return")
      question = std::make_unique<QuestionAnswerer>();
    keyTo(panel, c.key);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(uitest::iterateUntil([&] { return answered; }, 30000))
        << "no answer reached the page after " << c.key << " in the panel, which "
        << (visiblePanel("Test panel") ? "still shows" : "has gone")
        << (question ? std::string("; the question's answerer waits for ") + question->waitingFor()
                     : std::string());
    auto decoded = ztw::test::decodeReply(reply);
    ASSERT_EQ(decoded.kind, ztw::test::DecodedReply::kSuccess) << decoded.message;
    if (c.expected)
      EXPECT_EQ(std::string(decoded.result.getString().c_str()), dir.path() + "/" + c.expected);
    else
      EXPECT_TRUE(decoded.result.isNull());
    EXPECT_EQ(readFile(saved), c.savedAfter);
    // The next case's keys must not find this panel while it goes.
    EXPECT_TRUE(uitest::iterateUntil([] { return !visiblePanel("Test panel"); }, 10000))
        << "the panel still shows";
  }
  window->messenger().setMessageHandler("test/result", {});
}

// A display whose server lists shared pixmaps but cannot attach this
// process's segments (one reached from another machine; here an X server in
// an IPC namespace of its own): each shared picture is refused, the server's
// error trapped, and the connection goes on for the path without them.
TEST(SharedPictureUi, ADisplayThatCannotAttachOurSegmentsGetsNone) {
  if (!server()->ok()) GTEST_SKIP() << "no X server";
  // The test's own display takes them: what follows is the namespace's doing.
  Display* own = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  ASSERT_TRUE(host::SharedPicture::create(own, 16, 16))
      << "no shared picture on the test's display";
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const pid_t xvfb =
      uitest::spawn({"unshare", "--ipc", "Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten",
                     "tcp", "-noreset", "-screen", "0", "320x240x24"},
                    {}, fds[1]);
  close(fds[1]);
  const std::string name = uitest::readDisplayFd(fds[0], 20000);
  close(fds[0]);
  if (name.empty()) {
    uitest::stopProcess(xvfb);
    GTEST_SKIP() << "no X server in an IPC namespace of its own (unshare --ipc)";
  }
  GdkDisplay* apart = gdk_display_open(name.c_str());
  ASSERT_TRUE(apart) << "cannot open " << name;
  Display* display = GDK_DISPLAY_XDISPLAY(apart);
  int major = 0, minor = 0;
  Bool pixmaps = False;
  ASSERT_TRUE(XShmQueryVersion(display, &major, &minor, &pixmaps) && pixmaps)
      << "the server does not list shared pixmaps";
  EXPECT_FALSE(host::SharedPicture::create(display, 64, 48));
  EXPECT_FALSE(host::SharedPicture::create(display, 64, 48, 100000));
  EXPECT_FALSE(host::SharedPicture::createWithAlpha(display, 64, 48));
  const int segment = shmget(IPC_PRIVATE, 64 * 48 * 4, IPC_CREAT | 0600);
  ASSERT_GE(segment, 0);
  void* at = shmat(segment, nullptr, 0);
  shmctl(segment, IPC_RMID, nullptr);
  ASSERT_NE(at, reinterpret_cast<void*>(-1));
  EXPECT_FALSE(host::SharedPicture::over(display, segment, static_cast<uint8_t*>(at), 64, 48));
  shmdt(at);
  // Nothing is left to arrive later: a plain pixmap makes its round trip.
  gdk_x11_display_error_trap_push(apart);
  const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), 8, 8, 24);
  XFreePixmap(display, pixmap);
  EXPECT_EQ(gdk_x11_display_error_trap_pop(apart), 0);
  gdk_display_close(apart);
  uitest::stopProcess(xvfb);
}

// A panel opens without a loop of its own: the call returns at once and is
// answered from the panel's response, while other calls go on. A window
// that closes while its panel is open (its plug-in goes with it, as from
// session I/O) takes the panel along and answers the call as cancelled.
TEST(FileChooserPanel, AnsweredFromItsResponseAndClosedWithItsWindow) {
  if (!server()->ok()) GTEST_SKIP() << "no X server";
  uitest::TempDir dir;
  ztw::test::HeadlessEngine engine;
  ztw::DataTypesVariant::Map args{{"title", "Panel test"},
                                  {"initialDirectory", dir.path().c_str()},
                                  {"suggestedName", "out.txt"},
                                  {"content", "written"}};
  auto chooser = std::make_unique<host::FileChooserPlugin>(engine, nullptr);
  // The window closes once its panel shows; then anything still showing is
  // answered, as a user would.
  struct Steps {
    std::unique_ptr<host::FileChooserPlugin>* chooser;
    bool closed = false;
  } steps{&chooser};
  guint closer = g_timeout_add(
      200,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<Steps*>(p);
        if (!visiblePanel("Panel test")) return G_SOURCE_CONTINUE;
        s->chooser->reset();
        s->closed = true;
        return G_SOURCE_REMOVE;
      },
      &steps);
  guint answerer = g_timeout_add(
      300,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<Steps*>(p);
        GtkWidget* panel = visiblePanel("Panel test");
        if (s->closed && panel) gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CANCEL);
        return G_SOURCE_CONTINUE;
      },
      &steps);
  auto closing = engine.callKept(host::FileChooserPlugin::kChannel, "getSavePath",
                                 ztw::DataTypesVariant(args));
  EXPECT_FALSE(steps.closed) << "the call waited for the panel";
  EXPECT_TRUE(uitest::iterateUntil([&] { return closing->answered; }, 20000))
      << "the call was never answered";
  EXPECT_TRUE(steps.closed);
  g_source_remove(closer);
  g_source_remove(answerer);
  auto reply = ztw::test::decodeReply(closing->reply);
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_TRUE(reply.result.isNull());
  EXPECT_TRUE(uitest::iterateUntil([] { return !visiblePanel("Panel test"); }, 5000))
      << "the panel outlived its window";

  // A panel the user cancels answers null and writes nothing; meanwhile a
  // second panel is refused. (Confirming a panel is in the test above, with
  // the real keyboard.)
  chooser = std::make_unique<host::FileChooserPlugin>(engine, nullptr);
  auto cancelled = engine.callKept(host::FileChooserPlugin::kChannel, "getSavePath",
                                   ztw::DataTypesVariant(args));
  EXPECT_FALSE(cancelled->answered);
  auto second = engine.call(host::FileChooserPlugin::kChannel, "getDirectoryPath",
                            ztw::DataTypesVariant(ztw::DataTypesVariant::Map{}));
  EXPECT_EQ(ztw::test::decodeReply(second.reply).message, "A file chooser is already open");
  GtkWidget* panel = nullptr;
  ASSERT_TRUE(uitest::iterateUntil([&] { return (panel = visiblePanel("Panel test")); }, 10000));
  gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(uitest::iterateUntil([&] { return cancelled->answered; }, 10000));
  reply = ztw::test::decodeReply(cancelled->reply);
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_TRUE(reply.result.isNull());
  EXPECT_FALSE(g_file_test((dir.path() + "/out.txt").c_str(), G_FILE_TEST_EXISTS));
  // The next panel may open.
  auto again = engine.callKept(host::FileChooserPlugin::kChannel, "getDirectoryPath",
                               ztw::DataTypesVariant(ztw::DataTypesVariant::Map{}));
  EXPECT_FALSE(again->answered);
  chooser.reset();
  EXPECT_TRUE(again->answered);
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

TEST_F(HostUi, SubWindowsAnnounceThemselvesAndCloseThroughTheManager) {
  uitest::TempDir home;
  host::SubWindows factory(home.path() + "/preferences.json");
  ztw::MultiWindowManagerImpl manager(*wrapper, factory);
  std::vector<int64_t> created, closed;
  ztw::Subscription a =
      manager.addWindowCreatedListener([&](int64_t id) { created.push_back(id); });
  ztw::Subscription b = manager.addWindowClosedListener([&](int64_t id) { closed.push_back(id); });

  ASSERT_EQ(manager.createWindow(plat::String("connectedViewerSubWindow"), ztw::Pair{10, 10},
                                 ztw::Pair{640, 400}),
            1);
  auto* sub = dynamic_cast<host::EngineWindow*>(manager.engine(1));
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(sub->widget()));
  EXPECT_TRUE(sub->pluginRegistry().hasPlugin(orrin::OrrinWindowManagerPlugin::kName));
  // The session window's interface starts in it and announces itself.
  ASSERT_TRUE(uitest::iterateUntil([&] { return !created.empty(); }));
  EXPECT_EQ(created, std::vector<int64_t>{1});
  EXPECT_EQ(manager.focusOrder().front(), 1);

  // The close button: the window goes through the manager, on the next turn.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(sub->widget())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  ASSERT_TRUE(uitest::iterateUntil([&] { return !closed.empty(); }));
  EXPECT_EQ(closed, std::vector<int64_t>{1});
  EXPECT_FALSE(manager.holds(1));
  EXPECT_FALSE(wrapper->hasWindow(1));
  uitest::iterateUntil([&] { return manager.retiredCount() == 0; }, 2000);
}

TEST_F(HostUi, WindowManagerPluginServesThePageAndReportsTheCloseButton) {
  using orrin::OrrinWindowManagerPlugin;
  orrin::OrrinWindowManagerPlugin::registerWith(
      window->pluginRegistry().registrarFor(orrin::OrrinWindowManagerPlugin::kName));
  EXPECT_TRUE(window->pluginRegistry().hasPlugin(OrrinWindowManagerPlugin::kName));
  startPage({plat::String("isAb")});

  // The page calls the plug-in and hands its reply back on "test/reply";
  // what the plug-in sends to the page comes back on "test/got". The
  // interface itself also moves and shows the window, so events other than
  // the one a step waits for may arrive in between.
  std::vector<Bytes> replies, events;
  window->messenger().setMessageHandler("test/reply", collect(replies));
  window->messenger().setMessageHandler("test/got", collect(events));
  std::string bytes;
  for (uint8_t b : ztw::test::encodeCall("setTitle", "Adressbuch"))
    bytes += std::to_string(b) + ",";
  std::string channel = OrrinWindowManagerPlugin::kChannel;
  std::string script = "qtmMessenger.setMessageHandler('" + channel +
                       "', (m) => { qtmMessenger.send('test/got', m); return new Uint8Array(0); });"
                       "qtmMessenger.send('" +
                       channel + "', new Uint8Array([" + bytes +
                       "])).then((r) => qtmMessenger.send('test/reply', r));";
  webkit_web_view_evaluate_javascript(window->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_TRUE(uitest::iterateUntil([&] { return replies.size() == 1; }));
  auto reply = ztw::test::decodeReply(replies[0]);
  ASSERT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_TRUE(reply.result.getBool());
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window->widget())), "Adressbuch");

  auto closeEvents = [&] {
    int n = 0;
    for (const Bytes& e : events) {
      auto values = ztw::test::decodeValues(e);
      if (!values.empty() && values.at(0).getString() == plat::String("close")) n++;
    }
    return n;
  };
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window->widget())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_EQ(owner.closes, 1);
  ASSERT_TRUE(uitest::iterateUntil([&] { return closeEvents() == 1; }));
  window->messenger().setMessageHandler("test/got", {});
  window->messenger().setMessageHandler("test/reply", {});
}

}  // namespace

namespace {

// A texture over pixels the test draws: blue, green and red from the
// position, so that any misplaced pixel shows.
class PatternTexture : public ztw::EngineTexture {
 public:
  PatternTexture(int w, int h) {
    pixels.pixels().resize(static_cast<size_t>(w) * h * 4);
    pixels.setSize(w, h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        set(x, y, 0xff000000u | ((x ^ y) & 0xff) << 16 | (y & 0xff) << 8 | (x & 0xff));
  }
  const rfb::PixelBufferDataProvider& source() const override { return pixels; }
  void unregistered() override { released = true; }
  uint32_t at(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, pixels.data() + (static_cast<size_t>(y) * pixels.size().x + x) * 4, 4);
    return v & 0xffffff;
  }
  void set(int x, int y, uint32_t v) {
    std::memcpy(pixels.pixels().data() + (static_cast<size_t>(y) * pixels.size().x + x) * 4, &v, 4);
  }

  ztw::ZitherPixelBufferProvider pixels;
  bool released = false;
};

// The page's own content is hidden (its dialogs too, which the main window
// opens in their own layers at any time), its background left clear, and a
// red box laid where it covers part of the texture.
constexpr const char* kTexturePage =
    "document.getElementById('root').style.display = 'none';"
    "const hide = document.createElement('style');"
    "hide.textContent = 'body > :not(.qtm-test-box) { display: none !important; }';"
    "document.head.appendChild(hide);"
    "document.body.style.margin = '0';"
    "const box = document.createElement('div');"
    "box.className = 'qtm-test-box';"
    "box.style.cssText = 'position:absolute;left:100px;top:60px;width:50px;height:30px;"
    "background:rgb(255,0,0)';"
    "document.body.appendChild(box);"
    "qtmMessenger.send('test/installed', new Uint8Array([1]));";

class TextureUi : public HostUi {
 protected:
  void SetUp() override {
    HostUi::SetUp();
    if (IsSkipped()) return;
    startPage(pageArgs());
    bool ready = false;
    window->messenger().setMessageHandler(
        "test/installed", [&ready](const uint8_t*, size_t, const ztw::MessageReply& reply) {
          ready = true;
          reply(nullptr, 0);
        });
    webkit_web_view_evaluate_javascript(window->view(), kTexturePage, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_TRUE(uitest::iterateUntil([&] { return ready; }));
    id = window->layer().registerTexture(&texture);
    placement.id = id;
    placement.x = 40;
    placement.y = 30;
    placement.width = 150;
    placement.height = 100;
    placement.scrollX = 10;
    placement.scrollY = 5;
    window->layer().place(placement);
  }
  void TearDown() override {
    if (window) window->layer().unregisterTexture(id);
    HostUi::TearDown();
  }

  virtual std::vector<plat::String> pageArgs() const { return {plat::String("isAb")}; }

  // What the window should show at (x, y): the box, the texture, or 0 for
  // the rest, which is not compared. A dimming box shows the texture at
  // half its brightness.
  uint32_t expected(int x, int y) const {
    const bool box = x >= boxLeft && x < boxLeft + 50 && y >= 60 && y < 90;
    if (box && !boxDims) return 0xff0000;
    if (x >= 40 && x < 190 && y >= 30 && y < 130) {
      const uint32_t t = texture.at(x - 40 + 10, y - 30 + 5);
      if (!box) return t;
      uint32_t half = 0;
      for (int shift = 0; shift < 24; shift += 8)
        half |= ((t >> shift & 0xff) * 127 / 255) << shift;
      return half;
    }
    return 0;
  }

  // Pixels of the window that differ from the expected picture (by more
  // than `tolerance` in a colour); waits for the page and the layer to
  // settle.
  long mismatches(int tolerance = 0) {
    long bad = -1;
    uitest::iterateUntil(
        [&] {
          std::vector<uint32_t> shot;
          int w = 0, h = 0;
          if (!uitest::grabWindow(server()->display(), window->xid(), shot, w, h) || w < 190 ||
              h < 130)
            return false;
          bad = 0;
          for (int y = 0; y < 130; y++)
            for (int x = 0; x < 190; x++)
              if (uint32_t e = expected(x, y)) {
                const uint32_t got = shot[static_cast<size_t>(y) * w + x];
                for (int shift = 0; shift < 24; shift += 8)
                  if (std::abs(static_cast<int>(got >> shift & 0xff) -
                               static_cast<int>(e >> shift & 0xff)) > tolerance) {
                    bad++;
                    break;
                  }
              }
          return bad == 0;
        },
        15000);
    return bad;
  }

  PatternTexture texture{200, 120};
  int boxLeft = 100;     // where the page's box lies across
  bool boxDims = false;  // the box is a translucent black
  int64_t id = 0;
  host::TexturePlacement placement;
};

TEST_F(TextureUi, TextureShowsUnderThePageExactly) {
  EXPECT_EQ(mismatches(), 0);
  uitest::saveWindowPng(server()->display(), window->xid(),
                        std::string(QTM_SCREENSHOT_DIR) + "/texture-under-page.png");
}

TEST_F(TextureUi, AnUpdateRepaintsItsDamage) {
  ASSERT_EQ(mismatches(), 0);
  uitest::iterateUntil([] { return false; }, 200);
  window->layer().takePaintedArea();
  for (int y = 40; y < 46; y++)
    for (int x = 50; x < 58; x++) texture.set(x, y, 0x00123456);
  window->textureRegistry().markFrameDamaged(id, 50, 40, 8, 6);
  int paints = 0;
  host::LayerRect area;
  ASSERT_TRUE(uitest::iterateUntil([&] {
    host::LayerRect r = window->layer().takePaintedArea(&paints);
    if (!r.empty()) area = r;
    return !area.empty();
  }));
  // Texture pixel (50, 40) lies at 40 + 50 - 10, 30 + 40 - 5 in the window;
  // the page over it is drawn again with it, so more is painted. The X
  // server reads the texture from memory it shares with the viewer.
  const host::LayerRect damage{80, 65, 8, 6};
  EXPECT_TRUE(area.x <= damage.x && area.y <= damage.y &&
              area.x + area.width >= damage.x + damage.width &&
              area.y + area.height >= damage.y + damage.height)
      << area.x << "," << area.y << " " << area.width << "x" << area.height;
  EXPECT_EQ(window->layer().sharedSources(), 1u);
  EXPECT_EQ(mismatches(), 0);
}

// What the page lays over the texture stays over it when only the texture's
// damage is repainted: a dialog's dimming, here the page's red box.
TEST_F(TextureUi, AnUpdateUnderThePageStaysUnderIt) {
  ASSERT_EQ(mismatches(), 0);
  // Texture pixels (75..95, 40..55) lie under the box at (100..150, 60..90).
  for (int i = 0; i < 5; i++) {
    for (int y = 40; y < 55; y++)
      for (int x = 75; x < 95; x++) texture.set(x, y, 0x0000ff00u + static_cast<uint32_t>(i));
    window->textureRegistry().markFrameDamaged(id, 75, 40, 20, 15);
    ASSERT_TRUE(uitest::iterateUntil([&] {
      int paints = 0;
      window->layer().takePaintedArea(&paints);
      return paints > 0;
    }));
  }
  EXPECT_EQ(mismatches(), 0) << "the texture was painted over the page's box";
}

// What the page draws is kept for the texture's partial repaints; a change
// of the page's own shows all the same: the box moved after updates under it.
TEST_F(TextureUi, ThePageChangedAfterUpdatesShowsChanged) {
  ASSERT_EQ(mismatches(), 0);
  // Kept where the server reads it: a change of the page is drawn there,
  // not uploaded.
  EXPECT_TRUE(window->layer().pageShared());
  for (int y = 40; y < 55; y++)
    for (int x = 75; x < 95; x++) texture.set(x, y, 0x0000ff00u);
  window->textureRegistry().markFrameDamaged(id, 75, 40, 20, 15);
  ASSERT_EQ(mismatches(), 0);
  webkit_web_view_evaluate_javascript(
      window->view(), "document.querySelector('.qtm-test-box').style.left = '120px';", -1, nullptr,
      nullptr, nullptr, nullptr, nullptr);
  boxLeft = 120;
  EXPECT_EQ(mismatches(), 0) << "the window kept the page as it was before it changed";
  // And updates after it keep the new page over them.
  for (int y = 40; y < 55; y++)
    for (int x = 75; x < 115; x++) texture.set(x, y, 0x000000ffu);
  window->textureRegistry().markFrameDamaged(id, 75, 40, 40, 15);
  EXPECT_EQ(mismatches(), 0);
}

// A session's page painted without compositing, as without a GPU. WebKit
// lays each update of such a page over what its picture held.
class UncompositedTextureUi : public TextureUi {
 protected:
  void SetUp() override {
    host::setWithoutGpu(true);
    TextureUi::SetUp();
  }
  void TearDown() override {
    TextureUi::TearDown();
    host::setWithoutGpu(false);
  }
  std::vector<plat::String> pageArgs() const override {
    return {plat::String("isConnectedViewer"), plat::String("7")};
  }
  void setBox(const char* css) {
    const std::string script =
        std::string("document.querySelector('.qtm-test-box').style.cssText += '") + css + "';";
    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
};

// What goes from the page shows the texture again, and a translucent part
// of it dims the texture, each time it changes.
TEST_F(UncompositedTextureUi, APartOfThePageThatGoesShowsTheTextureAgain) {
  ASSERT_EQ(webkit_settings_get_hardware_acceleration_policy(
                webkit_web_view_get_settings(window->view())),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  ASSERT_EQ(mismatches(), 0);
  setBox("display:none");
  boxLeft = -1000;
  EXPECT_EQ(mismatches(), 0) << "the page's box stayed over the texture after it went";
  setBox("display:block;background:rgba(0,0,0,0.5)");
  boxLeft = 100;
  boxDims = true;
  EXPECT_EQ(mismatches(2), 0) << "the translucent box does not dim the texture by half";
  setBox("left:120px");
  boxLeft = 120;
  EXPECT_EQ(mismatches(2), 0) << "the translucent box moved";
  // Updates of the texture keep the page over them.
  for (int y = 40; y < 55; y++)
    for (int x = 75; x < 115; x++) texture.set(x, y, 0x000000ffu);
  window->textureRegistry().markFrameDamaged(id, 75, 40, 40, 15);
  EXPECT_EQ(mismatches(2), 0) << "after an update under the box";
  setBox("display:none");
  boxLeft = -1000;
  EXPECT_EQ(mismatches(), 0) << "the translucent box stayed over the texture after it went";
  uitest::saveWindowPng(server()->display(), window->xid(),
                        std::string(QTM_SCREENSHOT_DIR) + "/texture-under-uncomposited-page.png");
}

// The page paints its grown part while the window grows: a box at the
// bottom right corner shows there after.
TEST_F(UncompositedTextureUi, APartOfThePageInAGrownWindowShows) {
  ASSERT_EQ(mismatches(), 0);
  setBox("left:auto;top:auto;right:0;bottom:0");
  gtk_window_resize(GTK_WINDOW(window->widget()), 800, 500);
  int w = 0, h = 0;
  uint32_t corner = 0;
  EXPECT_TRUE(uitest::iterateUntil(
      [&] {
        std::vector<uint32_t> shot;
        if (!uitest::grabWindow(server()->display(), window->xid(), shot, w, h) || w != 800 ||
            h != 500)
          return false;
        corner = shot[static_cast<size_t>(h - 15) * w + w - 25] & 0xffffff;
        return corner == 0xff0000;
      },
      15000))
      << "waited for the box in the grown window's corner: the window " << w << "x" << h
      << ", the corner " << std::hex << corner;
}

// A view read by update may paint from a picture it makes for the draw
// alone, or let its picture go while hidden: the layer holds it only while
// it reads it.
TEST(TextureLayerUi, AViewsPictureIsHeldOnlyWhileItIsRead) {
  if (!server()->ok()) GTEST_SKIP() << "no X server";
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(top), 60, 40);
  GtkWidget* view = gtk_drawing_area_new();
  gtk_container_add(GTK_CONTAINER(top), view);
  // Draws, and pictures freed.
  static cairo_user_data_key_t key;
  struct Counts {
    int draws = 0, freed = 0;
  } counts;
  host::TextureLayer layer;
  layer.setCoveredBy(view);
  layer.setCoverReadByUpdate(true);
  auto paint = +[](GtkWidget*, cairo_t* cr, void* data) -> gboolean {
    auto* n = static_cast<Counts*>(data);
    n->draws++;
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
    cairo_surface_set_user_data(picture, &key, n,
                                [](void* d) { static_cast<Counts*>(d)->freed++; });
    cairo_t* c = cairo_create(picture);
    cairo_set_source_rgba(c, 0, 1, 0, 1);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(picture);
    return TRUE;
  };
  g_signal_connect(view, "draw", G_CALLBACK(paint), &counts);
  gtk_widget_show_all(top);
  EXPECT_TRUE(uitest::iterateUntil([&] { return counts.draws > 0; }))
      << "waited for the view's first draw";
  const int before = counts.draws;
  gtk_widget_queue_draw_area(view, 0, 0, 20, 20);
  EXPECT_TRUE(uitest::iterateUntil([&] { return counts.draws > before; }))
      << "waited for the view to be drawn for its update";
  // Nothing of the view's is kept past its use: a view hidden frees its
  // picture.
  EXPECT_EQ(counts.freed, counts.draws);
  gtk_widget_destroy(top);
}

// A texture at a screen's size lies in shared memory: the X server reads
// its bytes where the session draws them, and an update shows with no copy.
TEST_F(TextureUi, AScreenSizedTextureIsReadWhereItLies) {
  window->layer().remove(id);
  PatternTexture screen(640, 420);
  const int64_t big = window->layer().registerTexture(&screen);
  host::TexturePlacement p;
  p.id = big;
  p.width = 640;
  p.height = 420;
  window->layer().place(p);
  for (int y = 10; y < 70; y++)
    for (int x = 90; x < 160; x++) screen.set(x, y, 0x00345678);
  window->textureRegistry().markFrameDamaged(big, 90, 10, 70, 60);
  // The pixels of the window's top left that differ from the texture, or
  // from the page's red box over it, once they all agree or after 15 s.
  auto wrongPixels = [&] {
    long bad = -1;
    uitest::iterateUntil(
        [&] {
          std::vector<uint32_t> shot;
          int w = 0, h = 0;
          if (!uitest::grabWindow(server()->display(), window->xid(), shot, w, h) || w < 200 ||
              h < 100)
            return false;
          bad = 0;
          for (int y = 0; y < 100; y++)
            for (int x = 0; x < 200; x++) {
              const bool box = x >= 100 && x < 150 && y >= 60 && y < 90;
              bad += (shot[static_cast<size_t>(y) * w + x] & 0xffffff) !=
                     (box ? 0xff0000u : screen.at(x, y));
            }
          return bad == 0;
        },
        15000);
    return bad;
  };
  EXPECT_EQ(wrongPixels(), 0)
      << "the window does not show the texture's bytes under the page's box";
  EXPECT_EQ(window->layer().inPlaceSources(), 1u);
  // Once the page is drawn, an update where it is clear goes straight into
  // the window, and the part under the box is repainted with the page.
  const int before = window->layer().paintedInPlace();
  for (int y = 10; y < 70; y++)
    for (int x = 90; x < 160; x++) screen.set(x, y, 0x00102030);
  window->textureRegistry().markFrameDamaged(big, 90, 10, 70, 60);
  EXPECT_GT(window->layer().paintedInPlace(), before);
  EXPECT_EQ(wrongPixels(), 0)
      << "an update painted straight into the window is not what the texture holds";
  // Updates painted straight into the window leave nothing behind for the
  // next paint to go through: the server already reads those bytes.
  for (int i = 0; i < 8; i++) {
    const int x = 170 + i * 40, y = 200 + (i % 3) * 50;
    for (int dy = 0; dy < 20; dy++)
      for (int dx = 0; dx < 20; dx++) screen.set(x + dx, y + dy, 0x00405060u + i);
    window->textureRegistry().markFrameDamaged(big, x, y, 20, 20);
  }
  EXPECT_EQ(window->layer().staleSourceRectangles(), 0u);

  // Zoom steps, each a scaled picture of another size, share one segment;
  // the last shows the texture's solid block where it lies scaled.
  for (int y = 200; y < 300; y++)
    for (int x = 300; x < 400; x++) screen.set(x, y, 0x00c08040u);
  window->textureRegistry().markFrameDamaged(big, 300, 200, 100, 100);
  const int segments = window->layer().scaledSegmentsMade();
  for (double zoom : {0.5, 0.6, 0.75, 0.9}) {
    p.width = 640 * zoom;
    p.height = 420 * zoom;
    p.scale = p.scaleY = zoom;
    window->layer().place(p);
    ASSERT_TRUE(uitest::iterateUntil([&] {
      int paints = 0;
      window->layer().takePaintedArea(&paints);
      return paints > 0;
    })) << "no paint at zoom "
        << zoom;
  }
  EXPECT_EQ(window->layer().scaledSegmentsMade(), segments + 1);
  uint32_t centre = 0;
  uitest::iterateUntil(
      [&] {
        std::vector<uint32_t> shot;
        int w = 0, h = 0;
        if (!uitest::grabWindow(server()->display(), window->xid(), shot, w, h) || w < 360 ||
            h < 270)
          return false;
        centre = shot[static_cast<size_t>(225) * w + 315] & 0xffffff;
        return centre == 0xc08040u;
      },
      15000);
  EXPECT_EQ(centre, 0xc08040u) << "the zoomed picture does not show the texture's block";
  window->layer().unregisterTexture(big);
  uitest::iterateUntil([&] { return screen.released; }, 5000);
  EXPECT_TRUE(screen.released) << "the layer never let the texture go";
}

}  // namespace
