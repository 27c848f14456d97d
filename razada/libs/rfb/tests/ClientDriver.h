#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/Io.h"

namespace rfb {
class CConnection;
}

namespace rfbtest {

// Plays the owner of a client connection on the test's thread, as the
// viewer session does: a descriptor connection on a select loop whose
// input makes the connection process messages, and whose errors close it.
// While the connection is suspended it stops watching the descriptor.
class ClientDriver : public io::IoHandler {
 public:
  // Takes the descriptor.
  explicit ClientDriver(int fd);
  ~ClientDriver() override;

  io::FdIo& io() { return *io_; }
  // Hands the connection its transport and starts listening.
  void attach(rfb::CConnection& conn);
  // Before the connection is destroyed while the loop still runs.
  void detach() { conn_ = nullptr; }
  // Turns the loop until done answers true, the connection closes or the
  // time is up; answers done.
  bool runUntil(const std::function<bool()>& done, int32_t timeoutMs = 20000);

  void ioReadable(io::Io* io) override;
  void ioShutdown(io::Io* io) override {}
  // Readable turns the loop has given so far.
  int readableTurns() const { return readableTurns_; }

 private:
  void process();

  io::FdSelectManager loop_{true};
  std::unique_ptr<io::FdIo> io_;
  rfb::CConnection* conn_ = nullptr;
  bool watching_ = true;
  int readableTurns_ = 0;
};

}  // namespace rfbtest
