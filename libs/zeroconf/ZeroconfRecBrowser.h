#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ab/ServerRecBrowser.h"
#include "plat/Timer.h"
#include "zeroconf/Bonjour.h"

namespace zeroconf {

class ZeroconfRecBrowserCallback {
 public:
  virtual void recordsChanged() = 0;
  virtual ~ZeroconfRecBrowserCallback();
};

// The address book's "Local network" scope: the servers that announce
// "_rfb._tcp", browsed while the main window is in use.
class ZeroconfRecBrowser : public ab::ServerRecBrowser,
                           private ZeroconfBrowserCallback,
                           private plat::Timer::Callback {
 public:
  static constexpr int32_t kResumeNoticeMs = 50;
  static constexpr int32_t kChangeNoticeMs = 5;
  static constexpr int32_t kStopMs = 20000;
  // A busy or hostile network cannot grow the list without end: services
  // beyond this many are left out until some are withdrawn.
  static constexpr size_t kMaxRecords = 1024;

  using BrowserFactory = std::function<std::unique_ptr<ZeroconfBrowser>(
      ZeroconfBrowserCallback*, const char* type, const char* domain)>;

  // domain: empty for the system's default browse domains.
  ZeroconfRecBrowser(ab::ServerRecView* view, ZeroconfRecBrowserCallback* owner,
                     const char* domain);
  ~ZeroconfRecBrowser() override;

  void getScopes(ab::Scopes& out) override;
  bool getRecs(const char* scopeId, vwr::ServerRecs& out) override;

  void setPaused(bool paused);
  void serviceFound(ZeroconfBrowser* browser, bool added, const char* name, const char* type,
                    const char* domain, uint32_t interfaceIndex, int32_t protocol) override;

  bool browsing() const { return browser_ != nullptr; }
  size_t size() const { return records_.size(); }
  // Tests browse without a daemon.
  void setBrowserFactory(BrowserFactory factory) { factory_ = std::move(factory); }

 private:
  void browseFailed(ZeroconfBrowser* browser, const BonjourException& e) override;
  bool timerExpired(plat::Timer* timer) override;

  ZeroconfRecBrowserCallback* owner_;
  std::string domain_;
  bool paused_ = true;
  bool dropped_ = false;
  std::unique_ptr<ZeroconfBrowser> browser_;
  plat::Timer changeTimer_, stopTimer_;
  std::map<plat::Uuid, vwr::ServerRecPtr> records_;
  BrowserFactory factory_;
};

}  // namespace zeroconf
