#include <fcntl.h>
#include <gtk/gtk.h>
#ifdef QTM_TEST_BUILD
#include <gdk/gdkx.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CModuleZitherKeyHandlerGtk.h"
#include "EngineWindow.h"
#include "FileChooserPlugin.h"
#include "PageRendering.h"
#include "ProductIdentity.h"
#include "ReadyPlugins.h"
#include "SessionClipboard.h"
#include "StartApp.h"
#include "SubWindows.h"
#include "WebMessenger.h"
#include "ab/mui/gtk/BeSboxListGtk.h"
#include "entVwr/AbComms.h"
#include "entVwr/CFeatureListenMode.h"
#include "entVwr/CFeatureMacMisc.h"
#include "entVwr/CModuleMacPrivacy.h"
#include "entVwr/OpenedConnection.h"
#include "entVwr/ViewerApp.h"
#include "entVwr/gtk/ListeningViewer.h"
#include "hostedremoteaccess/CloudConfig.h"
#include "io/DscpSetter.h"
#include "io/IoMessages.h"
#include "io/IpInfo.h"
#include "io/Listener.h"
#include "io/SctpIo.h"
#include "loc/Localize.h"
#include "mui/MuiComms.h"
#include "mui/gtk/MuiGtk.h"
#include "muimisc/gtk/ControlsGtk.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"
#include "os/LaunchedProcessPipe.h"
#include "os/PowerMonitor.h"
#include "os/SignalHandler.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "qvutil/LayoutWatchOnLoop.h"
#include "qvutil/ProductInfo.h"
#include "qvutil/TestFeatures.h"
#include "rfb/Keysym.h"
#include "score/ServerProgram.h"
#include "ui/AppDelegate.h"
#include "ui/gtk/AppEventFilter.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/AppMenuBarGtk.h"
#include "ui/gtk/Controls.h"
#include "ui/gtk/MsgBox.h"
#include "ui/gtk/StatusBar.h"
#include "ui/gtk/SysColorsGtk.h"
#include "vwr/DialogParent.h"
#include "vwr/VwrStrings.h"
#include "zither/CDesktopSurfacesZither.h"
#include "zitherSui/ZitherServerBridge.h"
#include "zitherWrapper/ZitherComms.h"
#include "zitherWrapper/ZitherWrapperImpl.h"
#include "zitherWrapper/multiWindow/MultiWindowManagerImpl.h"

namespace {

plat::LogSrc vlog("qtmconnect");

// The marker the server's service waits for; written only by root.
constexpr const char* kStartMarkerDir = "/run/tolmar";
constexpr const char* kStartMarkerFile = "/run/tolmar/startServer";

// "startServer": runs before product initialisation, so it says what it
// has to say on standard error. Started over a launch pipe (as the local
// server's bridge starts it, elevated or not), it answers on that pipe once
// the marker is there, so that the launcher sees it end rather than wait
// for a connection that never comes.
int startServer(int argc, char** argv) {
  if (geteuid() != 0) {
    std::fprintf(stderr,
                 "qtmconnect: Must run as root to start listening for inbound connections\n");
    return 1;
  }
  const char* dir = kStartMarkerDir;
  const char* file = kStartMarkerFile;
#ifdef QTM_TEST_BUILD
  // Test builds may put the marker elsewhere, so that tests run as root
  // write nothing outside their own folder.
  std::string testFile;
  if (const char* testDir = std::getenv("QTM_TEST_START_MARKER_DIR"); testDir && testDir[0]) {
    dir = testDir;
    testFile = std::string(testDir) + "/startServer";
    file = testFile.c_str();
  }
#endif
  if (::mkdir(dir, 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "qtmconnect: %s: %s\n", dir, std::strerror(errno));
    return 1;
  }
  int fd = ::open(file, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "qtmconnect: %s: %s\n", file, std::strerror(errno));
    return 1;
  }
  ::close(fd);
  if (argc > 2) {
    try {
      os::ArgCursor args(argc, argv, 2);
      os::LaunchedProcessPipe::Options options;
      io::IoHandle pipe = os::LaunchedProcessPipe::connect(options, args, 0);
    } catch (plat::Exception& e) {
      std::fprintf(stderr, "qtmconnect: the launch pipe: %s\n", e.msg());
    }
  }
  return 0;
}

