/*
 * Reads one rectangle in steps: readRect takes the header, readRectHeader checks it and picks the
 * step for its encoding, and that step reads the data. Ordinary rectangles are drawn through the
 * connection's rendering handler between beginRect and endRect. Cursors are built in an image of
 * their own and handed over by finishCursor. Progress that must survive a shortage of input lives
 * in members, since a step is entered again from its top.
 */
#include <algorithm>

#include "plat/Exception.h"
#include "plat/SharedPtr.h"
#include "rdr/InStream.h"
#include "rfb/CConnection.h"
#include "rfb/CProto.h"
#include "rfb/ColourMap.h"
#include "rfb/CopyRect.h"
#include "rfb/Cursor.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/MsgTypes.h"
#include "rfb/RenderingHandler.h"

namespace rfb {

namespace {

plat::ProtocolError rectError(const char* what, const Rect& r, const Rect& bounds) {
  plat::ProtocolError e(what);
  e.appendf("%dx%d at %d,%d exceeds %dx%d at %d,%d", r.width(), r.height(), r.tl.x, r.tl.y,
            bounds.width(), bounds.height(), bounds.tl.x, bounds.tl.y);
  return e;
}

// The cursor's rectangle: x and y of the header are its hot spot.
Rect cursorRect(const Rect& header) {
  // Puts the hot spot at the origin: a 16x16 cursor with hot spot 3,5 covers -3,-5 to 13,11.
  return Rect(-header.tl.x, -header.tl.y, -header.tl.x + header.width(),
              -header.tl.y + header.height());
}

// Cursor images are allocated whole before their bytes arrive, so their
// size is held far below what a desktop may be.
constexpr int32_t kMaxCursorSide = 1024;

void checkCursorSize(const Rect& r) {
  if (r.width() > kMaxCursorSide || r.height() > kMaxCursorSide)
    throw PLAT_PROTOCOL_ERROR("bad cursor size %dx%d", r.width(), r.height());
}

Rect boundingRect(const Rect& a, const Rect& b) {
  // An empty rectangle is left out, or its corner would stretch the result.
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return Rect(std::min(a.tl.x, b.tl.x), std::min(a.tl.y, b.tl.y), std::max(a.br.x, b.br.x),
              std::max(a.br.y, b.br.y));
}

}  // namespace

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
    // Sign extension from 15 bits: 5 stays 5, while 0x7FFF becomes -1.
    encoding_ = (e & 0x4000) ? e - 0x8000 : e;
  }
  setState(&CProto::readRectHeader);
  return true;
}

bool CProto::readRectHeader() {
  switch (encoding_) {
    case pseudoEncodingCursorWithAlpha:
    case pseudoEncodingCursorWithAlphaOld:
      rect_ = cursorRect(rect_);
      alphaStarted_ = false;
      setState(&CProto::readCursorWithAlpha);
      return true;
    case pseudoEncodingCursor:
      rect_ = cursorRect(rect_);
      // A null maskCursor_ is what tells readCursor to set up a new image.
      maskCursor_.reset();
      setState(&CProto::readCursor);
      return true;
    case pseudoEncodingDesktopSize:
      // Only the width and height count; the header's position is ignored.
      checkDesktopSize(rect_.width(), rect_.height());
      cconn_->setDesktopSize(rect_.size());
      return endMessage();
    default:
      break;
  }
  checkRect(rect_);
  const Rect& fb = cconn_->framebuffer();
  if (!fb.encloses(rect_)) throw rectError("bad rectangle: ", rect_, fb);
  PLAT_ASSERT_WARN(!rect_.isEmpty());
  // Reported in this step, which reads no input, so a data step that has to be repeated does not
  // announce the rectangle twice.
  cconn_->beginRect(rect_, encoding_);
  setState(encoding_ == encodingCopyRect ? &CProto::readCopyRect : &CProto::readRectData);
  return true;
}

Decoder& CProto::getDecoder(int32_t encoding) {
  // Decoders are kept per encoding, so a repeated data step gets back the same object with
  // whatever progress it holds.
  auto it = decoders_.find(encoding);
  if (it != decoders_.end()) return *it->second;
  std::unique_ptr<Decoder> decoder = Decoder::create(encoding, this);
  if (!decoder) throw PLAT_PROTOCOL_ERROR("unknown rect encoding %d", encoding);
  return *decoders_.emplace(encoding, std::move(decoder)).first->second;
}

