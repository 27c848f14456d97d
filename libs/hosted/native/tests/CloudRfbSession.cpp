/*
 * Plays an RFB session over a pair of cloud connections: the viewer's half runs on the caller's
 * loop, the server's half is a script on its own thread. The script talks through a socket, and a
 * bridge on the loop copies bytes between that socket and the listening cloud connection. The
 * viewer is driven until it reaches its goal, closes or meets a refused suite, and that outcome
 * becomes one string for the test to compare. Script and loop share an outcome record, so teardown
 * waits for the script before the record is freed.
 */
#include "CloudRfbSession.h"

#include <sys/socket.h>

#include <mutex>

#include "CloudClient.h"
#include "DecoderTestSupport.h"
#include "IoTestLoop.h"
#include "PskSession.h"
#include "ScriptedRfbServer.h"
#include "io/FdIo.h"
#include "native/HostedIo.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rfb/CConnection.h"
#include "rfb/Security.h"

namespace hosted::test {
namespace {

// Moves bytes between two connections as they arrive: here the listening
// cloud connection and the socket of the scripted server's thread. A socket
// that shuts down deletes itself once it has told its handler: y is null
// from then on.
struct Bridge : io::IoHandler {
  Bridge(io::Io* a, io::Io* b) : x(a), y(b) {
    x->setHandler(this, true);
    y->setHandler(this, true);
  }
  ~Bridge() override {
    x->setHandler(nullptr, false);
    if (y) y->setHandler(nullptr, false);
  }
  void ioReadable(io::Io* from) override {
    std::string bytes;
    try {
      // An exception does not skip the forwarding below: bytes gathered before it still go to the
      // other side.
      io::test::readAvailable(from, bytes);
    } catch (const rdr::BlockException&) {
    } catch (const plat::Exception&) {
      ended = true;
    }
    io::Io* to = from == x ? y : x;
    // Once y is null, input from x is still read but dropped.
    if (bytes.empty() || !to) return;
    to->out().writeBytes(bytes.data(), int32_t(bytes.size()));
    to->out().flush();
  }
  void ioShutdown(io::Io* which) override {
    ended = true;
    if (which == y) y = nullptr;
  }
  io::Io* x;
  io::Io* y;
  bool ended = false;
};

// The viewer session's part: the connection's input makes it process
// messages; an error closes it.
struct ViewerDriver : io::IoHandler {
  explicit ViewerDriver(rfb::CConnection& c) : conn(c) {}
  void process() {
    try {
      while (conn.processMsg()) {
      }
    } catch (const plat::Exception& e) {
      conn.closeWithError(e);
    }
  }
  void ioReadable(io::Io*) override { process(); }
  void ioShutdown(io::Io*) override {}
  rfb::CConnection& conn;
};

}  // namespace

struct PskServerEnd::Parts {
  // The bridge's initializer takes the descriptor from server, so server must stay declared before
  // it.
  Parts(HostedIo* io, int32_t timeoutMs)
      : server(rfbtest::ScriptedRfbServer::Transport::SocketPair, timeoutMs),
        bridge(io, new io::FdIo(server.takeClientFd(), true)) {}
  rfbtest::ScriptedRfbServer server;
  Bridge bridge;  // y: the script's socket while it lives
  PskServerOutcome outcome;
};

PskServerEnd::PskServerEnd(HostedIo* io, const plat::StringSet& serverProps, const RfbRun& run)
    : parts_(std::make_unique<Parts>(io, run.timeoutMs)) {
  Parts& p = *parts_;
  // The script may run after the caller's arguments are gone, so the properties and the run are
  // copied; p stays valid because the destructor waits for the script before freeing the parts.
  p.server.run([&p, serverProps, run](rfbtest::ScriptedRfbServer::Peer& peer) {
    std::function<void(rfbtest::V5ServerRole&)> then = run.then;
    // An explicit then wins over firstUpdate.
    if (!then && run.firstUpdate) then = sendUpdateAndDrain;
    servePskSession(peer, serverProps, run.suite, run.failureExpected, p.outcome, then);
  });
}

PskServerEnd::~PskServerEnd() {
  auto* socket = static_cast<io::FdIo*>(parts_->bridge.y);
  // Ends a read the script may be blocked in, so that wait() need not sit out the read timeout.
  if (socket) ::shutdown(socket->fd(), SHUT_RDWR);
  parts_->server.wait();
  // One already shutting down deletes itself; any other is asked to.
  const bool ending = socket && socket->isShuttingDown();
  // The bridge's destructor still unsets the socket's handler, so the parts go before the socket
  // is told to shut down.
  parts_.reset();
  if (socket && !ending) socket->shutdown(false, false);
}

std::vector<uint32_t> PskServerEnd::offered() const {
  // The script's thread may be filling the list while the loop asks for it.
  std::lock_guard<std::mutex> hold(parts_->outcome.lock);
  return parts_->outcome.offered;
}

bool PskServerEnd::refused() const { return parts_->outcome.refused; }
std::string PskServerEnd::refusal() const { return refused() ? parts_->outcome.refusal : ""; }
std::string PskServerEnd::error() { return parts_->server.error(); }
bool PskServerEnd::ended() const { return parts_->bridge.ended; }

std::string rfbSession(CloudClient& client, HostedIo* viewerIo, HostedIo* serverIo,
                       const plat::StringSet& serverProps, const RfbRun& run) {
  PskServerEnd server(serverIo, serverProps, run);
  return viewerSession(client, viewerIo, run, &server);
}

std::string viewerSession(CloudClient& client, HostedIo* viewerIo, const RfbRun& run,
                          PskServerEnd* server) {
  PskViewer viewer(run.suite);
  rfb::test::RecordingHandler picture(
      rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0), rfb::Rect(0, 0, 320, 200));
  viewer.cb.renderingHandler = &picture;
  rfb::CConnection conn(&viewer.cb);
  conn.startProtocol();
  conn.accept(viewerIo);
  ViewerDriver driver(conn);
  viewerIo->setHandler(&driver, true);
  // Runs once without waiting for ioReadable, for input that may already be there.
  driver.process();
  const char* goal = run.firstUpdate ? "update end" : "bell";
  // With no server end given, just the goal or a close ends the wait.
  auto refusedNow = [&] { return server && server->refused(); };
  bool done = client.runUntil([&] {
    return viewer.cb.has(goal) || conn.state() == rfb::CConnection::kClosed || refusedNow();
  });
  std::string result;
  if (!done) {
    result = "waited 20 s for the session: " + viewer.cb.joined() + " " +
             (server ? server->error() : std::string());
  } else if (viewer.cb.has(goal)) {
    // The goal is tested before the close, so a session that reached it and then closed still
    // reports success.
    plat::DString text;
    if (run.firstUpdate)
      text.appendf("update %s suite %u pixel %08x", conn.desktopName(),
                   unsigned(conn.getSecurity()->getNumber()), unsigned(picture.pixel(1, 1)));
    else
      text.appendf("ServerInit %s", conn.desktopName());
    result = text.c_str();
  } else {
    result = "closed: " + (refusedNow() ? server->refusal() : conn.closeReason().msg());
  }
  // The driver and conn are locals, while the connection lives on and must not call them later.
  viewerIo->setHandler(nullptr, false);
  return result;
}

}  // namespace hosted::test