// A file or link the desktop handed over could not be used: whoever opened
// it never sees standard error, so the reason is shown in a window as well
// (when there is a display), and the process ends once it is dismissed.
void showRefusal(const char* why) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  host::applyProductIdentity();
  const char* title = LOC_TEXT("vwr_viewer_app_name_r");
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", why);
  gtk_window_set_title(GTK_WINDOW(box), title);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  ui::styleOnlyAction(GTK_DIALOG(box), GTK_RESPONSE_OK);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
}

// The io catalogue's texts go to the translation store.
void addIoMessage(const char* lang, const char* id, const char* text) {
  loc::Localize::instance().add(lang, id, text);
}

plat::StringParameter gTestPage("_TestPage",
                                "Test builds: open this page instead of the main window, "
                                "with its options after commas (controls,theme=dark,lang=fr)",
                                "", true);

plat::StringParameter gTestRecordCalls(
    "_TestRecordCalls",
    "Test builds: keep the page's calls of these methods (channel:method, comma-separated) "
    "for the test link's \"calls\", answering them with null",
    "", true);

// The calls a test asked to see, where no native owner of their channel runs
// yet; only while the test-features gate is open.
void recordTestCalls(ztw::ZitherComms& link) {
  std::string list = gTestRecordCalls.value().c_str();
  if (list.empty()) return;
  if (!qvutil::testFeaturesEnabled()) {
    vlog.error("_TestRecordCalls is ignored: test features are not enabled");
    return;
  }
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = list.substr(start, comma - start);
    const size_t colon = item.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == item.size())
      vlog.error("_TestRecordCalls: \"%s\" is not channel:method", item.c_str());
    else
      link.recordCalls(item.substr(0, colon).c_str(), item.substr(colon + 1).c_str());
    start = comma + 1;
  }
}

#ifdef QTM_TEST_BUILD
// Test builds log the pointer, key and focus events that reach the process,
// before any filter or window sees them, so that a test's click that did
// nothing shows whether it arrived, where, and when.
class InputLog : public ui::AppEventFilter {
 public:
  bool filterEvent(GdkEvent* e) override {
    const unsigned long xid =
        e->any.window ? gdk_x11_window_get_xid(gdk_window_get_toplevel(e->any.window)) : 0;
    switch (e->type) {
      case GDK_BUTTON_PRESS:
      case GDK_2BUTTON_PRESS:
      case GDK_3BUTTON_PRESS:
      case GDK_BUTTON_RELEASE:
        vlog.debug("Input: %s %u at %.0f,%.0f (root %.0f,%.0f) window 0x%lx time %u",
                   e->type == GDK_BUTTON_RELEASE  ? "release"
                   : e->type == GDK_BUTTON_PRESS  ? "press"
                   : e->type == GDK_2BUTTON_PRESS ? "double press"
                                                  : "triple press",
                   e->button.button, e->button.x, e->button.y, e->button.x_root, e->button.y_root,
                   xid, e->button.time);
        break;
      case GDK_KEY_PRESS: {
        // What is typed (a password, a code, text for the remote desktop)
        // stays out of the log; named keys and shortcuts keep their names.
        const bool typing =
            rfb::keysymTypesText(e->key.keyval) &&
            !(e->key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK));
        vlog.debug("Input: key %s window 0x%lx time %u",
                   typing ? "(character)" : gdk_keyval_name(e->key.keyval), xid, e->key.time);
        break;
      }
      case GDK_ENTER_NOTIFY:
      case GDK_LEAVE_NOTIFY:
        vlog.debug("Input: %s at %.0f,%.0f window 0x%lx mode %d time %u",
                   e->type == GDK_ENTER_NOTIFY ? "enter" : "leave", e->crossing.x, e->crossing.y,
                   xid, e->crossing.mode, e->crossing.time);
        break;
      case GDK_FOCUS_CHANGE:
        vlog.debug("Input: focus %s window 0x%lx", e->focus_change.in ? "in" : "out", xid);
        break;
      case GDK_CONFIGURE:
        if (gdk_window_get_toplevel(e->any.window) == e->any.window)
          vlog.debug("Input: window 0x%lx at %d,%d size %dx%d", xid, e->configure.x, e->configure.y,
                     e->configure.width, e->configure.height);
        break;
      case GDK_GRAB_BROKEN:
        vlog.debug("Input: grab broken window 0x%lx", xid);
        break;
      default:
        break;
    }
    return false;
  }
};
#endif