bool CProto::readRectData() {
  RenderingHandler* handler = cconn_->getRenderingHandler(rect_);
  Decoder& decoder = getDecoder(encoding_);
  // When input runs short in here the whole step is repeated, so endRect and lastEncoding_ are
  // reached only after the decoder has finished.
  decoder.readRect(rect_, *in_, *handler, cconn_->pixelFormat());
  cconn_->endRect(rect_, encoding_);
  lastEncoding_ = encoding_;
  return endMessage();
}

bool CProto::readCopyRect() {
  int32_t sx = in_->readU16();
  int32_t sy = in_->readU16();
  Rect source(sx, sy, sx + rect_.width(), sy + rect_.height());
  const Rect& fb = cconn_->framebuffer();
  if (!fb.encloses(source)) throw rectError("bad CopyRect: ", source, fb);
  // The handler must cover both places, since pixels are read from one and written to the other.
  RenderingHandler* handler = cconn_->getRenderingHandler(boundingRect(source, rect_));
  copyRectInBuffer(*handler, rect_, Point(sx, sy));
  // The movement from source to target: a copy from 80,50 to 100,50 gives 20,0.
  Point delta(rect_.tl.x - sx, rect_.tl.y - sy);
  cconn_->copyRect(rect_, delta);
  cconn_->endRect(rect_, encoding_);
  return endMessage();
}

bool CProto::readCursor() {
  if (!maskCursor_) {
    checkRect(rect_);
    checkCursorSize(rect_);
    CConnCallback* cb = cconn_->ccallback();
    const ColourMap* cm = cb ? cb->getColourMap(cconn_) : nullptr;
    maskCursor_ = std::make_unique<CursorWithMask>(cconn_->pixelFormat(), cm, rect_);
    // With sides held to 1024, four bytes per pixel make at most 4194304 bytes, which fits the
    // 32-bit length.
    int64_t pixelBytes =
        int64_t(cconn_->pixelFormat().bytesPerPixel()) * rect_.width() * rect_.height();
    pixelReader_.reset();
    maskReader_.reset();
    cursorPixelsDone_ = false;
    pixelReader_.init(in_, static_cast<int32_t>(pixelBytes));
  }
  if (!cursorPixelsDone_) {
    // The pixels may point into the stream's window, which the mask's
    // reads refill: they go into the image at once, and the step is done.
    rdr::ByteReader::Data pixels = pixelReader_.getData(true);
    // A null pointer with a positive length means the bytes are not all there yet.
    if (!pixels.ptr && pixels.length > 0) return false;
    if (!rect_.isEmpty()) maskCursor_->image().imageRect(maskCursor_->getRect(), pixels.ptr);
    pixelReader_.reset();
    // Keeps the consumed pixels from being read again if the mask has to wait; cursorPixelsDone_
    // skips this block on the next entry.
    in_->setCheckpoint();
    cursorPixelsDone_ = true;
    if (maskCursor_->maskBytes() > 0)
      maskReader_.init(in_, static_cast<int32_t>(maskCursor_->maskBytes()));
  }
  rdr::ByteReader::Data mask = maskReader_.getData(true);
  if (!mask.ptr && mask.length > 0) return false;
  if (mask.length > 0) std::copy(mask.ptr, mask.ptr + mask.length, maskCursor_->mask());
  maskReader_.reset();
  cursorPixelsDone_ = false;
  finishCursor(std::move(maskCursor_));
  return endMessage();
}

bool CProto::readCursorWithAlpha() {
  if (!alphaStarted_) {
    checkRect(rect_);
    checkCursorSize(rect_);
    // The real encoding of the image follows the header and replaces the cursor's pseudo-encoding.
    // The flag and checkpoint below ensure it is read once, even if the image data arrives later.
    encoding_ = in_->readS32();
    alphaCursor_ = std::make_unique<CursorWithAlpha>(PixelFormat::byteRGBA(), rect_);
    alphaStarted_ = true;
    in_->setCheckpoint();
  }
  if (!rect_.isEmpty()) {
    // The decoder draws into the cursor's own image, in RGBA whatever the connection's pixel
    // format is.
    RenderingHandler target(&alphaCursor_->image());
    getDecoder(encoding_).readRect(alphaCursor_->getRect(), *in_, target, PixelFormat::byteRGBA());
  }
  alphaStarted_ = false;
  finishCursor(std::move(alphaCursor_));
  return endMessage();
}

void CProto::finishCursor(std::unique_ptr<Cursor> cursor) {
  cursor->crop();
  plat::SharedPtr<Cursor> shared;
  // A cursor with nothing left after cropping is passed on as a null pointer; otherwise ownership
  // moves to the shared pointer.
  if (!cursor->getRect().isEmpty()) shared = plat::SharedPtr<Cursor>(cursor.release());
  cconn_->setCursor(shared);
}

}  // namespace rfb
