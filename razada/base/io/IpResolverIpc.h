#pragma once

#include <memory>
#include <vector>

#include "io/IpResolver.h"
#include "io/MsgIpc.h"
#include "plat/Timer.h"
#include "plat/unix/Threading.h"

namespace io {

class FdIo;

// The caller's side of a resolver thread: one "IpResolve" message per
// request, one "IpResolveResult" answer each, in request order. Numeric
// hosts are answered here without the thread.
class IpResolverIpc : public IpResolver,
                      public MsgIpc::Reader,
                      public MsgIpc::Callback,
                      private plat::Timer::Callback {
 public:
  IpResolverIpc();
  ~IpResolverIpc() override;

  void resolve(IpResolver::Callback* callback, const char* host, int port, int family) override;
  void cancel(IpResolver::Callback* callback) override;
  int pendingCount() override { return static_cast<int>(open_.size()); }

  bool readMsg(const char* name, rdr::InStream& is, MsgIpc* ipc) override;
  void msgIpcShutdown(MsgIpc* ipc) override;

 protected:
  // Starts the other end and attaches the caller's end to channel().
  virtual void launchServer() = 0;
  MsgIpc& channel() { return channel_; }

 private:
  bool timerExpired(plat::Timer* timer) override;
  void failAll();

  struct Ready {
    IpResolver::Callback* callback;
    IpInfo address;
  };
  MsgIpc channel_;
  std::vector<Ready> ready_;
  std::vector<IpResolver::Callback*> open_;
  plat::Timer failTimer_;
  plat::Timer deliveryTimer_;
};

// Resolves on its own "IpResolveThread", joined by a socket pair.
class IpResolverViaThread : public IpResolverIpc, private plat::ThreadRunner {
 public:
  IpResolverViaThread();
  ~IpResolverViaThread() override;

 protected:
  void launchServer() override;

 private:
  void run(plat::Thread* thread) override;

  // The thread's socket end: written before the thread starts, taken by it.
  FdIo* handoff_ = nullptr;
  std::unique_ptr<plat::Thread> thread_;
};

// The thread's side: answers each "IpResolve" with "IpResolveResult".
class IpResolveServer : private MsgIpc::Reader {
 public:
  explicit IpResolveServer(MsgIpc* channel);
  ~IpResolveServer() override;

 private:
  bool readMsg(const char* name, rdr::InStream& is, MsgIpc* ipc) override;
  MsgIpc* channel_;
};

}  // namespace io