// The main window's entry arguments; a test page replaces them only while
// the test-features gate is open.
std::vector<plat::String> entryArgs() {
  std::string page = gTestPage.value().c_str();
  if (page.empty()) return {plat::String("isAb")};
  if (!qvutil::testFeaturesEnabled()) {
    vlog.error("_TestPage is ignored: test features are not enabled");
    return {plat::String("isAb")};
  }
  std::vector<plat::String> args = {plat::String("testPage")};
  size_t start = 0;
  while (start <= page.size()) {
    size_t comma = page.find(',', start);
    if (comma == std::string::npos) comma = page.size();
    args.emplace_back(page.substr(start, comma - start).c_str());
    start = comma + 1;
  }
  return args;
}

// The main window's owner: closing it ends the run until the window plug-in
// takes the close button over.
class MainWindowOwner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override { os::AppLoop::stop(0); }
};

// Whoever started "-listen" from a terminal learns where servers reach it.
void printListeningPorts(entVwr::ListeningViewer& viewer) {
  auto* mac = dynamic_cast<entVwr::ListeningViewerMac*>(&viewer);
  std::vector<io::TcpListener*> listening;
  if (!mac || !mac->network().listener().getListeners(&listening)) return;
  std::set<int> ports;
  for (io::TcpListener* l : listening) {
    try {
      ports.insert(l->ownInfo().port());
    } catch (const plat::Exception&) {
    }
  }
  for (int port : ports) std::printf("qtmconnect: listening for servers on port %d\n", port);
  std::fflush(stdout);
}

// "-listen": a status item and the listening sockets; no window and no
// interface engine. Each server that connects gets a process of its own.
int runListener(entVwr::ViewerApp& app) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qtmconnect: cannot open the display\n");
    return 1;
  }
  host::applyProductIdentity();
  muimisc::installGtkFactories();
  ui::SysColorsGtk::install();
  ui::AppMenuBarGtk::install();
  std::unique_ptr<entVwr::ListeningViewer> viewer = entVwr::ListeningViewer::create(
      entVwr::CFeatureListenMode::listenAddressesParam().get(), app.listenPort(), app.childArgs());
  printListeningPorts(*viewer);
  os::SignalHandler::inst().ensureAttached();
  app.watchSignals([](int code) { os::AppLoop::stop(code); });
  const int rc = entVwr::ListeningViewer::run(*viewer);
  vlog.status("The listening viewer ends (%d)", rc);
  return rc;
}

