// qtmserverui: the server's interface process in a user's session, started
// for the server with its launch pipe. As the status-menu process it bridges
// the server and the desktop application; with "-QueryConnectApp" it asks
// the local user about an incoming connection.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ZitherServerUi.h"
#include "io/Io.h"
#include "io/MsgIpc.h"
#include "loc/Localize.h"
#include "mui/MuiComms.h"
#include "mui/gtk/MuiGtk.h"
#include "os/AppLoop.h"
#include "os/LaunchedProcessPipe.h"
#include "os/SignalHandler.h"
#include "os/SocketUtil.h"
#include "os/WakeDisplay.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "qvutil/ProductInfo.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"
#include "smisc/QueryConnectApp.h"
#include "suiBridge/ServerUiBridge.h"
#include "suiBridge/gtk/ServerUiBridgeMac.h"
#include "suiBridge/gtk/TrayPictures.h"
#include "svr/SvrStrings.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/MsgBox.h"
#include "ui/gtk/SysColorsGtk.h"

namespace {

plat::LogSrc vlog("qtmserverui");

constexpr const char* kBaseName = "qtmserverui";
constexpr const char* kVersion = "8.0.0 (r189)";
constexpr const char* kBuildVersion = "8.0.0.189";

bool loggingRuns = false;

// A start-up failure: logged once logging runs, else shown in an alert.
int startFailed(const char* text) {
  if (loggingRuns)
    vlog.error("%s", text);
  else
    ui::errorBox(text);
  std::fprintf(stderr, "qtmserverui: %s\n", text);
  return 1;
}

// The rest of the command line as parameter settings.
void applyParameters(int argc, char** argv, int from) {
  if (from < argc)
    plat::Configuration::global()->parseCommandLine(argv + from, &qvutil::printUsageAndExit);
}

#ifdef QTM_TEST_BUILD
// Test builds may keep this program's pipes in a private folder of the
// test's own, as the application's test builds do: every run as root
// shares one socket folder. Empty: the socket folder.
std::string testPipeDir() {
  const char* dir = std::getenv("QTM_TEST_SUI_PIPE_DIR");
  return dir && dir[0] ? std::string(dir) : std::string();
}

// Test builds may find the server program and the application in a folder
// of the test's own in place of the install folder.
void useTestInstallDir() {
  const char* dir = std::getenv("QTM_TEST_SERVER_DIR");
  if (dir && dir[0]) score::setServerInstallDir(dir);
}
#endif

// The GTK toolkit, after the loop, with the server's pictures.
void setUpToolkit() {
  mui::installGtkFactories();
  ui::SysColorsGtk::install();
  suiBridge::registerServerImages();
}

// The command link of test builds (none elsewhere): its pipe in the test's
// folder when one is named, else the program's own in the socket folder.
std::unique_ptr<mui::MuiComms> makeCommandLink(const std::string& program) {
#ifdef QTM_TEST_BUILD
  const std::string dir = testPipeDir();
  if (!dir.empty())
    return std::make_unique<mui::MuiComms>((dir + "/" + program + ".MuiComms").c_str());
#endif
  return std::make_unique<mui::MuiComms>(nullptr, 0, -1);
}

int queryConnectMain(const char* base, int argc, char** argv) {
  bool modeGiven = false;
  if (argc >= 3 && score::isModeName(argv[2])) {
    score::currentMode = score::parseMode(argv[2]);
    modeGiven = true;
  }
  const plat::DString program("%s-%s", base, score::modeName(score::currentMode));
  product::setVersionString(kVersion);
  product::setBuildVersion(kBuildVersion);
  product::init(argv[0], program.c_str(), "svr_server_app_name_r", nullptr, false, true);
  loggingRuns = true;
  if (!modeGiven || argc < 4) throw plat::Exception(LOC_TEXT("plat_this_program_not_directly"));
  // Its own log file beside the status-menu process's.
  plat::logFileParam().setParam(plat::DString("%s-qc.log", program.c_str()).c_str(), 10);
  plat::setFileLogging(true);
  const bool dummy = !std::strcmp(argv[3], "-dummy");
  os::ArgCursor args(argc, argv, 3);
  os::LaunchedProcessPipe::Options options;
  io::IoHandle pipe = os::LaunchedProcessPipe::connect(options, args, 0);
  applyParameters(argc, argv, args.pos());
  if (!gtk_init_check(nullptr, nullptr)) throw plat::Exception("cannot open the display");
  ui::AppLoop loop;
  setUpToolkit();
#ifdef QTM_TEST_BUILD
  // Test scripts answer the dialog through a link of this process's own
  // (the status menu's carries the program's name).
  std::unique_ptr<mui::MuiComms> link;
  if (!testPipeDir().empty()) {
    link = makeCommandLink(std::string(program.c_str()) + "-qc");
    link->enable();
  }
#endif
  if (dummy) vlog.info("A made-up request (-dummy) over standard input");
  auto app = std::make_unique<smisc::QueryConnectApp>(pipe.release(), dummy,
                                                      [](int code) { os::AppLoop::stop(code); });
  app->dialog().wakeDisplay = [] {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display))
      os::wakeDisplay(gdk_x11_display_get_xdisplay(display), "");
  };
  loop.run();
  app.reset();
  return 0;
}

