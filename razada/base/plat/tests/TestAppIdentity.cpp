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

TestAppIdentity::~TestAppIdentity() { removeSocketFolder(); }

void removeSocketFolder() {
  std::error_code ec;
  const std::filesystem::path dir = os::socketDirPath().get();
  std::filesystem::remove_all(dir, ec);
  if (dir.parent_path().filename() == std::string(".") + os::getAppPathComp(true))
    std::filesystem::remove(dir.parent_path(), ec);
}

}  // namespace plattest
