#pragma once

#include <cstdint>
#include <functional>

#include "io/Io.h"
#include "rdr/FdInStream.h"
#include "rdr/FdOutStream.h"

namespace rfb {
class CConnection;
}

namespace rfbtest {

// The client's end of a socket as a connection: non-blocking input that
// answers would-block, output written through. Owns the descriptor.
class FdTestIo : public io::Io {
 public:
  explicit FdTestIo(int fd);
  ~FdTestIo() override;

  void setHandler(io::IoHandler*, bool) override {}
  void shutdown(bool, bool) override {}
  const char* displayName() override { return "test socket"; }
  const char* peerEndpoint() override { return "scripted-server"; }
  const char* peerAddress() override { return "scripted-server"; }
  const char* myEndpoint() override { return "test-client"; }
  void setTimeout(int32_t ms) override {}

  int fd() const { return owner_.fd; }

 private:
  // Closed after both streams are gone.
  struct FdOwner {
    int fd;
    ~FdOwner();
  } owner_;
  rdr::FdInStream inStream_;
  rdr::FdOutStream outStream_;
};

// Runs the client's side on the calling thread: waits for input, lets the
// connection process it and runs due timers, until done answers true, the
// connection closes or the time is up. True when done answered true. An
// error ends the connection the way its owner would, through closeWithError.
bool driveClient(rfb::CConnection& conn, FdTestIo& io, const std::function<bool()>& done,
                 int32_t timeoutMs = 20000);

}  // namespace rfbtest
