// qtmchat: the server side's chat window, started by qtmserverui with a
// socket on its descriptors 0 and 1.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "ChatApp.h"
#include "chat/ChatStrings.h"
#include "io/FdIo.h"
#include "loc/Localize.h"
#include "mui/gtk/MuiGtk.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "qvutil/ProductInfo.h"
#include "score/Mode.h"
#include "svr/SvrStrings.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/MsgBox.h"
#include "ui/gtk/SysColorsGtk.h"

namespace {

plat::LogSrc vlog("qtmchat");

constexpr const char* kVersion = "8.0.0 (r189)";
constexpr const char* kBuildVersion = "8.0.0.189";

bool loggingRuns = false;

int chatMain(int argc, char** argv) {
  bool modeGiven = false;
  if (argc > 1 && score::isModeName(argv[1])) {
    score::currentMode = score::parseMode(argv[1]);
    modeGiven = true;
  }
  const plat::DString program("qtmchat-%s", score::modeName(score::currentMode));
  product::setVersionString(kVersion);
  product::setBuildVersion(kBuildVersion);
  product::init(argv[0], program.c_str(), "chat_app_name_r", nullptr, true, true);
  loggingRuns = true;
  if (!modeGiven) throw plat::Exception(LOC_TEXT("plat_this_program_not_directly"));
  if (argc > 2)
    plat::Configuration::global()->parseCommandLine(argv + 2, &qvutil::printUsageAndExit);

  if (!gtk_init_check(nullptr, nullptr)) throw plat::Exception("cannot open the display");
  ui::AppLoop loop;
  mui::installGtkFactories();
  ui::SysColorsGtk::install();
  auto app = std::make_unique<tolmarchat::ChatApp>(new io::FdIo(0, true));
  const int rc = loop.run();
  app.reset();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  chat::registerStrings();
  svr::registerCatalogue();
  try {
    return chatMain(argc, argv);
  } catch (plat::Exception& e) {
    if (loggingRuns)
      vlog.error("%s", e.msg());
    else
      ui::errorBox(e.msg());
    std::fprintf(stderr, "qtmchat: %s\n", e.msg());
    return 1;
  }
}
