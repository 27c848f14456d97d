#pragma once

// What the server-connection fuzz targets share: a connection over two
// in-memory pipes whose owner offers the None type and grants access.
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzClient.h"
#include "rfb/PixelFormat.h"
#include "rfb/SConnection.h"
#include "rfb/SProtoV3.h"
#include "rfb/SProtoV4.h"
#include "rfb/Security.h"

namespace rfbfuzz {

class Granted : public rfb::SSession {
 public:
  bool hasAccess() const override { return true; }
};

class ServerOwner : public rfb::SConnCallback, public rfb::SSecTypeFactory {
 public:
  ServerOwner() {
    static rfb::SProtoV3Factory v3;
    static rfb::SProtoV4Factory v4;
    rfb::SConnection::registerProtoFactory(3, &v3);
    rfb::SConnection::registerProtoFactory(4, &v4);
  }
  void getSecTypes(const plat::StringSet&, std::vector<uint32_t>& types,
                   std::vector<plat::String>& names) override {
    types = {1};
    names.assign(1, plat::String(""));
  }
  std::unique_ptr<rfb::SSecType> create(uint32_t number, rfb::SProtoV4Down& proto) override {
    if (number != 1) return nullptr;
    return std::make_unique<rfb::SSecTypeNone>(proto, std::make_unique<Granted>());
  }
  rfb::SSecTypeFactory* getSecTypeFactory(rfb::SConnection*) override { return this; }
};

// A server connection whose client writes into pipe.toClient.
inline std::unique_ptr<rfb::SConnection> makeServer(ServerOwner& owner, PipeIo& pipe) {
  auto conn = std::make_unique<rfb::SConnection>(&owner);
  conn->accept(&pipe);
  conn->setFramebuffer(rfb::Rect(0, 0, 64, 48));
  conn->setServerPixelFormat(rfb::PixelFormat::rgb888());
  conn->setDesktopNameField("fuzz");
  return conn;
}

// Runs the connection and drops what it wrote.
inline void run(rfb::SConnection& conn, PipeIo& pipe) {
  for (int i = 0; i < 100000 && conn.processMsg(); i++) {
  }
  drain(pipe.toServer.in());
}

}  // namespace rfbfuzz
