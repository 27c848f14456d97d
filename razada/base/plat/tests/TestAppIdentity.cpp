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
  std::filesystem::remove_all(os::socketDirPath().get(), ec);
}

}  // namespace plattest
