#pragma once

#include <string>
#include <vector>

typedef struct _GSettingsBackend GSettingsBackend;

namespace httptest {

// The desktop's proxy settings ("org.gnome.system.proxy") in a keyfile
// backend in a scratch folder, read by the system proxy lookup while the
// object lives. Callers skip when available() is false (no schema).
class DesktopProxySettings {
 public:
  DesktopProxySettings();
  ~DesktopProxySettings();
  DesktopProxySettings(const DesktopProxySettings&) = delete;
  DesktopProxySettings& operator=(const DesktopProxySettings&) = delete;

  bool available() const { return backend_ != nullptr; }
  // "none", "manual" or "auto".
  void setMode(const char* mode);
  void setPacUrl(const std::string& url);
  // child: "http", "https" or "socks".
  void setProxy(const char* child, const std::string& host, int port);
  void setIgnoreHosts(const std::vector<std::string>& hosts);

 private:
  std::string dir_;
  GSettingsBackend* backend_ = nullptr;
};

// Sets or clears an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

}  // namespace httptest
