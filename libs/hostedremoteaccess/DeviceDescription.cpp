#include "hostedremoteaccess/DeviceDescription.h"

#include <cstring>

#include "os/Accounts.h"
#include "os/AppInfo.h"
#include "os/HostInfo.h"
#include "plat/DString.h"
#include "plat/StrUtil.h"
#include "product/Init.h"

namespace hostedremoteaccess {

namespace {

bool isSet(const plat::String& s) { return s && s.get()[0]; }

plat::String orEmpty(const plat::String& s) { return plat::String(s.c_str()); }

// "alex, Office Mac" for a computer name of its own, "alex@office-mac" when
// only the local host name tells the machine apart.
plat::String displayName(const DeviceFacts& f) {
  const bool useComputer =
      isSet(f.computerName) &&
      (!f.localHostName || std::strcmp(f.computerName.get(), f.localHostName.get()) != 0);
  const char* host = useComputer ? f.computerName.get() : f.localHostName.c_str();
  // No name of the machine at all: nothing to show, not a bare "alex@".
  if (!host[0]) return plat::String("");
  plat::DString name;
  if (isSet(f.userName)) name.appendf("%s%s", f.userName.get(), useComputer ? ", " : "@");
  name.append(host);
  return name.take();
}

// "8.0.0 (r189)" gives "8.0.0".
plat::String versionNumber(const char* version) {
  plat::String copy(version ? version : "");
  char* cursor = copy.buf();
  char found = 0;
  const char* first = plat::strTokenAny(cursor, " d", &found, false);
  return plat::String(first ? first : "");
}

}  // namespace

DeviceFacts DeviceFacts::fromSystem() {
  DeviceFacts f;
  f.computerName = os::getComputerName();
  f.localHostName = os::getLocalHostName();
  f.userName = os::getUserName(false);
  f.hostName = os::getHostName();
  f.modelDescription = os::getModelDescription();
  f.hardwareModel = os::getHardwareModel();
  f.osVersion = os::getOsVersionText();
  f.appName = plat::String(os::getAppName(true));
  f.productVersion = plat::String(product::versionString());
  return f;
}

DeviceDescription::DeviceDescription() : DeviceDescription(DeviceFacts::fromSystem()) {}

DeviceDescription::DeviceDescription(const DeviceFacts& f)
    : name(displayName(f)),
      machineName(orEmpty(f.hostName)),
      deviceName(orEmpty(f.modelDescription)),
      deviceForm(orEmpty(f.hardwareModel)),
      osName(orEmpty(f.osVersion)),
      appName(plat::strFormat("%s/%s", f.appName.c_str(),
                              versionNumber(f.productVersion.get()).get())) {}

}  // namespace hostedremoteaccess
