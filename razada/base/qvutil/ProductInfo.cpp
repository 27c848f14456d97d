#include "qvutil/ProductInfo.h"

#include <cstdio>
#include <cstdlib>

#include "plat/Configuration.h"
#include "plat/LogSrc.h"

#if __has_include("XmlConfig/XmlConfig.h")
#include "XmlConfig/XmlConfig.h"
#define QVUTIL_HAVE_XML_CONFIG 1
#endif

namespace qvutil {

ProductInfo& productInfo() {
  static ProductInfo* info = new ProductInfo;  // read until exit
  return *info;
}

void printProductInfo() {
  std::printf("%s\n\n", productInfo().aboutText.c_str());
  std::fflush(stdout);
}

void printConfigXml(plat::Configuration* config) {
  plat::Configuration& c = config ? *config : *plat::Configuration::global();
#ifdef QVUTIL_HAVE_XML_CONFIG
  plat::String text = plat::XmlConfig::toXml(c, false, false, nullptr);
  std::fputs(text.c_str(), stdout);
#else
  (void)c;
  std::fputs("Error: this program was built without the XML configuration document\n", stderr);
#endif
  std::fflush(stdout);
}

void printUsageAndExit(int mode, plat::Configuration* config) {
  plat::Configuration& c = config ? *config : *plat::Configuration::global();
  if (mode == plat::Configuration::kHelpXml) {
    printConfigXml(&c);
  } else {
    printProductInfo();
    c.printUsage(mode == plat::Configuration::kHelpAll, true);
  }
  plat::flushIpcLog();
  std::fflush(stdout);
  // Help was asked for and given: that is success.
  std::exit(0);
}

}  // namespace qvutil
