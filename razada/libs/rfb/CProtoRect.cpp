#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rfb/CConnection.h"
#include "rfb/CProto.h"
#include "rfb/Cursor.h"
#include "rfb/MsgTypes.h"

namespace rfb {

bool CProto::readRect() {
  int32_t x = in_->readU16();
  int32_t y = in_->readU16();
  int32_t w = in_->readU16();
  int32_t h = in_->readU16();
  rect_ = Rect(x, y, x + w, y + h);
  if (cconn_->version().major < 4) {
    encoding_ = in_->readS32();
  } else {
    // The low 15 bits of the type, bit 14 the sign.
    int32_t e = msgType_ & 0x7FFF;
    encoding_ = (e & 0x4000) ? e - 0x8000 : e;
  }
  setState(&CProto::readRectHeader);
  return true;
}

bool CProto::readRectHeader() {
  switch (encoding_) {
    case pseudoEncodingCursorWithAlpha:
    case pseudoEncodingCursorWithAlphaOld:
      rect_ = Rect(-rect_.tl.x, -rect_.tl.y, -rect_.tl.x + rect_.width(), -rect_.tl.y + rect_.height());
      setState(&CProto::readCursorWithAlpha);
      return true;
    case pseudoEncodingCursor:
      rect_ = Rect(-rect_.tl.x, -rect_.tl.y, -rect_.tl.x + rect_.width(), -rect_.tl.y + rect_.height());
      setState(&CProto::readCursor);
      return true;
    case pseudoEncodingDesktopSize:
      checkDesktopSize(rect_.width(), rect_.height());
      cconn_->setDesktopSize(rect_.size());
      return endMessage();
    default:
      break;
  }
  checkRect(rect_);
  const Rect& fb = cconn_->framebuffer();
  if (!fb.encloses(rect_))
    throw PLAT_PROTOCOL_ERROR("bad rectangle: %dx%d at %d,%d exceeds %dx%d at %d,%d", rect_.width(),
                              rect_.height(), rect_.tl.x, rect_.tl.y, fb.width(), fb.height(),
                              fb.tl.x, fb.tl.y);
  PLAT_ASSERT_WARN(!rect_.isEmpty());
  cconn_->beginRect(rect_, encoding_);
  setState(encoding_ == encodingCopyRect ? &CProto::readCopyRect : &CProto::readRectData);
  return true;
}

bool CProto::readRectData() {
  throw PLAT_PROTOCOL_ERROR("unknown rect encoding %d", encoding_);
}

bool CProto::readCopyRect() {
  throw PLAT_PROTOCOL_ERROR("unknown rect encoding %d", encoding_);
}

bool CProto::readCursor() { throw PLAT_PROTOCOL_ERROR("unknown rect encoding %d", encoding_); }

bool CProto::readCursorWithAlpha() {
  throw PLAT_PROTOCOL_ERROR("unknown rect encoding %d", encoding_);
}

void CProto::finishCursor(std::unique_ptr<Cursor>) {}

}  // namespace rfb
