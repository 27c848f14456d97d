#include "vwr/SessionVideo.h"

#include "plat/LogSrc.h"
#include "rfb/Decoder.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace vwr {

namespace {
plat::LogSrc vlog("SessionVideo");
}

SessionVideo::SessionVideo(CSession& session) : session_(session) {}

SessionVideo::~SessionVideo() = default;

void SessionVideo::setSize(const plat::Point& size) {
  // Through the connection, so that its framebuffer rectangle (which
  // pointer events are clamped to) follows too.
  if (CConn* conn = session_.conn())
    conn->setDesktopSize(size);
  else
    session_.setDesktopSize(nullptr, size);
}

plat::Point SessionVideo::size() { return session_.desktopSize(); }

void SessionVideo::setPixelFormat(const rfb::PixelFormat& pf) {
  if (CConn* conn = session_.conn())
    conn->setPixelFormat(pf);
  else
    session_.pixelFormatChanged(nullptr, pf);
}

const rfb::PixelFormat& SessionVideo::pixelFormat() { return session_.framebuffer().getPf(); }

rfb::ColourMapRW* SessionVideo::colourMap() { return session_.getColourMap(session_.conn()); }

void SessionVideo::colourMapChanged(int32_t first, int32_t count) {
  session_.setColourMapEntries(session_.conn(), first, count);
}

void SessionVideo::frameComplete() {
  framesComplete_++;
  session_.framebufferUpdateEnd(session_.conn());
}

void SessionVideo::rectDone(const rfb::Rect& r, int32_t encoding) {
  session_.endRect(session_.conn(), r, encoding);
}

void SessionVideo::copyRectDone(const rfb::Rect& r, const plat::Point& offset) {
  session_.copyRect(session_.conn(), r, offset);
}

void SessionVideo::dataReceived(bool frameEnd, uint64_t totalBytes) {
  // The line-speed estimate measures the video's payload bytes between
  // the marks, as it measures the stream's bytes between update ends.
  if (CConn* conn = session_.conn())
    conn->qualSelector().updateBoundary(frameEnd, static_cast<uint32_t>(totalBytes));
}

rfb::RenderingHandler* SessionVideo::getRenderingHandler(const rfb::Rect& area) {
  return session_.getRenderingHandler(session_.conn(), area);
}

void SessionVideo::streamStopped() { vlog.info("Peer stopped sending video stream"); }

std::vector<int32_t> SessionVideo::getEncodings() {
  CConn* conn = session_.conn();
  std::vector<int32_t> preferred;
  if (conn) preferred = conn->qualSelector().currentEncodings();
  std::vector<int32_t> list;
  rfb::Decoder::supportedEncodings(static_cast<int32_t>(preferred.size()), preferred.data(), list);
  if (conn) conn->appendPseudoEncodings(list);
  return list;
}

rfb::PixelFormat SessionVideo::getPixelFormat() {
  CConn* conn = session_.conn();
  return conn ? conn->qualSelector().requestedPixelFormat() : rfb::PixelFormat::rgb888();
}

}  // namespace vwr
