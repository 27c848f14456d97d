/*
 * Keeps a list of VNC servers announced on the network and offers it to the address book as one
 * scope. setPaused() starts and stops the browse, serviceFound() adds and removes records, and
 * changeTimer_ tells the owner after a short delay. Records are keyed by an id made from the
 * service's address, so an announcement and its withdrawal meet at the same entry.
 */
#include "zeroconf/ZeroconfRecBrowser.h"

#include "loc/Localize.h"
#include "plat/LogSrc.h"
#include "plat/Utf8.h"
#include "zeroconf/Endpoint.h"
#include "zeroconf/ZeroconfStrings.h"

namespace zeroconf {

namespace {

RegisterStrings gRegister;
plat::LogSrc vlog("ZeroconfRecBrowser");

constexpr const char* kType = "_rfb._tcp";

}  // namespace

ZeroconfRecBrowserCallback::~ZeroconfRecBrowserCallback() = default;

ZeroconfRecBrowser::ZeroconfRecBrowser(ab::ServerRecView* view, ZeroconfRecBrowserCallback* owner,
                                       const char* domain)
    : ab::ServerRecBrowser(view),
      owner_(owner),
      domain_(domain ? domain : ""),
      changeTimer_(this),
      stopTimer_(this),
      factory_([](ZeroconfBrowserCallback* cb, const char* type, const char* d) {
        return createBrowser(cb, type, d, 0, -1);
      }) {}

// The browser calls back into this object, so it goes before the other members.
ZeroconfRecBrowser::~ZeroconfRecBrowser() { browser_.reset(); }

void ZeroconfRecBrowser::getScopes(ab::Scopes& out) {
  ab::Scope s;
  s.id = plat::String("mdns:");
  s.name = plat::String(LOC_TEXT("zeroconf_rb_filter"));
  s.icon = plat::String("bonjour");
  s.browser = this;
  out.push_back(std::move(s));
}

// The scope id is ignored, as there is only one scope. During a pause the last known records are
// still returned.
bool ZeroconfRecBrowser::getRecs(const char*, vwr::ServerRecs& out) {
  for (const auto& [id, rec] : records_) out.push_back(rec);
  return true;
}

void ZeroconfRecBrowser::setPaused(bool paused) {
  // A repeated call changes nothing, so pausing twice does not restart the stop timer.
  if (paused == paused_) return;
  paused_ = paused;
  if (paused) {
    // The browse runs on for 20 seconds. A resume within that time finds browser_ still set and
    // keeps the list without a new browse.
    stopTimer_.start(kStopMs);
    return;
  }
  stopTimer_.cancel();
  if (browser_) return;
  // Withdrawals went unseen while the browse was stopped, so the old records cannot be kept. A new
  // browse announces the present services again.
  records_.clear();
  dropped_ = false;
  try {
    browser_ = factory_(this, kType, domain_.empty() ? nullptr : domain_.c_str());
  } catch (const plat::Exception& e) {
    vlog.error("Unable to browse using Bonjour: %s", e.msg());
    browser_.reset();
  }
  // Sent even if the browse could not start, so the owner sees the emptied list.
  changeTimer_.start(kResumeNoticeMs);
}

void ZeroconfRecBrowser::serviceFound(ZeroconfBrowser*, bool added, const char* rawName,
                                      const char* rawType, const char* rawDomain, uint32_t,
                                      int32_t) {
  // The network's words: a result without a name, type or domain names no
  // service that could be reached, and its address would not read back.
  if (!rawName || !*rawName || !rawType || !*rawType || !rawDomain || !*rawDomain) return;
  // Read as UTF-8, as the record's address reads back: the name shown is
  // the one the address names.
  const plat::String nameText = plat::toValidUtf8(rawName), typeText = plat::toValidUtf8(rawType),
                     domainText = plat::toValidUtf8(rawDomain);
  const char* name = nameText.c_str();
  const char* type = typeText.c_str();
  const char* domain = domainText.c_str();
  vlog.debug("%c  %-50s %s %s", added ? '+' : '-', name, type, domain);
  const plat::String endpoint = makeEndpoint(name, type, domain);
  // The same name, type and domain give the same id, so a service announced again replaces its
  // record instead of adding another.
  const plat::Uuid id = ab::textUuid(endpoint.c_str());
  if (!added) {
    // At 1024 records a new service is left out, but one already listed is still updated. dropped_
    // limits the log to one line per browse.
    records_.erase(id);
  } else if (records_.size() >= kMaxRecords && !records_.count(id)) {
    if (!dropped_)
      vlog.error("More than %zu services announced: the newest are left out", kMaxRecords);
    dropped_ = true;
    return;
  } else {
    vwr::ServerRecPtr rec(new vwr::ServerRec);
    rec->uuid = id;
    rec->browsedUuid = id;
    rec->setField("Host", endpoint.c_str());
    rec->props[plat::String("BrowsedName")] = plat::String(name);
    rec->info.emplace_back(plat::String("zeroconf_rb_local_name"), plat::String(name));
    records_[id] = rec;
  }
  // The delay lets results that come close together share one notice.
  changeTimer_.start(kChangeNoticeMs);
}

void ZeroconfRecBrowser::browseFailed(ZeroconfBrowser*, const BonjourException& e) {
  // The exception belongs to the browser, so it is logged before reset() destroys both. The
  // records stay until the next browse starts.
  vlog.error("Service browsing failed: %s", e.msg());
  browser_.reset();
}

bool ZeroconfRecBrowser::timerExpired(plat::Timer* timer) {
  if (timer == &changeTimer_) {
    if (owner_) owner_->recordsChanged();
  } else if (timer == &stopTimer_) {
    // Only the browse ends here; the records stay for getRecs().
    browser_.reset();
  }
  return false;
}

}  // namespace zeroconf
