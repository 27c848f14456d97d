#pragma once

#include "plat/Configuration.h"

namespace svrtest {

// A server configuration holding the three security parameters, set at the
// preference priority over their defaults.
class ServerConfig {
 public:
  ServerConfig(const char* secTypes, const char* encryption, const char* auth) : config_("server") {
    config_.newStringParam("SecurityTypes", "", "<auto>");
    config_.newStringParam("Encryption", "", "PreferOn");
    config_.newStringParam("Authentication", "", "SystemAuth");
    config_.set("SecurityTypes", secTypes, 10);
    config_.set("Encryption", encryption, 10);
    config_.set("Authentication", auth, 10);
  }

  plat::Configuration& config() { return config_; }

 private:
  plat::Configuration config_;
};

}  // namespace svrtest