int serverUiMain(int argc, char** argv) {
  if (argc >= 2 && !std::strcmp(argv[1], "-QueryConnectApp"))
    return queryConnectMain(kBaseName, argc, argv);
  bool modeGiven = false;
  if (argc > 2 && score::isModeName(argv[1])) {
    score::currentMode = score::parseMode(argv[1]);
    modeGiven = true;
  }
  const plat::DString program("%s-%s", kBaseName, score::modeName(score::currentMode));
  product::setVersionString(kVersion);
  product::setBuildVersion(kBuildVersion);
  product::init(argv[0], program.c_str(), "svr_server_app_name_r", "*:file:10", true, true);
  loggingRuns = true;
  if (!modeGiven) throw plat::Exception(LOC_TEXT("plat_this_program_not_directly"));

  io::IoHandle server;
  os::ArgCursor args(argc, argv, 2);
  try {
    os::LaunchedProcessPipe::Options options;
    server = os::LaunchedProcessPipe::connect(options, args, 0);
  } catch (plat::Exception& e) {
    std::fprintf(stderr, "Error contacting server: %s\n", e.msg());
    // A named pipe's connect sends standard error to its debug log first.
    vlog.error("Error contacting server: %s", e.msg());
    return 1;
  }
  applyParameters(argc, argv, args.pos());

  if (!gtk_init_check(nullptr, nullptr)) throw plat::Exception("cannot open the display");
  ui::AppLoop loop;
  // The command link, for test scripts only.
#ifdef QTM_TEST_BUILD
  const std::string dir = testPipeDir();
  if (!dir.empty()) suiBridge::ServerUiBridge::setPipeDirForTest(dir.c_str());
#endif
  std::unique_ptr<mui::MuiComms> link = makeCommandLink(program.c_str());
  link->enable();
  setUpToolkit();

  // The session's end (SIGTERM) ends the program as the server's channel
  // does, so the status item takes its image folder with it; watched before
  // the item draws its first image.
  os::SignalHandlerApp onSignal(vlog);
  os::SignalHandler::inst().ensureAttached();
  os::SignalHandler::inst().setHandler(SIGINT, &onSignal, true);
  os::SignalHandler::inst().setHandler(SIGTERM, &onSignal, true);
  ZitherServerUi launcher;
  // The server's channel ending ends the program, with status 0.
  auto shell = std::make_unique<suiBridge::ServerUiBridgeMac>(server.release(), &launcher,
                                                              [] { os::AppLoop::stop(0); });
  const int rc = loop.run();
  os::SignalHandler::inst().setHandler(SIGINT, &onSignal, false);
  os::SignalHandler::inst().setHandler(SIGTERM, &onSignal, false);
  // Ending already: a further signal must not cut the clean-up short.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  shell.reset();
  link.reset();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // The catalogues that start-up names, before product initialisation.
  svr::registerCatalogue();
#ifdef QTM_TEST_BUILD
  useTestInstallDir();
#endif
  try {
    return serverUiMain(argc, argv);
  } catch (plat::Exception& e) {
    return startFailed(e.msg());
  }
}
