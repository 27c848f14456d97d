#include "TestAppIdentity.h"

#include <unistd.h>

#include <filesystem>

#include "os/AppInfo.h"
#include "os/SocketUtil.h"

namespace plattest {

TestAppIdentity::TestAppIdentity(const char* prefix)
    : pathComp_(std::string(prefix) + std::to_string(getpid())) {
  os::setAppInfo(prefix, "Tessaly", pathComp_.c_str(), nullptr, nullptr);
}

TestAppIdentity::~TestAppIdentity() {
  std::error_code ec;
  const std::filesystem::path dir = os::socketDirPath().get();
  std::filesystem::remove_all(dir, ec);
  // In the home, the identity's own folder there goes too.
  if (dir.parent_path().filename() == "." + pathComp_)
    std::filesystem::remove(dir.parent_path(), ec);
}

}  // namespace plattest
