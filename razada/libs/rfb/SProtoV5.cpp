#include "rfb/SProtoV5.h"

#include "io/Io.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rfb/MsgTypes.h"

namespace rfb {

SProtoV5::SProtoV5(SConnection* conn)
    : SProtoV5Up(conn, std::make_unique<SMsgWriterV5>(conn, conn->outStream()), 5) {}

SProtoV5::~SProtoV5() = default;

SProtoV6NoRtp::SProtoV6NoRtp(SConnection* conn)
    : SProtoV5Up(conn, std::make_unique<SMsgWriterV6>(conn, conn->outStream()), 6) {
  conn->useCopyRect = true;
  conn->useDesktopSize = true;
  conn->openMediaChannel();
}

SProtoV6NoRtp::~SProtoV6NoRtp() = default;

// The co-process that runs this object hands the connection on before
// initialisation. A viewer's ClientInit can still lead here, so these end
// the connection instead of the process.
void SProtoV6NoRtp::writeServerInit() {
  throw plat::Exception("SProtoV6NoRtp::writeServerInit called");
}

void SProtoV6NoRtp::writeSetColourMapEntries(int32_t, int32_t, const ColourMap&) {
  throw plat::Exception("SProtoV6NoRtp::writeSetColourMapEntries called");
}

bool SProtoV6NoRtp::decodeExtraMsg(int type) {
  if (type == msgTypePointerEvent) {
    state_ = static_cast<StateFn>(&SProtoV6NoRtp::readPointerEventV6);
    return true;
  }
  // Re-initialisation data (25) needs the media session: refused like any
  // unknown type.
  return false;
}

bool SProtoV6NoRtp::readPointerEventV6() {
  int32_t x = in_->readS32();
  int32_t y = in_->readS32();
  uint32_t mask = in_->readU32();
  bool relative = in_->readU8() != 0;
  if (!relative) {
    const Point& origin = sconn_->framebuffer().tl;
    x += origin.x;
    y += origin.y;
  }
  sconn_->pointerEvent(Point(x, y), mask, relative);
  return endMessage();
}

bool hasUsableCipherSuites(SConnection* conn) {
  SConnCallback* cb = conn->scallback();
  SCipherFactoryMgr* cf = cb ? cb->getCipherFactory(conn) : nullptr;
  if (!cf) return false;
  qvutil::SecNums suites;
  cf->usableSuites(suites, conn->getIoProperties());
  return !suites.empty();
}

std::unique_ptr<SProto> SProtoV5Factory::create(SConnection* conn) {
  return std::make_unique<SProtoV5>(conn);
}

Version SProtoV5Factory::offeredVersion(SConnection* conn) {
  if (conn->version().major == 0) return Version(5, 0);
  return hasUsableCipherSuites(conn) ? Version(5, 0) : Version();
}

std::unique_ptr<SProto> SProtoV6NoRtpFactory::create(SConnection* conn) {
  return std::make_unique<SProtoV6NoRtp>(conn);
}

Version SProtoV6NoRtpFactory::offeredVersion(SConnection* conn) {
  if (conn->version().major == 0) return Version(6, 0);
  if (!conn->io() || !conn->io()->dgramSwitch()) return Version();
  return hasUsableCipherSuites(conn) ? Version(6, 0) : Version();
}

}  // namespace rfb
