// qtmpamhelper: runs one interactive PAM login, or checks one password or
// account, for the process that started it, over the socket it inherited.
// Usage: qtmpamhelper FD [-mode=Itc|Upc|Uac]
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "intText/CoprocessItcPam.h"
#include "loc/Localize.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "qvutil/ProductInfo.h"
#include "sysauth/PamHelperCheck.h"

namespace {

plat::LogSrc vlog("main");

const char* const kModes[] = {"Itc", "Upc", "Uac", nullptr};
plat::EnumParameter gMode("mode", "", "Itc", kModes);

// The whole text a decimal descriptor number, else -1.
int descriptor(const char* text) {
  if (!text || !*text) return -1;
  errno = 0;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  return errno || *end || fd < 0 || fd > INT_MAX ? -1 : int(fd);
}

}  // namespace

int main(int argc, char** argv) {
  product::setVersionString("8.0.0 (r189)");
  product::setBuildVersion("8.0.0.189");
  bool logging = false;
  try {
    product::init(argc > 0 ? argv[0] : nullptr, "qtmpamhelper", nullptr, "*:stderr:0", false, true);
    const int fd = descriptor(argc > 1 ? argv[1] : nullptr);
    if (fd < 0) throw plat::Exception(LOC_TEXT("plat_this_program_not_directly"));
    os::setInheritable(fd, false);
    plat::Configuration::global()->parseCommandLine(argv + 2, qvutil::printUsageAndExit);
    plat::initLogging();
    logging = true;
    const plat::String mode = gMode.getValueStr();
    if (std::strcmp(mode.get(), "Itc") == 0) return intText::runPamHelperItc(fd);
    return sysauth::runPamHelper(fd, mode.get());
  } catch (const plat::Exception& e) {
    if (logging)
      vlog.error("%s", e.msg());
    else
      std::fprintf(stderr, "%s\n", e.msg());
    return 1;
  }
}
