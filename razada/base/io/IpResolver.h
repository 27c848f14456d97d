#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "plat/Exception.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace io {

// Asynchronous name resolution for connectors. Resolvers are owned by the
// process-wide manager; users keep the pointer only to cancel.
class IpResolver {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // Never empty.
    virtual void resolved(IpResolver* resolver, const std::vector<IpInfo>& addresses) = 0;
    virtual void resolveFailed(IpResolver* resolver, const plat::Exception& e) = 0;
    // The resolver is going away with a request of this callback open.
    virtual void resolverDestroyed(IpResolver* resolver) = 0;
  };

  // A failure that is not a getaddrinfo error.
  class IpResolveException : public plat::Exception {
   public:
    explicit IpResolveException(const char* text);
    ~IpResolveException() override;
  };

  // family: 0 (any), AF_INET or AF_INET6.
  virtual void resolve(Callback* callback, const char* host, int port, int family) = 0;
  // Drops every open request of the callback; their answers are discarded.
  virtual void cancel(Callback* callback) = 0;
  // Requests sent to the resolver thread and not yet answered.
  virtual int pendingCount() = 0;
  virtual ~IpResolver();

  // The resolver for a new request, from the calling thread's pool.
  static IpResolver* inst();
  // getaddrinfo on the calling thread; throws GetAddrInfoException.
  static void resolveBlocking(std::vector<IpInfo>& addresses, const char* host, int port, int family);

  struct AddressList {
    plat::String name;
    std::vector<IpInfo> addresses;
  };
  // The computer's own addresses (up, not loopback, no IPv6 link-local),
  // named "localhost".
  static AddressList localAddresses(int family);
};

// A small pool of resolvers (at most three); extra ones go 60 s after the
// last request, the first stays.
class IpResolverMgr : private plat::Timer::Callback, private FdHandler {
 public:
  using Factory = std::function<std::unique_ptr<IpResolver>()>;
  static constexpr int kMaxResolvers = 3;
  static constexpr int32_t kIdleMs = 60000;

  explicit IpResolverMgr(Factory factory);
  ~IpResolverMgr() override;

  IpResolver* current();
  size_t count() const { return resolvers_.size(); }
  // Drops the process-wide manager (its threads end); the next inst() makes
  // a new one. For tests that change loops.
  static void resetInstance();

 private:
  friend class IpResolver;
  static IpResolverMgr*& instance();

  bool timerExpired(plat::Timer* timer) override;
  void fdReadable() override {}
  void fdManagerGone() override;
  void reapIdle();

  Factory factory_;
  std::vector<std::shared_ptr<IpResolver>> resolvers_;
  plat::Timer idleTimer_;
  FdManager* fdMgr_;
};

}  // namespace io
