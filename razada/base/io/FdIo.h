#pragma once

#include <cstdint>
#include <memory>

#include "io/FdManager.h"
#include "io/Io.h"
#include "plat/DString.h"
#include "plat/Timer.h"
#include "rdr/FdOutStream.h"

namespace plat {
class IntParameter;
}
namespace rdr {
class FdInStream;
}

namespace io {

// LazyFlushTimeout: seconds without progress after which held-up output
// makes the connection time out.
plat::IntParameter& lazyFlushTimeoutParam();

// A connection over one stream descriptor (socket, socket-pair end, pipe).
// While a handler is installed it is driven by the thread's descriptor
// manager and never blocks the loop: output the descriptor does not take
// stays buffered (growing up to its limit) and goes out when it becomes
// writable. Shutdown is asynchronous and ends with the object deleting
// itself.
class FdIo : public Io,
             private plat::Timer::Callback,
             private rdr::FdOutStream::Callback,
             private FdHandler {
 public:
  // -1 buffer sizes take the streams' defaults. With fd < 0 the connection
  // waits for attach.
  FdIo(int fd, bool ownsFd, bool connecting = false, int32_t inBufferSize = -1,
       int32_t outBufferSize = -1, bool nonBlocking = true);
  ~FdIo() override;

  void attach(int fd, bool ownsFd, int32_t inBufferSize = -1, int32_t outBufferSize = -1,
              bool nonBlocking = true);

  void setHandler(IoHandler* handler, bool wantReadable) override;
  void shutdown(bool flush, bool tellHandler) override;
  void markReadable() override;
  const char* displayName() override;
  const char* peerEndpoint() override;
  const char* peerAddress() override;
  const char* myEndpoint() override;
  void setTimeout(int32_t ms) override;

  // The socket's pending error, cached once it is known (0: none).
  int socketError();

  // The flag set and the unread input, for handing the descriptor to
  // another owner; restoreState reads them back.
  void saveState(rdr::OutStream& os);
  void restoreState(rdr::InStream& is);

  using FdHandler::connecting;
  using FdHandler::fd;
  rdr::FdInStream& fdIn() const { return *fdIn_; }
  rdr::FdOutStream& fdOut() const { return *fdOut_; }
  IoHandler* handler() const { return handler_; }
  bool isShuttingDown() const { return state_ == kShuttingDown; }

 protected:
  FdManager* manager() const { return manager_; }

 private:
  enum { kOpen = 0, kOutputClosed = 1, kShuttingDown = 2 };

  bool timerExpired(plat::Timer* timer) override;
  void outputBlocked(rdr::FdOutStream* stream, bool blocked) override;
  void outputClosed(rdr::FdOutStream* stream) override;
  void fdReadable() override;
  void fdWritable() override;
  void fdError(int err) override;
  void fdManagerGone() override;

  void setWanted(bool read, bool write);
  bool isRegisteredNow() const { return manager_ && registered_; }
  void completeShutdown();
  void fail(const char* what, const plat::Exception& e);

  std::unique_ptr<rdr::FdInStream> fdIn_;
  std::unique_ptr<rdr::FdOutStream> fdOut_;
  FdManager* manager_ = nullptr;
  int socketError_ = 0;
  plat::DString name_;
  IoHandler* handler_ = nullptr;
  plat::Timer flushTimer_;
  plat::Timer shutdownTimer_;
  bool wantRead_ = false;
  bool wantWrite_ = false;
  bool registered_ = false;
  int state_ = kOpen;
};

}  // namespace io
