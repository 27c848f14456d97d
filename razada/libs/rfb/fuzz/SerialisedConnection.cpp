// A serialised server connection, as another process hands it over, read
// back and carried on with a few client bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzServer.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::TimerManager timers(true);
  rfbfuzz::ServerOwner owner;
  rfbfuzz::PipeIo pipe;
  std::unique_ptr<rfb::SConnection> conn = rfbfuzz::makeServer(owner, pipe);
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    conn->unserialise(in);
    // Whatever follows the record is the client's next input.
    int32_t rest = in.nUnread();
    pipe.toClient.out().writeBytes(in.getPtr(), rest);
    pipe.toClient.out().flush();
    rfbfuzz::run(*conn, pipe);
    // Only the outcome of a security phase can be handed on.
    if (conn->state() >= rfb::SConnection::kQuerying &&
        conn->state() <= rfb::SConnection::kNormal) {
      rdr::MemOutStream again;
      conn->serialise(again);
    }
  } catch (const plat::Exception& e) {
    conn->closeWithError(e);
  }
  conn.reset();
  return 0;
}
