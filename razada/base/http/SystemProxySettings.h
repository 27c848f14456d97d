#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "io/ProxyFetcher.h"
#include "plat/Timer.h"

typedef struct _GSettingsBackend GSettingsBackend;

namespace http {

// A copy of the system's proxy settings, as the desktop (GSettings
// "org.gnome.system.proxy") or else the environment variables give them.
struct SystemProxyValues {
  struct Proxy {
    std::optional<bool> enabled;  // unset: on
    std::optional<int> port;
    std::optional<std::string> host;  // may carry a scheme and "user:password@"
  };
  bool pacEnabled = false;
  std::optional<std::string> pacUrl;
  bool excludeSimpleHostnames = false;
  std::vector<std::string> exceptions;
  Proxy http, https, socks;

  // The desktop's settings when its mode is "manual" or "auto"; otherwise
  // http_proxy, https_proxy, all_proxy (SOCKS only, and only when neither of
  // the others is set) and no_proxy, lower-case names first. The backend is
  // GSettings' default when null.
  static SystemProxyValues read(GSettingsBackend* backend = nullptr);
  static SystemProxyValues fromEnvironment();

  // The backend lookups read; GSettings' default when null (tests set one).
  static GSettingsBackend* backend;
};

// Proxy credentials the desktop keeps for a proxy host (the Secret Service).
class ProxyCredentialStore {
 public:
  enum class Kind { Http, Https, Socks };
  virtual ~ProxyCredentialStore();
  // False when none are kept; port 0 means any port.
  virtual bool find(const char* host, Kind kind, int port, std::string& user,
                    plat::SecureString& password) = 0;

  // The process's store, null when none is installed.
  static ProxyCredentialStore* installed;
};

// The proxy for one destination from the system's proxy settings: a fixed
// answer from the static settings, or a PacFetcher when auto-configuration
// is on. Nothing is cached; every lookup reads the settings again.
class SystemProxySettings {
 public:
  enum class Kind { Http, Https, Socks, Bypass };
  struct Setting {
    std::string server;
    std::string user;  // empty: none
    plat::SecureString password;
  };

  SystemProxySettings(const char* host, int port) : host_(host ? host : ""), port_(port) {}

  // Never null; owned by the caller.
  static io::ProxyFetcher* createFetcher(const char* host, int port, bool useKeychain,
                                         const io::ProxyCredentials& credentials,
                                         const SystemProxyValues& values);
  static io::ProxyFetcher* createFetcher(const char* host, int port, bool useKeychain,
                                         const io::ProxyCredentials& credentials);

  void set(Kind kind, Setting setting) { settings_[kind] = std::move(setting); }
  // Null: no proxy applies (the caller connects directly).
  io::ProxyFetcher* staticFetcher(const io::ProxyCredentials& credentials);
  bool isBypassed();

 private:
  bool readProxy(Kind kind, const char* scheme1, const char* scheme2, std::string& server,
                 io::ProxyCredentials& creds, const io::ProxyCredentials& callerCreds);

  std::string host_;
  int port_;
  std::map<Kind, Setting> settings_;
};

// Runs the auto-configuration script for one destination and answers with
// its first usable proxy, or "direct://" on every failure. The script is
// downloaded code: it is fetched and run by a freshly started helper program
// (qtmpachelper, beside this program) that holds nothing of this process but
// its socket and runs the script under a seccomp filter; its dnsResolve
// calls come back here to the resolver thread. The helper is killed at the
// time limit.
class PacFetcher : public io::ProxyFetcher,
                   private io::ProxyFetcherCallback,
                   private plat::Timer::Callback,
                   private io::FdHandler,
                   private io::IpResolver::Callback {
 public:
  static constexpr int32_t kTimeLimitMs = 60000;
  // dnsResolve calls answered for one script; later ones find nothing.
  static constexpr int kMaxResolves = 256;
  static constexpr const char* kHelperName = "qtmpachelper";

  PacFetcher(const char* host, int port, io::ProxyCredentials credentials, const char* pacUrl);
  ~PacFetcher() override;

  void fetch(io::ProxyFetcherCallback* callback) override;
  // Tests shorten it.
  void setTimeLimitMs(int32_t ms) { timeLimitMs_ = ms; }
  const std::string& pacUrl() const { return pacUrl_; }
  // The running helper, -1 when none (for tests).
  pid_t helperPid() const { return child_; }
  // The helper program: beside this program's own executable, else (test
  // builds) where the build put it. Empty when there is none.
  static std::string helperPath();

 private:
  void startPac();
  void cancel();
  void fail(const char* message);
  void answered(const std::string& answer);
  // False when it failed the lookup (and this may be gone).
  bool send(const std::string& bytes);
  bool timerExpired(plat::Timer* timer) override;
  void fdReadable() override;
  void proxyFetched(io::ProxyFetcher* fetcher, const char* proxyUrl,
                    const io::ProxyCredentials& credentials) override;
  void fetchFailed(io::ProxyFetcher* fetcher, const plat::Exception& e) override;
  void resolved(io::IpResolver* resolver, const std::vector<io::IpInfo>& addresses) override;
  void resolveFailed(io::IpResolver* resolver, const plat::Exception& e) override;
  void resolverDestroyed(io::IpResolver* resolver) override;

  std::string host_;
  int port_;
  io::ProxyCredentials credentials_;
  std::string pacUrl_;
  bool running_ = false;
  pid_t child_ = -1;
  std::string input_;
  io::IpResolver* resolver_ = nullptr;
  int resolves_ = 0;
  std::unique_ptr<io::ProxyFetcher> inner_;
  io::ProxyFetcherCallback* callback_ = nullptr;
  plat::Timer timeLimit_{this};
  plat::Timer startTimer_{this};
  int32_t timeLimitMs_ = kTimeLimitMs;
};

}  // namespace http
