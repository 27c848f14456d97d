/*
 * Joins a real server connection and a real client connection through a socket pair and turns both
 * on one thread. start() creates the two ends, and runUntil() alternates between the loop and
 * process() until a test's condition holds. Input on either socket lets both ends process what
 * they have. handOver() swaps the server connection while the client and the sockets stay in
 * place.
 */
#include "ServerClientPair.h"

#include <sys/socket.h>

#include <cerrno>

#include "plat/Exception.h"
#include "plat/Time.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/PixelFormat.h"

namespace rfbtest {

ServerClientPair::ServerClientPair() {
  useEnglishTexts();
  registerServerProtos();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
    throw plat::SystemException("socketpair", errno);
  serverIo_ = std::make_unique<io::FdIo>(fds[0], true);
  clientIo_ = std::make_unique<io::FdIo>(fds[1], true);
  picture = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(),
                                                      rfb::Rect(0, 0, kWidth, kHeight));
  picture->fillRect(picture->getRect(), 0);
  // The handler draws into picture and the callback points to the handler, so both must live as
  // long as the client may render.
  handler = std::make_unique<rfb::RenderingHandler>(picture.get());
  ccb.renderingHandler = handler.get();
}

// Handlers go first so that no input reaches a half-destroyed pair; the connections go before the
// sockets they were given as plain pointers.
ServerClientPair::~ServerClientPair() {
  serverIo_->setHandler(nullptr, false);
  clientIo_->setHandler(nullptr, false);
  client.reset();
  server.reset();
  serverIo_.reset();
  clientIo_.reset();
}

rfb::SConnection& ServerClientPair::newServer() {
  server = std::make_unique<rfb::SConnection>(&scb);
  server->accept(serverIo_.get());
  server->setFramebuffer(rfb::Rect(0, 0, kWidth, kHeight));
  server->setServerPixelFormat(rfb::PixelFormat::rgb888());
  server->setDesktopNameField("served");
  return *server;
}

void ServerClientPair::start(rfb::Version clientVersion) {
  newServer();
  client = std::make_unique<rfb::CConnection>(&ccb);
  client->accept(clientIo_.get());
  if (clientVersion.major) client->setVersion(clientVersion);
  client->startProtocol();
  serverIo_->setHandler(this, true);
  clientIo_->setHandler(this, true);
  server->start();
}

// Each end handles messages until processMsg() has no more to do. An exception closes only the
// connection that raised it.
void ServerClientPair::process() {
  if (server) {
    try {
      while (server->processMsg()) {
      }
    } catch (const plat::Exception& e) {
      server->closeWithError(e);
    }
  }
  if (client) {
    try {
      while (client->processMsg()) {
      }
    } catch (const plat::Exception& e) {
      client->closeWithError(e);
    }
  }
}

void ServerClientPair::ioReadable(io::Io*) { process(); }

// Needs start() first, since it reads the state of both ends.
bool ServerClientPair::runUntil(const std::function<bool()>& done, int32_t timeoutMs) {
  const int64_t end = plat::monotonicNow() + int64_t(timeoutMs) * plat::kTicksPerMs;
  process();
  while (!done()) {
    // A closed end stops the wait, but done is asked once more, so a test waiting for the closing
    // itself still succeeds.
    if (server->state() == rfb::SConnection::kClosing ||
        client->state() == rfb::CConnection::kClosed)
      return done();
    if (plat::monotonicNow() > end) return false;
    loop_.runOnce(50);
    process();
  }
  return true;
}

bool ServerClientPair::runUntilNormal() {
  return runUntil([&] {
    return server->state() == rfb::SConnection::kNormal &&
           client->state() == rfb::CConnection::kNormal;
  });
}

// The old connection is written out and destroyed before its successor takes over the same socket.
// The successor gets no start() call, as its state comes from the record. The socket's handler
// remains this object, which reaches the new connection through server.
void ServerClientPair::handOver() {
  rdr::MemOutStream record;
  server->serialise(record);
  std::vector<uint8_t> bytes(record.data(), record.data() + record.length());
  server.reset();
  rfb::SConnection& next = newServer();
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  next.unserialise(in);
}

}  // namespace rfbtest
