#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineWindow.h"
#include "ReadyPlugins.h"
#include "StartApp.h"
#include "SubWindows.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"
#include "os/AppLoop.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "qvutil/LayoutWatchOnLoop.h"
#include "qvutil/ProductInfo.h"
#include "qvutil/TestFeatures.h"
#include "vwr/VwrStrings.h"
#include "zitherWrapper/ZitherComms.h"
#include "zitherWrapper/ZitherWrapperImpl.h"
#include "zitherWrapper/multiWindow/MultiWindowManagerImpl.h"

namespace {

plat::LogSrc vlog("qtmconnect");

plat::StringParameter gTestPage("_TestPage",
                                "Test builds: open this page instead of the main window, "
                                "with its options after commas (controls,theme=dark,lang=fr)",
                                "", true);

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
  const std::string preferencesPath = host::ReadyPlugins::profilePreferencesPath();
  host::ReadyPlugins plugins(mainWindow.pluginRegistry(), GTK_WINDOW(mainWindow.widget()),
                             preferencesPath);
  // Every process that shows the interface keeps its windows' books; only a
  // connection process opens sub-windows.
  host::SubWindows subWindows(preferencesPath);
  ztw::MultiWindowManagerImpl windows(wrapper, subWindows);
  host::StartApp startApp([] { vlog.status("Application started"); });
  // The test link listens only in a process whose test-features gate is open.
  ztw::ZitherComms::start();
  std::vector<plat::String> args = entryArgs();
  mainWindow.run(args);
  // The interface shows the main window through the window manager once it
  // has started, centred and sized; a test page shows itself as it is.
  if (args.front() == plat::String("isAb"))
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
