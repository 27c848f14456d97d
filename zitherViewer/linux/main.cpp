#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "EngineWindow.h"
#include "ReadyPlugins.h"
#include "StartApp.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"
#include "os/AppLoop.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "qvutil/LayoutWatchOnLoop.h"
#include "qvutil/ProductInfo.h"
#include "vwr/VwrStrings.h"
#include "zitherWrapper/ZitherComms.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

plat::LogSrc vlog("qtmconnect");

// The main window's owner: closing it ends the run until the window plug-in
// takes the close button over.
class MainWindowOwner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override { os::AppLoop::stop(0); }
};

int runInterface() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qtmconnect: cannot open the display\n");
    return 1;
  }
  os::AppLoop loop;
  // Keyboard layout changes reach the interface from the same loop.
  std::unique_ptr<qvutil::LayoutWatchOnLoop> layoutWatch;
  try {
    layoutWatch = std::make_unique<qvutil::LayoutWatchOnLoop>();
  } catch (plat::Exception& e) {
    vlog.error("Keyboard layout changes are not followed: %s", e.msg());
  }
  MainWindowOwner owner;
  host::EngineWindow mainWindow(owner, 0, 1024, 700);
  ztw::ZitherWrapperImpl wrapper(&mainWindow.messenger(), &mainWindow.textureRegistry());
  host::ReadyPlugins plugins(mainWindow.pluginRegistry(), GTK_WINDOW(mainWindow.widget()),
                             host::ReadyPlugins::profilePreferencesPath());
  host::StartApp startApp([] { vlog.status("Application started"); });
  // The test link listens only in a process whose test-features gate is open.
  ztw::ZitherComms::start();
  mainWindow.run({plat::String("isAb")});
  // The interface shows the window through the window manager once it has
  // started, centred and sized.
  orrin::hiddenWindowAtLaunch(GTK_WINDOW(mainWindow.widget()));
  int rc = loop.run();
  ztw::ZitherComms::finish();
  wrapper.removeWindow(0);
  mainWindow.shutdown();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // The display name given to product::init below is one of the viewer's texts.
  vwr::registerMessages();
  try {
    product::setVersionString(QTM_VERSION);
    product::setBuildVersion(QTM_VERSION);
    product::init(argc > 0 ? argv[0] : nullptr, "qtmconnect", "vwr_viewer_app_name_r", "*:file:30",
                  false, false);
    product::initSyslog();
    plat::Configuration::global()->parseCommandLine(argc > 0 ? argv + 1 : argv,
                                                    qvutil::printUsageAndExit);
    return runInterface();
  } catch (plat::Exception& e) {
    std::fprintf(stderr, "qtmconnect: %s\n", e.msg());
    return 1;
  }
}