int runInterface(entVwr::ViewerApp& app) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qtmconnect: cannot open the display\n");
    return 1;
  }
  host::applyProductIdentity();
  vlog.debug("The display is open");
  // The GTK loop; its first turn tells the application delegate that
  // launching has finished.
  ui::AppLoop loop;
  // The page, and the web process with it, starts loading first: the web
  // process's start is the longest step before the window has a picture,
  // and it runs meanwhile. Nothing the page sends is handled before the loop
  // turns, by then the plug-ins below take it.
  const std::vector<plat::String> args =
      app.isConnectionProcess() ? std::vector<plat::String>{plat::String("isConnectedViewer")}
                                : entryArgs();
  MainWindowOwner owner;
  host::EngineWindow mainWindow(owner, 0, 1024, 700);
  mainWindow.load(args);
  // The dialog toolkit's object and element makers, the composite kinds'
  // and the address book's list element too, before any dialog.
  muimisc::installGtkFactories();
  ab::installGtkFactories();
  // The desktop's colours and dark appearance, before any window shows;
  // menu bars on GTK for the windows that ask for one.
  ui::SysColorsGtk::install();
  ui::AppMenuBarGtk::install();
  // Signals reach this loop, whatever nested loop runs when they come.
  os::SignalHandler::inst().ensureAttached();
  // Keyboard layout changes reach the interface from the same loop.
  std::unique_ptr<qvutil::LayoutWatchOnLoop> layoutWatch;
  try {
    layoutWatch = std::make_unique<qvutil::LayoutWatchOnLoop>();
  } catch (plat::Exception& e) {
    vlog.error("Keyboard layout changes are not followed: %s", e.msg());
  }
  ztw::ZitherWrapperImpl wrapper(&mainWindow.messenger(), &mainWindow.textureRegistry());
  const std::string preferencesPath = host::ReadyPlugins::profilePreferencesPath();
  host::ReadyPlugins plugins(mainWindow.pluginRegistry(), GTK_WINDOW(mainWindow.widget()),
                             preferencesPath);
  // Every process that shows the interface keeps its windows' books; only a
  // connection process opens sub-windows.
  host::SubWindows subWindows(preferencesPath);
  ztw::MultiWindowManagerImpl windows(wrapper, subWindows);
  // Sessions draw into their windows' textures once the wrapper and the
  // window books exist, and share the local clipboard.
  entVwr::CSessionMgrBe::setDesktopFactory(host::makeDesktopWithClipboard);
  GtkWindow* window = GTK_WINDOW(mainWindow.widget());
  // The accessibility prompt of a session goes on the session window, and
  // waits while another dialog is up there.
  entVwr::CFeatureMacPrivacy::setSessionWindow(
      {[window](vwr::CSession*) { return static_cast<void*>(window); },
       [](void* parent) { return ui::hasDialogUp(static_cast<GtkWindow*>(parent)); }});
  // A session's dialogs and notices (a print job's failure, a token's PIN)
  // show over the session window too.
  vwr::setDialogParentHook([window](vwr::CSession*) { return static_cast<void*>(window); });
  // The address book (or the session's owner) starts when the page asks;
  // either ends the loop: "windowClosed", or the session's end.
  host::StartApp startApp([&app, window] {
    entVwr::CSessionMgrBe::Hooks hooks;
    hooks.finished = [](int code) { os::AppLoop::stop(code); };
    hooks.foreground = [window] { gtk_window_present(window); };
    app.startApp(hooks);
    vlog.status("Application started");
  });
  // The test link listens only in a process whose test-features gate is open.
  ztw::ZitherComms& testLink = ztw::ZitherComms::start();
  recordTestCalls(testLink);
  // "native ..." reaches the native dialogs and the menu bar (a session's
  // About item) as the toolkit's own command link would; in test builds
  // "native filechooser" tells the desktop's file panel, which is none of
  // them.
  testLink.setNativeCommands([](const std::string& line) {
#ifdef QTM_TEST_BUILD
    if (line == "filechooser") return host::FileChooserPlugin::panelState();
#endif
    return mui::MuiComms::run(line);
  });
  if (app.isConnectionProcess() && app.childName().c_str()[0])
    gtk_window_set_title(window, app.childName().c_str());
  mainWindow.run(args);
  // A connection process knows its server before the page exists: it
  // connects while the page loads, the first update goes into the texture,
  // and the page shows it the moment it places it. What the session tells
  // the page waits for the page in the messenger.
  if (app.isConnectionProcess()) startApp.start();
  // The interface shows the window through the window manager once it has
  // started, centred and sized; a test page shows itself as it is.
  if (args.front() == plat::String("isAb") || args.front() == plat::String("isConnectedViewer"))
    orrin::hiddenWindowAtLaunch(window);
  // The Dock badge's Linux form: the main window's title names the server,
  // and the window asks for attention until it is looked at.
  if (app.isConnectionProcess())
    entVwr::CFeatureMacMisc::setBadgeSetter([](const char* text) { ui::setDockBadge(text); });
  int rc = loop.run();
  entVwr::CFeatureMacMisc::setBadgeSetter(nullptr);
  entVwr::CFeatureMacPrivacy::setSessionWindow({});
  vwr::setDialogParentHook({});
  ztw::ZitherComms::finish();
  // The session or the address book goes while the interface it may use
  // still exists.
  app.endSession();
  // No loop turns any more to finish an association's SHUTDOWN: its peer
  // hears an ABORT now, as a TCP peer hears the system close the socket.
  io::SctpIo::abandonAll();
  wrapper.removeWindow(0);
  mainWindow.shutdown();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], "startServer")) return startServer(argc, argv);
  // Before any thread starts: it sets the web processes' environment.
  host::choosePageRendering();
  // The display name given to product::init below is one of the viewer's
  // texts; catalogues go in before it, as it builds the lookup from them.
  vwr::registerMessages();
  io::setMessageAdder(&addIoMessage);
  io::registerMessages();
  try {
    product::setVersionString(QTM_VERSION);
    product::setBuildVersion(QTM_VERSION);
    product::init(argc > 0 ? argv[0] : nullptr, "qtmconnect", "vwr_viewer_app_name_r", "*:file:30",
                  false, false);
    product::initSyslog();
    os::PowerMonitor::install();
    io::DscpSetter dscp;
    // Makes the features, loads the configuration files and reads the
    // command line.
    entVwr::ViewerApp::setPlatformFeatures([](vwr::CFeatureMgr* manager) {
      std::make_unique<entVwr::CFeatureZitherKeyHandlerGtk>(manager).release();
    });
    // Files and links the desktop hands over (the .desktop file's "%U")
    // are the system's open events here, not launch arguments.
    std::vector<std::string> args(argv, argv + argc);
    const ui::OpenedItems opened =
        ui::takeOpenedItems(args, entVwr::kUrlScheme, entVwr::kConnectionFileSuffix);
    // A command line of its own is handed over as the process's own
    // strings, so that what the parser wipes (a password) is gone from what
    // other users read in /proc too.
    std::vector<char*> kept;
    if (args.size() == static_cast<size_t>(argc))
      kept.assign(argv, argv + argc);
    else
      for (std::string& a : args) kept.push_back(a.data());
    kept.push_back(nullptr);
#ifdef QTM_TEST_BUILD
    // Test builds may keep the address-book pipe in a folder of the test's
    // own: every run as root shares the user's socket folder, and no other
    // run's address book may answer a test.
    if (const char* dir = std::getenv("QTM_TEST_AB_PIPE_DIR"); dir && dir[0])
      entVwr::setAbCommsDirForTest(dir);
    // The same for the pipes between the address book and the server's
    // status menu.
    if (const char* dir = std::getenv("QTM_TEST_SUI_PIPE_DIR"); dir && dir[0])
      zitherSui::ZitherServerBridge::setPipeDirForTest(dir);
    // And the folder the server's programs are looked up in (its
    // configuration helper), so that a test's server double answers.
    if (const char* dir = std::getenv("QTM_TEST_SERVER_INSTALL_DIR"); dir && dir[0])
      score::setServerInstallDir(dir);
    // The cloud configuration of a test's cloud double, instead of the
    // data folders' (a test may not write to the system's).
    if (const char* file = std::getenv("QTM_TEST_CLOUD_CONFIG"); file && file[0])
      hostedremoteaccess::setCloudConfigPathForTest(file);
    // A file that gets every message to and from the pages, for a test that
    // searches what they were told.
    if (const char* file = std::getenv("QTM_TEST_CHANNEL_LOG"); file && file[0])
      host::WebMessenger::recordTrafficForTest(file);
#endif
    entVwr::ViewerApp app(static_cast<int>(args.size()), kept.data(), !opened.empty());
    // The command line may have moved the log (LogDir, LogFile, Log): only
    // now does the file open, where the README says by default.
    plat::setFileLogging(true);
    plat::initLogging();
#ifdef QTM_TEST_BUILD
    InputLog inputLog;
    if (qvutil::testFeaturesEnabled()) {
      inputLog.install(true);
      host::EngineWindow::setPageConsoleLogged(true);
    }
#endif
    // A running address book took the request over.
    if (app.handedOver()) return 0;
    ui::deliverOpenedItems(opened);
    if (app.hasCommand()) return app.runCommand();
    if (app.listening()) return runListener(app);
    return runInterface(app);
  } catch (const entVwr::OpenedItemRefused& e) {
    vlog.error("%s", e.msg());
    std::fprintf(stderr, "qtmconnect: %s\n", e.msg());
    showRefusal(e.msg());
    return 1;
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
    std::fprintf(stderr, "qtmconnect: %s\n", e.msg());
    return 1;
  }
}
