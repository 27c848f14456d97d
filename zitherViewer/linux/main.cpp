#include <cstdio>

#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "product/Init.h"
#include "qvutil/ProductInfo.h"
#include "vwr/VwrStrings.h"

// The desktop application. Until the interface host lands it starts up, takes
// its command line and reports its version.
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
  } catch (plat::Exception& e) {
    std::fprintf(stderr, "qtmconnect: %s\n", e.msg());
    return 1;
  }
  std::printf("qtmconnect %s\n", QTM_VERSION);
  return 0;
}
