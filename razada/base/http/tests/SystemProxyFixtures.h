#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestDaemon.h"
#include "io/ProxyFetcher.h"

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
  std::optional<plattest::ScratchDir> dir_;
  GSettingsBackend* backend_ = nullptr;
};

using ScopedEnv = io::test::ScopedEnv;

// What a proxy fetcher answered: the URL and credentials, or
// "failed: <message>".
struct FetchAnswer : io::ProxyFetcherCallback {
  std::string url, user, password;
  int calls = 0;
  void proxyFetched(io::ProxyFetcher*, const char* proxyUrl,
                    const io::ProxyCredentials& c) override;
  void fetchFailed(io::ProxyFetcher*, const plat::Exception& e) override;
};
// Fetches from a fetcher that answers inside fetch, and deletes it.
FetchAnswer answerOf(io::ProxyFetcher* fetcher);

// An HTTP response carrying a proxy auto-configuration script.
std::string pacReply(const std::string& script, const char* status = "200 OK");
// A script whose FindProxyForURL answers the same for every destination.
std::string pacAnswering(const std::string& answer);

}  // namespace httptest
