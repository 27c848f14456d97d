#pragma once

#include "plat/String.h"

namespace plat {
class Configuration;
}

namespace qvutil {

// The product information texts that product initialisation fills; empty
// from program start until then.
struct ProductInfo {
  plat::String versionString;
  plat::String buildVersion;
  plat::String versionLine;
  plat::String infoMarkup;
  plat::String osLine;
  plat::String aboutText;
};
ProductInfo& productInfo();

// The about text and an empty line on standard output.
void printProductInfo();
// The configuration (the global one when null) as an XML document on
// standard output.
void printConfigXml(plat::Configuration* config);
// The help callback of the programs: mode 2 prints the XML document, the
// others the product information and the usage (1: with the log sources and
// destinations). Exits with status 1.
[[noreturn]] void printUsageAndExit(int mode, plat::Configuration* config);

}  // namespace qvutil
