/*
 * Runs DNS-SD browses and resolves on the calling thread's event loop and hands the results to
 * callback objects. A browser or resolver starts its call in the constructor and gives the service
 * reference to a BonjourHandler, which watches the socket and processes replies when it turns
 * readable. The C library then calls a static reply function, whose context pointer leads back to
 * the object. Failures wait in pending_ for a zero-delay timer, so none is reported during
 * construction and no reference is freed while the library is still processing it.
 */
#include "zeroconf/Bonjour.h"

#include <arpa/inet.h>
#include <dns_sd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/LogSrc.h"
#include "plat/Timer.h"
#include "plat/Utf8.h"
#include "zeroconf/Endpoint.h"
#include "zeroconf/ZeroconfStrings.h"

namespace zeroconf {

namespace {

RegisterStrings gRegister;

plat::LogSrc browserLog("BonjourBrowser");
plat::LogSrc resolverLog("BonjourResolver");

// DNS-SD's own limits: a service instance label, and a whole name.
constexpr size_t kMaxServiceName = 63;
constexpr size_t kMaxDomainName = 1008;

// Avahi's header stops before the last codes, so the names are ours.
constexpr const char* kErrorNames[] = {
    "kDNSServiceErr_Unknown",
    "kDNSServiceErr_NoSuchName",
    "kDNSServiceErr_NoMemory",
    "kDNSServiceErr_BadParam",
    "kDNSServiceErr_BadReference",
    "kDNSServiceErr_BadState",
    "kDNSServiceErr_BadFlags",
    "kDNSServiceErr_Unsupported",
    "kDNSServiceErr_NotInitialized",
    nullptr,
    "kDNSServiceErr_AlreadyRegistered",
    "kDNSServiceErr_NameConflict",
    "kDNSServiceErr_Invalid",
    "kDNSServiceErr_Firewall",
    "kDNSServiceErr_Incompatible",
    "kDNSServiceErr_BadInterfaceIndex",
    "kDNSServiceErr_Refused",
    "kDNSServiceErr_NoSuchRecord",
    "kDNSServiceErr_NoAuth",
    "kDNSServiceErr_NoSuchKey",
    "kDNSServiceErr_NATTraversal",
    "kDNSServiceErr_DoubleNAT",
    "kDNSServiceErr_BadTime",
    "kDNSServiceErr_BadSig",
    "kDNSServiceErr_BadKey",
    "kDNSServiceErr_Transient",
    "kDNSServiceErr_ServiceNotRunning",
    "kDNSServiceErr_NATPortMappingUnsupported",
    "kDNSServiceErr_NATPortMappingDisabled",
    "kDNSServiceErr_NoRouter",
    "kDNSServiceErr_PollingMode",
    "kDNSServiceErr_Timeout",
};

// Avahi's compatibility library warns on stderr at every first use.
void quietCompat() { setenv("AVAHI_COMPAT_NOWARN", "1", 0); }

// A text from the network within a DNS limit, else null.
bool withinLimit(const char* text, size_t limit) {
  // The scan stops after limit + 1 bytes, so a huge text is not read to its end. With a limit of
  // 63, a 63-byte name passes, while a longer one counts as 64 and is refused.
  return text && strnlen(text, limit + 1) <= limit;
}

// Passes found and withdrawn services on as they arrive, straight from the reply. A failure takes
// the detour over reportTimer_ and ends the browse.
class BonjourBrowser : public ZeroconfBrowser,
                       private plat::Timer::Callback,
                       private BonjourHandler::Callback {
 public:
  BonjourBrowser(ZeroconfBrowserCallback* callback, const char* type, const char* domain,
                 uint32_t interfaceIndex)
      : callback_(callback), handler_(this), reportTimer_(this) {
    // Has to come before the first DNS-SD call to have an effect. A value already in the
    // environment is kept.
    quietCompat();
    DNSServiceRef ref = nullptr;
    DNSServiceErrorType err =
        DNSServiceBrowse(&ref, 0, interfaceIndex, type, domain && *domain ? domain : nullptr,
                         &BonjourBrowser::reply, this);
    if (err != kDNSServiceErr_NoError) {
      // The owner does not hold the new browser yet, so the failure is stored and reported from
      // the loop.
      pending_ = std::make_unique<BonjourException>("DNSServiceBrowse", err);
      reportTimer_.start(0);
    } else {
      handler_.attach(ref);
    }
  }
  ~BonjourBrowser() override = default;

 private:
  static void DNSSD_API reply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                              DNSServiceErrorType err, const char* name, const char* type,
                              const char* domain, void* context) {
    static_cast<BonjourBrowser*>(context)->onReply(ref, flags, interfaceIndex, err, name, type,
                                                   domain);
  }

