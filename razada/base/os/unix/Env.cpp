#include "os/Env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "plat/Exception.h"

namespace os {

void setEnv(const char* name, const char* value) {
  if (::setenv(name, value ? value : "", 1) != 0)
    throw plat::SystemExceptionFmt("setenv(%s)", errno, name);
}

void unsetEnv(const char* name) {
  if (::unsetenv(name) != 0) throw plat::SystemExceptionFmt("unsetenv(%s)", errno, name);
}

void clearEnv() { ::clearenv(); }

bool haveSessionBus() {
  const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

EnvVarHider::EnvVarHider(const char* name) : name_(name) {
  value_ = ::getenv(name);
  if (value_) {
    saved_ = value_[0];
    value_[0] = 0;
  }
}

EnvVarHider::~EnvVarHider() {
  if (value_ && ::getenv(name_) == value_) value_[0] = saved_;
}

}  // namespace os
