#pragma once

#include <cstdint>
#include <memory>

#include "io/FdManager.h"
#include "plat/Exception.h"
#include "plat/String.h"

typedef struct _DNSServiceRef_t* DNSServiceRef;

namespace zeroconf {

// A DNS-SD failure: "CALL: ERRORNAME (CODE)".
class BonjourException : public plat::Exception {
 public:
  BonjourException(const char* call, int32_t code);
  ~BonjourException() override;
  int32_t code() const { return code_; }
  // Replaces the message, keeping the code and the type name.
  void setMessage(const char* text);

  // The DNS-SD constant's name for a code, "Unknown error" for the rest.
  static const char* errorName(int32_t code);

 private:
  int32_t code_;
};

// DNS-SD error codes that the callers look at.
constexpr int32_t kErrUnknown = -65537;
constexpr int32_t kErrServiceNotRunning = -65563;
constexpr int32_t kErrTimeout = -65568;

// Watches one service reference's socket on the thread's descriptor manager.
class BonjourHandler : private io::FdHandler {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void processFailed(BonjourHandler* handler, int32_t code) = 0;
  };

  explicit BonjourHandler(Callback* callback) : io::FdHandler(-1, false), callback_(callback) {}
  ~BonjourHandler() override;

  void attach(DNSServiceRef ref);
  void detach();
  DNSServiceRef ref() const { return hasRef_ ? ref_ : nullptr; }

 private:
  void fdReadable() override;
  void fdManagerGone() override { manager_ = nullptr; }

  DNSServiceRef ref_ = nullptr;
  bool hasRef_ = false;
  Callback* callback_;
  io::FdManager* manager_ = nullptr;
};

class ZeroconfBrowser;
class ZeroconfResolver;

class ZeroconfBrowserCallback {
 public:
  virtual void serviceFound(ZeroconfBrowser* browser, bool added, const char* name,
                            const char* type, const char* domain, uint32_t interfaceIndex,
                            int32_t protocol) = 0;
  virtual void browseFailed(ZeroconfBrowser* browser, const BonjourException& e) = 0;
  virtual ~ZeroconfBrowserCallback();
};

class ZeroconfResolverCallback {
 public:
  virtual void resolved(ZeroconfResolver* resolver, const char* host, uint16_t port) = 0;
  virtual void resolveFailed(ZeroconfResolver* resolver, const BonjourException& e) = 0;
  virtual ~ZeroconfResolverCallback();
};

// Destroying a browser stops the browse.
class ZeroconfBrowser {
 public:
  virtual ~ZeroconfBrowser();
};

// Destroying a resolver stops the resolve; it reports at most once.
class ZeroconfResolver {
 public:
  static constexpr int32_t kTimeoutMs = 6000;

  virtual ~ZeroconfResolver();
  // No callback follows.
  virtual void cancel() = 0;
  virtual void throwIfFailed() = 0;
};

// Results come from the calling thread's loop, never from inside creation.
// A null or empty domain browses the system's default domains.
std::unique_ptr<ZeroconfBrowser> createBrowser(ZeroconfBrowserCallback* callback, const char* type,
                                               const char* domain, uint32_t interfaceIndex,
                                               int32_t protocol);
std::unique_ptr<ZeroconfResolver> createResolver(ZeroconfResolverCallback* callback,
                                                 const char* name, const char* type,
                                                 const char* domain, uint32_t interfaceIndex,
                                                 int32_t protocol);
bool isBonjourSupported();

// The name of the system's DNS-SD service in messages.
constexpr const char* kServiceName = "Avahi";

}  // namespace zeroconf