  void onReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
               DNSServiceErrorType err, const char* name, const char* type, const char* domain) {
    // ref() is null before attach and after detach, so a reply at such a time is refused too.
    if (ref != handler_.ref()) {
      browserLog.error("refOK failed: a reply for another service reference");
      return;
    }
    if (err != kDNSServiceErr_NoError) {
      fail("DNSServiceBrowseReply", err);
      return;
    }
    // withinLimit also refuses null, which the std::string built from the type below could not
    // take.
    if (!withinLimit(name, kMaxServiceName) || !withinLimit(type, kMaxDomainName) ||
        !withinLimit(domain, kMaxDomainName)) {
      browserLog.debug("Browsing discarded an overlong name");
      return;
    }
    // Drops the last dot and what follows it: "_rfb._tcp." becomes "_rfb._tcp". The connector's
    // test for a "_tcp" ending relies on this form.
    std::string cut(type);
    const size_t dot = cut.rfind('.');
    if (dot != std::string::npos) cut.resize(dot);
    if (!plat::isValidUtf8(name)) {
      browserLog.debug("Browsing discarded bad UTF-8: %s", plat::toValidUtf8(name).c_str());
      return;
    }
    // The Add flag tells a new service from a withdrawn one. This call runs inside
    // DNSServiceProcessResult, so the receiver must not destroy the browser here; browseFailed is
    // the place for that.
    callback_->serviceFound(this, (flags & kDNSServiceFlagsAdd) != 0, name, cut.c_str(), domain,
                            interfaceIndex, -1);
  }

  // Reported from the loop: the reference is not released inside its own
  // result processing, and the owner may destroy this browser.
  void fail(const char* call, int32_t code) {
    // The first failure is kept. Later ones neither replace it nor start the timer again.
    if (pending_) return;
    pending_ = std::make_unique<BonjourException>(call, code);
    reportTimer_.start(0);
  }

  void processFailed(BonjourHandler*, int32_t code) override {
    fail("DNSServiceProcessResult", code);
  }

  bool timerExpired(plat::Timer*) override {
    // Detaching first stops the watch on the failed reference. browseFailed may destroy this
    // browser, so no member may be touched after it.
    handler_.detach();
    if (pending_) callback_->browseFailed(this, *pending_);
    return false;
  }

  ZeroconfBrowserCallback* callback_;
  BonjourHandler handler_;
  std::unique_ptr<BonjourException> pending_;
  plat::Timer reportTimer_;
};

