#pragma once

#include <memory>

#include "rfb/SConnection.h"
#include "rfb/SProtoV5Up.h"

namespace rfb {

// Protocol version 5.0 on the server.
class SProtoV5 : public SProtoV5Up {
 public:
  explicit SProtoV5(SConnection* conn);
  ~SProtoV5() override;
};

// Version 6.0 without the media session: the security phase and the
// version-6 forms of the client's messages. Whatever needs the media
// session (ServerInit, colour maps, re-initialisation data) is not served.
class SProtoV6NoRtp : public SProtoV5Up {
 public:
  explicit SProtoV6NoRtp(SConnection* conn);
  ~SProtoV6NoRtp() override;

  void writeServerInit() override;
  void writeSetColourMapEntries(int32_t first, int32_t count, const ColourMap& cm) override;

 protected:
  bool decodeExtraMsg(int type) override;

 private:
  bool readPointerEventV6();
};

// The suites the server could offer on this connection, before the
// client's offer is known.
bool hasUsableCipherSuites(SConnection* conn);

class SProtoV5Factory : public SProtoFactory {
 public:
  std::unique_ptr<SProto> create(SConnection* conn) override;
  Version offeredVersion(SConnection* conn) override;
};

// 6.0 only where the io shares a datagram socket for the media channel.
class SProtoV6NoRtpFactory : public SProtoFactory {
 public:
  std::unique_ptr<SProto> create(SConnection* conn) override;
  Version offeredVersion(SConnection* conn) override;
};

}  // namespace rfb
