#include "rfb/SProto.h"

#include <vector>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"
#include "rfb/SConnection.h"
#include "rfb/SMsgWriter.h"

namespace rfb {

SProto::SProto(SConnection* conn) : Proto(conn), sconn_(conn) { in_ = conn->inStream(); }

SProto::~SProto() = default;

bool SProto::isNormal() const { return sconn_->state() == SConnection::kNormal; }

void SProto::writeServerInit() { getMsgWriter()->writeServerInit(); }

void SProto::writeSetColourMapEntries(int32_t first, int32_t count, const ColourMap& cm) {
  getMsgWriter()->writeSetColourMapEntries(first, count, cm);
}

bool SProto::runSteps(StateFn first) {
  if (!state_) state_ = first;
  while (state_) {
    StateFn fn = state_;
    if (!(this->*fn)()) return false;
    in_->setCheckpoint();
  }
  return true;
}

bool SProto::decodeNormalMsg(int type) {
  bool below6 = !sconn_->version().atLeast(6, 0);
  switch (type) {
    case msgTypeSetEncodings:
      state_ = &SProto::readSetEncodings;
      return true;
    case msgTypeClientCutText:
      state_ = &SProto::readClientCutText;
      return true;
    case msgTypeKeyEvent:
      state_ = &SProto::readKeyEvent;
      return true;
    case msgTypeSetPixelFormat:
      if (!below6) return false;
      state_ = &SProto::readSetPixelFormat;
      return true;
    case msgTypePointerEvent:
      if (!below6) return false;
      state_ = &SProto::readPointerEvent;
      return true;
    case msgTypeFramebufferUpdateRequest:
      if (!below6) return false;
      state_ = &SProto::readFramebufferUpdateRequest;
      return true;
    default:
      return false;
  }
}

bool SProto::readClientInit() {
  bool shared = in_->readU8() != 0;
  sconn_->clientInit(shared);
  return true;
}

bool SProto::readSetEncodings() {
  in_->skip(1);
  int32_t count = in_->readU16();
  if (count > kMaxEncodings) throw PLAT_PROTOCOL_ERROR("too many encodings: %d", count);
  std::vector<int32_t> encodings(static_cast<size_t>(count));
  for (int32_t& e : encodings) e = in_->readS32();
  bool cursorFlag = false;
  if (sconn_->version().atLeast(4, 0) && moreInMsg()) cursorFlag = in_->readU8() != 0;
  sconn_->setEncodings(count, encodings.data(), cursorFlag);
  return endMessage();
}

bool SProto::readKeyEvent() {
  bool down = in_->readU8() != 0;
  in_->skip(2);
  uint32_t key = in_->readU32();
  sconn_->keyEvent(key, down);
  return endMessage();
}

bool SProto::readSetPixelFormat() {
  in_->skip(3);
  PixelFormat pf;
  pf.read(*in_);
  sconn_->setPixelFormat(pf);
  return endMessage();
}

bool SProto::readPointerEvent() {
  uint32_t mask = in_->readU8();
  int32_t x = in_->readU16();
  int32_t y = in_->readU16();
  const Point& origin = sconn_->framebuffer().tl;
  sconn_->pointerEvent(Point(x + origin.x, y + origin.y), mask, false);
  return endMessage();
}

bool SProto::readFramebufferUpdateRequest() {
  bool v3 = sconn_->version().major < 4;
  bool incremental = false;
  bool extra = false;
  if (v3) incremental = in_->readU8() != 0;
  int32_t x = in_->readU16();
  int32_t y = in_->readU16();
  int32_t w = in_->readU16();
  int32_t h = in_->readU16();
  if (!v3) {
    incremental = in_->readU8() != 0;
    extra = in_->readU8() != 0;
  }
  const Point& origin = sconn_->framebuffer().tl;
  Rect r(x + origin.x, y + origin.y, x + w + origin.x, y + h + origin.y);
  sconn_->framebufferUpdateRequest(r, incremental, extra);
  return endMessage();
}

}  // namespace rfb