// One resolve, ended by whichever comes first: a reply, a socket error, the timeout or cancel().
// The replied_ flag and the cleared callback_ keep later events from reporting again.
class BonjourResolver : public ZeroconfResolver,
                        private plat::Timer::Callback,
                        private BonjourHandler::Callback {
 public:
  BonjourResolver(ZeroconfResolverCallback* callback, const char* name, const char* type,
                  const char* domain, uint32_t interfaceIndex)
      : callback_(callback), handler_(this), reportTimer_(this), timeoutTimer_(this) {
    quietCompat();
    DNSServiceRef ref = nullptr;
    DNSServiceErrorType err = DNSServiceResolve(&ref, 0, interfaceIndex, name, type, domain,
                                                &BonjourResolver::reply, this);
    if (err != kDNSServiceErr_NoError) {
      pending_ = std::make_unique<BonjourException>("DNSServiceResolve", err);
      // Avahi's library answers a missing avahi-daemon (or system bus) with
      // kDNSServiceErr_Unknown from the call itself.
      noDaemon_ = err == kErrUnknown;
      reportTimer_.start(0);
    } else {
      handler_.attach(ref);
      // DNS-SD may stay silent for a service that has gone, so after 6000 ms timerExpired turns
      // the silence into kErrTimeout.
      timeoutTimer_.start(kTimeoutMs);
    }
  }
  ~BonjourResolver() override = default;

  void cancel() override {
    // With no callback, report() returns without a call. A failure already stored stays readable
    // through throwIfFailed().
    callback_ = nullptr;
    reportTimer_.cancel();
    timeoutTimer_.cancel();
    handler_.detach();
  }

  void throwIfFailed() override {
    // Throws a copy, as pending_ stays with the resolver. An error from the DNSServiceResolve call
    // itself shows here right after construction, before the loop reports it.
    if (pending_) throw BonjourException(*pending_);
  }

 private:
  static void DNSSD_API reply(DNSServiceRef ref, DNSServiceFlags, uint32_t, DNSServiceErrorType err,
                              const char*, const char* host, uint16_t port, uint16_t,
                              const unsigned char*, void* context) {
    static_cast<BonjourResolver*>(context)->onReply(ref, err, host, port);
  }

  void onReply(DNSServiceRef ref, DNSServiceErrorType err, const char* host, uint16_t port) {
    if (ref != handler_.ref()) {
      resolverLog.error("refOK failed: a reply for another service reference");
      return;
    }
    // The resolve is over at the first reply.
    if (replied_) return;
    replied_ = true;
    if (err != kDNSServiceErr_NoError) {
      pending_ = std::make_unique<BonjourException>("DNSServiceResolveReply", err);
    } else if (!withinLimit(host, kMaxDomainName) || !*host) {
      // A null, overlong or empty host counts as an unknown error. noDaemon_ is false on this
      // path, so the message does not blame the daemon.
      pending_ = std::make_unique<BonjourException>("DNSServiceResolveReply", kErrUnknown);
    } else {
      // endsWithDot throws on a malformed escape. The exception has to stop here, since the caller
      // is the C library.
      try {
        host_ = host;
        // The closing dot makes the name absolute, so the later lookup tries no search domains:
        // "pc.local" becomes "pc.local.".
        if (!endsWithDot(host)) host_ += '.';
        // The port arrives in network byte order. On a little-endian machine 5900 (0x170C) reads
        // as 3095 (0x0C17) until it is swapped.
        port_ = ntohs(port);
        resolverLog.debug("Resolved %s:%d", host_.c_str(), port_);
      } catch (const plat::Exception&) {
        pending_ = std::make_unique<BonjourException>("DNSServiceResolveReply", kErrUnknown);
      }
    }
    over();
  }

  // The reference is released from the report, not inside its own result
  // processing.
  void over() {
    // A timeout firing after this point would replace the stored result with kErrTimeout.
    timeoutTimer_.cancel();
    reportTimer_.start(0);
  }

  void processFailed(BonjourHandler*, int32_t code) override {
    // A socket error after the reply must not overwrite the result that waits for the report
    // timer.
    if (replied_) return;
    replied_ = true;
    pending_ = std::make_unique<BonjourException>("DNSServiceProcessResult", code);
    over();
  }

  bool timerExpired(plat::Timer* timer) override {
    // Both timers end here. The timeout first stores its error and cancels the pending report, so
    // that report() runs once for it.
    if (timer == &timeoutTimer_) {
      reportTimer_.cancel();
      handler_.detach();
      pending_ = std::make_unique<BonjourException>("DnsServiceResolve", kErrTimeout);
    }
    report();
    return false;
  }

  void report() {
    handler_.detach();
    ZeroconfResolverCallback* callback = callback_;
    if (!callback) return;
    // Cleared before the call, which keeps the report to one even if another event follows.
    callback_ = nullptr;
    if (!pending_) {
      // The receiver may destroy this resolver during the call, as ZeroconfAddrConnector does, so
      // the host is passed from a local copy and no member is used afterwards.
      const std::string host = host_;
      callback->resolved(this, host.c_str(), port_);
      return;
    }
    // Logged before the text is replaced below, so the log keeps the DNS-SD call and code.
    resolverLog.debug("[%s] %s", pending_->type(), pending_->msg());
    // A timeout and a missing daemon get a localised text; other failures keep the "CALL: NAME
    // (CODE)" form. code() stays the same in every case.
    if (pending_->code() == kErrTimeout) {
      pending_->setMessage(LOC_TEXT("zeroconf_error_connectiontimeout"));
    } else if (pending_->code() == kErrServiceNotRunning || noDaemon_) {
      loc::FmtArgs args(kServiceName);
      plat::String text;
      pending_->setMessage(
          loc::formatArgs(text, LOC_RAW("zeroconf_error_nodaemon"), args.head()).c_str());
    }
    // The exception belongs to this resolver, so a receiver must finish with it before destroying
    // the resolver.
    callback->resolveFailed(this, *pending_);
  }

  ZeroconfResolverCallback* callback_;
  BonjourHandler handler_;
  std::string host_;
  uint16_t port_ = 0;
  // Set only from the result of the DNSServiceResolve call. The same code in a reply does not mean
  // a missing daemon.
  bool noDaemon_ = false;
  bool replied_ = false;
  std::unique_ptr<BonjourException> pending_;
  plat::Timer reportTimer_;
  plat::Timer timeoutTimer_;
};

}  // namespace

