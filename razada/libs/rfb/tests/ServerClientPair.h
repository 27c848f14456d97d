#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "RecordingCallback.h"
#include "ServerFixture.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/Io.h"
#include "rfb/CConnection.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/SConnection.h"

namespace rfbtest {

// A server connection and the viewer's client connection on the two ends of
// a socket pair, both driven by one select loop on the test's thread, as
// their owners drive them: input makes them process messages, and an error
// closes the one that raised it.
class ServerClientPair : public io::IoHandler {
 public:
  ServerClientPair();
  ~ServerClientPair() override;

  // Starts both ends; clientVersion (major 0: the viewer's own maximum) is
  // preset on the viewer.
  void start(rfb::Version clientVersion);
  // Turns the loop until done answers true, either end closes or the time is
  // up; answers done.
  bool runUntil(const std::function<bool()>& done, int32_t timeoutMs = 20000);
  bool runUntilNormal();
  // Replaces the server connection by one read back from its serialised form.
  void handOver();

  void ioReadable(io::Io* io) override;
  void ioShutdown(io::Io* io) override {}

  RecordingSCallback scb;
  RecordingCallback ccb;
  std::unique_ptr<rfb::SConnection> server;
  std::unique_ptr<rfb::CConnection> client;
  // The viewer's picture, made when ServerInit arrives.
  std::unique_ptr<rfb::ManagedPixelBuffer> picture;
  std::unique_ptr<rfb::RenderingHandler> handler;

  static constexpr int32_t kWidth = 160;
  static constexpr int32_t kHeight = 96;

 private:
  void process();
  rfb::SConnection& newServer();

  io::FdSelectManager loop_{true};
  std::unique_ptr<io::FdIo> serverIo_;
  std::unique_ptr<io::FdIo> clientIo_;
};

}  // namespace rfbtest
