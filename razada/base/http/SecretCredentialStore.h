#pragma once

#include "http/SystemProxySettings.h"

namespace http {

// Proxy credentials the desktop keeps in the Secret Service (GNOME Keyring,
// KeePassXC, ...) as network passwords: server, protocol ("http", "https"
// or "socks"), port and user. Answers nothing when no service runs.
class SecretCredentialStore : public ProxyCredentialStore {
 public:
  bool find(const char* host, Kind kind, int port, std::string& user,
            plat::SecureString& password) override;

  // Keeps credentials there (tests, and whoever else keeps them).
  static bool store(const char* host, Kind kind, int port, const char* user, const char* password,
                    const char* collection);
};

}  // namespace http