BonjourException::BonjourException(const char* call, int32_t code) : code_(code) {
  clear();
  // For example "DNSServiceBrowse: kDNSServiceErr_ServiceNotRunning (-65563)".
  appendf("%s: %s (%d)", call, errorName(code), code);
  setType("BonjourException");
}

BonjourException::~BonjourException() = default;

void BonjourException::setMessage(const char* text) {
  clear();
  append(text);
  setType("BonjourException");
}

const char* BonjourException::errorName(int32_t code) {
  if (code == 0) return "kDNSServiceErr_NoError";
  // Codes count down from kErrUnknown, so the distance is the table index: -65563 gives 26,
  // kDNSServiceErr_ServiceNotRunning. The 64-bit subtraction keeps a large positive code from
  // overflowing. The null at index 9 is a gap in the numbering and reads as "Unknown error".
  const int64_t i = static_cast<int64_t>(kErrUnknown) - code;
  constexpr int64_t n = sizeof kErrorNames / sizeof kErrorNames[0];
  if (i < 0 || i >= n || !kErrorNames[i]) return "Unknown error";
  return kErrorNames[i];
}

BonjourHandler::Callback::~Callback() = default;

BonjourHandler::~BonjourHandler() { detach(); }

// Takes ownership of the reference and frees an earlier one first. Without a manager or a valid
// descriptor nothing is watched and no reply arrives, but the reference is still held and freed by
// detach().
void BonjourHandler::attach(DNSServiceRef ref) {
  detach();
  ref_ = ref;
  hasRef_ = true;
  fd_ = DNSServiceRefSockFD(ref);
  manager_ = io::FdManager::current();
  if (manager_ && fd_ >= 0) {
    manager_->setRegistered(this, true);
    manager_->setInterest(this, true, false);
  }
}

void BonjourHandler::detach() {
  if (manager_) {
    // The watch ends before the reference is freed, because DNSServiceRefDeallocate closes the
    // socket and its number could then be reused. Calling detach() again does nothing.
    if (manager_->isRegistered(this)) {
      manager_->setInterest(this, false, false);
      manager_->setRegistered(this, false);
    }
    manager_ = nullptr;
  }
  if (hasRef_) DNSServiceRefDeallocate(ref_);
  hasRef_ = false;
  ref_ = nullptr;
  fd_ = -1;
}

void BonjourHandler::fdReadable() {
  if (!hasRef_) return;
  // Blocks if no data is waiting, so it is called only when the socket is readable. The reply
  // functions run inside this call, before it returns.
  const DNSServiceErrorType err = DNSServiceProcessResult(ref_);
  if (err != kDNSServiceErr_NoError) callback_->processFailed(this, err);
}

ZeroconfBrowserCallback::~ZeroconfBrowserCallback() = default;
ZeroconfResolverCallback::~ZeroconfResolverCallback() = default;
ZeroconfBrowser::~ZeroconfBrowser() = default;
ZeroconfResolver::~ZeroconfResolver() = default;

// Returns a browser even if the browse could not start; that failure comes later through
// browseFailed. The protocol argument has no effect here.
std::unique_ptr<ZeroconfBrowser> createBrowser(ZeroconfBrowserCallback* callback, const char* type,
                                               const char* domain, uint32_t interfaceIndex,
                                               int32_t) {
  return std::make_unique<BonjourBrowser>(callback, type, domain, interfaceIndex);
}

// Like createBrowser, returns an object even on failure. The caller learns of it from
// resolveFailed or, at once, from throwIfFailed().
std::unique_ptr<ZeroconfResolver> createResolver(ZeroconfResolverCallback* callback,
                                                 const char* name, const char* type,
                                                 const char* domain, uint32_t interfaceIndex,
                                                 int32_t) {
  return std::make_unique<BonjourResolver>(callback, name, type, domain, interfaceIndex);
}

bool isBonjourSupported() { return true; }

}  // namespace zeroconf
