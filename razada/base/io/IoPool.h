#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "io/Io.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace io {

// Keeps connections that users have finished with, per destination name,
// and makes users of a busy destination wait a bounded time for it.
class IoPool : private IoHandler, private plat::Timer::Callback {
 public:
  class Factory {
   public:
    virtual ~Factory();
    // A new connector for the destination, owned by the caller.
    virtual IoConnector* makeConnector(const char* name) = 0;
  };

  class PoolConnector : public IoConnectorBase, public IoConnected {
   public:
    PoolConnector(IoPool* pool, const char* name, uint32_t waitMs);
    ~PoolConnector() override;

    const char* name() const { return name_.c_str(); }
    uint32_t waitMs() const { return waitMs_; }
    int64_t newConnectionTime() const { return newConnectionTime_; }

   protected:
    void start() override;
    void cancel() override;
    bool timerExpired(plat::Timer* timer) override;
    void ioConnected(IoConnector* connector, Io* io) override;
    void ioConnectFailed(IoConnector* connector, const plat::Exception& reason) override;

   private:
    friend class IoPool;
    struct WaitCallback : plat::Timer::Callback {
      PoolConnector* owner;
      bool timerExpired(plat::Timer*) override;
    };
    void makeNew();
    // Leaves the pool's lists; the inner connector, if any, is the caller's.
    std::unique_ptr<IoConnector> detach();
    void hand(Io* io);
    void wake();

    IoPool* pool_;
    plat::String name_;
    uint32_t waitMs_;
    WaitCallback waitCallback_;
    plat::Timer waitTimer_;
    std::unique_ptr<IoConnector> inner_;
    int64_t newConnectionTime_ = -1;
  };

  IoPool(Factory* factory, int32_t maxIdle, int32_t idleTimeoutMs);
  ~IoPool() override;
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  // Owned by the caller.
  PoolConnector* getConnector(const char* name, uint32_t waitMs);
  // The user has finished with io and gives it back.
  void release(const char* name, Io* io);
  // io will not come back; the connection itself stays the caller's.
  void discard(Io* io, const char* reason);
  // Ends every idle connection; connections in use stay.
  void closeIdle();
  // When a pool connector started a new connection (monotonic ticks), -1
  // when it re-used or waited, or for any other connector.
  static int64_t newConnectionTime(IoConnector* connector);

  size_t idleCount() const { return idle_.size(); }
  size_t activeCount() const { return active_.size(); }

 private:
  struct IdleEntry {
    plat::String name;
    IoHandle iop;
    int64_t stored;
  };
  struct ActiveEntry {
    plat::String name;
    Io* io;
    IoConnector* ioc;
    int64_t deadline;
  };
  using IdleList = std::list<IdleEntry>;
  using ActiveList = std::list<ActiveEntry>;

  void ioReadable(Io* io) override;
  void ioShutdown(Io* io) override;
  bool timerExpired(plat::Timer* timer) override;

  int64_t now() const;
  void armFor(plat::Timer& timer, int64_t due);
  void addActive(const char* name, Io* io, IoConnector* ioc, uint32_t waitMs);
  ActiveList::iterator findActive(Io* io, IoConnector* ioc);
  bool hasActiveName(const char* name) const;
  void removeActive(ActiveList::iterator it);
  void wakeWaiters();
  IdleList::iterator findIdle(Io* io);
  // Takes the entry out; the pool stops being its handler. The connection
  // is handed back, or ended when `end`.
  Io* takeIdle(IdleList::iterator it, bool end);
  void removeWaiting(PoolConnector* pc);
  bool isWaiting(PoolConnector* pc) const;
  // Empty when nothing is waiting; else why the connection cannot be kept.
  static plat::String unusableReason(Io* io);

  Factory* factory_;
  int32_t maxIdle_;
  int32_t idleTimeoutMs_;
  plat::Timer idleTimer_;
  IdleList idle_;
  plat::Timer activeTimer_;
  ActiveList active_;
  std::vector<PoolConnector*> waiting_;
};

}  // namespace io
