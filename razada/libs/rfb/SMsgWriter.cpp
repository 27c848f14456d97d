#include "rfb/SMsgWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/OutStream.h"
#include "rfb/ColourMap.h"
#include "rfb/Cursor.h"
#include "rfb/Encodings.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelBuffer.h"
#include "rfb/Region.h"
#include "rfb/SConnection.h"
#include "rfb/UpdateTracker.h"

namespace rfb {

namespace {

plat::LogSrc vlog("SMsgWriter");

constexpr Point kDefaultMaxRect(1920, 64);

Point parseMaxRect(const char* text) {
  int w = 0;
  int h = 0;
  char rest = 0;
  if (!text || std::sscanf(text, "%d,%d%c", &w, &h, &rest) != 2 || w < 1 || h < 1)
    return kDefaultMaxRect;
  return Point(w, h);
}

int32_t clamp16(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

void writeRectFields(rdr::OutStream& os, const Rect& r) {
  os.writeU16(static_cast<uint16_t>(r.tl.x));
  os.writeU16(static_cast<uint16_t>(r.tl.y));
  os.writeU16(static_cast<uint16_t>(r.width()));
  os.writeU16(static_cast<uint16_t>(r.height()));
}

// The cursor's header: its hot spot as the position.
Rect cursorHeader(const Cursor& cursor) {
  const Rect& r = cursor.getRect();
  return Rect(-r.tl.x, -r.tl.y, -r.tl.x + r.width(), -r.tl.y + r.height());
}

}  // namespace

SMsgWriter::SMsgWriter(SConnection* conn, rdr::OutStream* out)
    : MsgWriter(conn, out), sconn_(conn) {}

SMsgWriter::~SMsgWriter() {
  if (!sconn_->version().atLeast(6, 0)) logStatistics();
}

int SMsgWriter::protocolMajor() const { return sconn_->version().major; }

int32_t SMsgWriter::maxExtensionMsgLength(const char* name) {
  int32_t room = kMaxMsgLength - static_cast<int32_t>(std::strlen(name)) - 3;
  return room > 0 ? room : 0;
}

Encoder* SMsgWriter::encoder(int32_t encoding) {
  auto it = encoders_.find(encoding);
  if (it != encoders_.end()) return it->second.get();
  std::unique_ptr<Encoder> enc = Encoder::create(encoding, this);
  if (!enc) return nullptr;
  return encoders_.emplace(encoding, std::move(enc)).first->second.get();
}

void SMsgWriter::writeSetColourMapEntries(int32_t first, int32_t count, const ColourMap& cm) {
  rdr::OutStream& os = startMsg(msgTypeSetColourMapEntries);
  os.writeU8(0);
  os.writeU16(static_cast<uint16_t>(first));
  os.writeU16(static_cast<uint16_t>(count));
  for (int32_t i = first; i < first + count; i++) {
    Rgb c;
    cm.lookup(i, &c);
    os.writeU16(static_cast<uint16_t>(c.r * 257));
    os.writeU16(static_cast<uint16_t>(c.g * 257));
    os.writeU16(static_cast<uint16_t>(c.b * 257));
  }
  endMsg(true);
}

void SMsgWriter::writeBell() {
  startMsg(msgTypeBell);
  endMsg(true);
}

void SMsgWriter::writeServerCutText(const char* text, int32_t length) {
  int32_t wireLength = 0;
  plat::String wire = sconn_->toWireCutText(length, text, &wireLength);
  rdr::OutStream& os = startMsg(msgTypeServerCutText);
  os.writeU8(0);
  os.writeU8(0);
  os.writeU8(0);
  os.writeU32(static_cast<uint32_t>(wireLength));
  os.writeBytes(wire.c_str(), wireLength);
  endMsg(true);
}

void SMsgWriter::writeSetDesktopName() {
  rdr::OutStream& os = writeExtensionMsg("DesktopName");
  sconn_->writeString(os, sconn_->desktopName());
  endMsg(true);
}

void SMsgWriter::setCursor(const plat::SharedPtr<Cursor>& cursor) {
  cursor_ = cursor;
  cursorPending_ = true;
}

Rect SMsgWriter::toWire(const Rect& r) const {
  const Point& origin = sconn_->framebuffer().tl;
  return Rect(r.tl.x - origin.x, r.tl.y - origin.y, r.br.x - origin.x, r.br.y - origin.y);
}

void SMsgWriter::writeRects(const UpdateInfo& update, const PixelBuffer& target,
                            const PixelBuffer& source) {
  if (!update.copied.isEmpty()) {
    // No source may be overwritten before it is read.
    const Point d = update.copyDelta;
    bool topDown = d.y < 0 || (d.y == 0 && d.x <= 0);
    bool leftToRight = d.x < 0 || (d.x == 0 && topDown);
    std::vector<Rect> rects = EncoderCallback::getRects(update.copied);
    std::stable_sort(rects.begin(), rects.end(), [&](const Rect& a, const Rect& b) {
      if (a.tl.y != b.tl.y) return topDown ? a.tl.y < b.tl.y : a.tl.y > b.tl.y;
      return leftToRight ? a.tl.x < b.tl.x : a.tl.x > b.tl.x;
    });
    for (const Rect& r : rects) writeCopyRect(r, d);
  }
  if (update.changed.isEmpty()) return;
  Encoder* enc = encoder(sconn_->preferredEncoding());
  PLAT_ASSERTF(enc, "encoder");
  enc->writeRegion(update.changed, target, source, nullptr);
}

void SMsgWriter::writeRect(const Rect& r, const PixelBuffer& target, const PixelBuffer& source) {
  Encoder* enc = encoder(sconn_->preferredEncoding());
  PLAT_ASSERTF(enc, "encoder");
  enc->writeRect(r, target, source);
}

void SMsgWriter::writeCopyRect(const Rect& r, Point delta) {
  rdr::OutStream* os = startRect(r, encodingCopyRect, 1);
  const Point& origin = sconn_->framebuffer().tl;
  os->writeU16(static_cast<uint16_t>(r.tl.x - delta.x - origin.x));
  os->writeU16(static_cast<uint16_t>(r.tl.y - delta.y - origin.y));
  endRect(0);
}

rdr::OutStream* SMsgWriter::startRect(const Rect& r, int32_t encoding, int32_t) {
  writeRectHeader(toWire(r), encoding);
  rectEncoding_ = encoding;
  rectStart_ = out_->length();
  if (encoding >= 0) {
    uint64_t area = uint64_t(r.width()) * uint64_t(r.height());
    pixels_[encoding] += area;
    if (encoding != encodingCopyRect)
      rawBytes_ += uint64_t(sconn_->pixelFormat().bytesPerPixel()) * area + 12;
  }
  return out_;
}

void SMsgWriter::endRect(int32_t flag) {
  if (rectEncoding_ >= 0) {
    int32_t written = out_->length() - rectStart_;
    if (written > 0) bytes_[rectEncoding_] += uint64_t(written);
    rects_[rectEncoding_]++;
  }
  endRectMsg(flag != 0);
}

void SMsgWriter::writeCursorPixels(rdr::OutStream& os, const Cursor& cursor) {
  int32_t lossless = sconn_->preferredLosslessEncoding();
  os.writeU32(static_cast<uint32_t>(lossless));
  CursorWithAlpha alpha(PixelFormat::byteRGBA(), cursor.getRect());
  cursor.toAlphaCursor(alpha);
  if (alpha.getRect().isEmpty()) return;
  Encoder* enc = encoder(lossless);
  PLAT_ASSERTF(enc, "encoder");
  enc->encodeRect(alpha.getRect(), os, alpha.image(), alpha.image());
}

void SMsgWriter::writeCursor() {
  if (!cursorPending_) return;
  cursorPending_ = false;
  plat::SharedPtr<Cursor> cursor = cursor_;
  cursor_ = plat::SharedPtr<Cursor>();
  // No cursor: an empty one hides it.
  const Cursor& c = cursor ? *cursor : static_cast<const Cursor&>(CursorWithMask::emptyCursor());
  const std::vector<int32_t>& listed = sconn_->peerEncodings();
  bool listsClassic = std::find(listed.begin(), listed.end(), pseudoEncodingCursor) != listed.end();
  int32_t alphaEncoding = sconn_->cursorEncoding();
  bool hasAlpha = dynamic_cast<const CursorWithAlpha*>(&c) != nullptr;
  Rect header = cursorHeader(c);
  if (alphaEncoding != 0 && (hasAlpha || !listsClassic)) {
    writeRectHeader(header, alphaEncoding);
    writeCursorPixels(*out_, c);
    endRectMsg(false);
    return;
  }
  CursorWithMask mask(sconn_->pixelFormat(), nullptr, c.getRect());
  c.toMaskCursor(mask);
  writeRectHeader(header, pseudoEncodingCursor);
  const Rect& r = mask.getRect();
  if (!r.isEmpty()) {
    std::vector<uint8_t> pixels(size_t(sconn_->pixelFormat().bytesPerPixel()) * size_t(r.width()) *
                                size_t(r.height()));
    mask.image().getImage(pixels.data(), r);
    out_->writeBytes(pixels.data(), static_cast<int32_t>(pixels.size()));
    out_->writeBytes(mask.mask(), static_cast<int32_t>(mask.maskBytes()));
  }
  endRectMsg(false);
}

void SMsgWriter::writeDesktopSize() {
  if (!desktopSizePending_) return;
  PLAT_ASSERTF(sconn_->useDesktopSize, "conn->supportsDesktopResize");
  const Rect& fb = sconn_->framebuffer();
  writeRectHeader(Rect(0, 0, fb.width(), fb.height()), pseudoEncodingDesktopSize);
  endRectMsg(false);
  desktopSizePending_ = false;
}

uint64_t SMsgWriter::rectsOf(int32_t encoding) const {
  auto it = rects_.find(encoding);
  return it == rects_.end() ? 0 : it->second;
}

uint64_t SMsgWriter::bytesOf(int32_t encoding) const {
  auto it = bytes_.find(encoding);
  return it == bytes_.end() ? 0 : it->second;
}

uint64_t SMsgWriter::pixelsOf(int32_t encoding) const {
  auto it = pixels_.find(encoding);
  return it == pixels_.end() ? 0 : it->second;
}

void SMsgWriter::logStatistics() {
  vlog.info("framebuffer updates %llu", static_cast<unsigned long long>(updates_));
  uint64_t encodedBytes = 0;
  for (const auto& entry : encoders_) {
    int32_t e = entry.first;
    encodedBytes += bytesOf(e);
    if (rectsOf(e) == 0) continue;
    vlog.info("  %s rects %llu, bytes %llu, pixels %llu", encodingName(e).c_str(),
              static_cast<unsigned long long>(rectsOf(e)),
              static_cast<unsigned long long>(bytesOf(e)),
              static_cast<unsigned long long>(pixelsOf(e)));
  }
  vlog.info("  CopyRect rects %llu, bytes %llu, pixels %llu",
            static_cast<unsigned long long>(rectsOf(encodingCopyRect)),
            static_cast<unsigned long long>(bytesOf(encodingCopyRect)),
            static_cast<unsigned long long>(pixelsOf(encodingCopyRect)));
  double ratio = encodedBytes ? double(rawBytes_) / double(encodedBytes) : 0.0;
  vlog.info("  raw bytes equivalent %llu, compression ratio %.2f",
            static_cast<unsigned long long>(rawBytes_), ratio);
}

// Version 3.

plat::StringParameter& SMsgWriterV3::maxRectV3Param() {
  // Made on first use: only processes that serve connections list it.
  static plat::StringParameter param("MaxRectV3", "Maximum Rect size for RFB3", "1920,64");
  return param;
}

SMsgWriterV3::SMsgWriterV3(SConnection* conn, rdr::OutStream* out)
    : SMsgWriter(conn, out), realOut_(out), maxRect_(parseMaxRect(maxRectV3Param().get())) {}

SMsgWriterV3::~SMsgWriterV3() = default;

void SMsgWriterV3::setOutStream(rdr::OutStream* out) {
  if (out_ == realOut_) out_ = out;
  realOut_ = out;
}

rdr::OutStream& SMsgWriterV3::writeExtensionMsg(const char*) {
  inDiscard_ = true;
  return discard_;
}

rdr::OutStream& SMsgWriterV3::startMsg(int type) {
  PLAT_ASSERTF(out_ == realOut_, "os == realOS");
  out_->writeU8(static_cast<uint8_t>(type));
  return *out_;
}

void SMsgWriterV3::endMsg(bool flush) {
  // The end of an extension message that went nowhere.
  if (inDiscard_) {
    inDiscard_ = false;
    return;
  }
  if (flush) out_->flush();
}

void SMsgWriterV3::writeServerInit() {
  const Rect& fb = sconn_->framebuffer();
  out_->writeU16(static_cast<uint16_t>(fb.width()));
  out_->writeU16(static_cast<uint16_t>(fb.height()));
  sconn_->pixelFormat().write(*out_);
  sconn_->writeString32(*out_, sconn_->desktopName());
  out_->flush();
}

void SMsgWriterV3::writeFramebufferUpdateStart(const UpdateInfo& update, int32_t extraRects) {
  int32_t n = 0;
  if (!update.changed.isEmpty()) {
    Encoder* enc = encoder(sconn_->preferredEncoding());
    PLAT_ASSERTF(enc, "encoder");
    n = static_cast<int32_t>(enc->getRects(update.changed).size());
  }
  PLAT_ASSERTF(n >= 0, "nRects >= 0");
  n += extraRects;
  if (!update.copied.isEmpty()) n += static_cast<int32_t>(update.copied.numRects());
  if (cursorPending_) n++;
  if (desktopSizePending_) n++;
  rdr::OutStream& os = startMsg(msgTypeFramebufferUpdate);
  os.writeU8(0);
  os.writeU16(static_cast<uint16_t>(n));
  rectsInHeader_ = n;
  rectsInUpdate_ = 0;
  writeCursor();
}

void SMsgWriterV3::writeFramebufferUpdateStart() {
  if (!memOut_) memOut_ = std::make_unique<rdr::MemOutStream>();
  out_ = memOut_.get();
  rectsInHeader_ = 0;
  rectsInUpdate_ = 0;
  writeCursor();
}

void SMsgWriterV3::writeFramebufferUpdateEnd() {
  writeDesktopSize();
  PLAT_ASSERTF(!rectsInHeader_ || rectsInUpdate_ == rectsInHeader_,
               "!nRectsInHeader || nRectsInUpdate == nRectsInHeader");
  if (out_ != realOut_) {
    out_ = realOut_;
    out_->writeU8(msgTypeFramebufferUpdate);
    out_->writeU8(0);
    out_->writeU16(static_cast<uint16_t>(rectsInUpdate_));
    out_->writeBytes(memOut_->data(), memOut_->length());
    memOut_->clear();
  }
  updates_++;
  out_->flush();
}

void SMsgWriterV3::writeRectHeader(const Rect& r, int32_t encoding) {
  writeRectFields(*out_, r);
  out_->writeS32(encoding);
  rectsInUpdate_++;
  PLAT_ASSERTF(!rectsInHeader_ || rectsInUpdate_ <= rectsInHeader_,
               "!nRectsInHeader || nRectsInUpdate <= nRectsInHeader");
}

void SMsgWriterV3::endRectMsg(bool flush) {
  if (flush) out_->flush();
}

void SMsgWriterV3::writeEmptyRect(const Rect& r) {
  writeRectHeader(toWire(r), encodingRaw);
  endRectMsg(false);
}

std::vector<Rect> SMsgWriterV3::tileRects(const Region& region) {
  std::vector<Rect> tiles;
  for (const Rect& r : EncoderCallback::getRects(region)) {
    for (int64_t y = r.tl.y; y < r.br.y; y += maxRect_.y) {
      int64_t y2 = std::min<int64_t>(y + maxRect_.y, r.br.y);
      for (int64_t x = r.tl.x; x < r.br.x; x += maxRect_.x) {
        int64_t x2 = std::min<int64_t>(x + maxRect_.x, r.br.x);
        tiles.emplace_back(clamp16(x), clamp16(y), clamp16(x2), clamp16(y2));
      }
    }
  }
  return tiles;
}

// Versions 4 and 5.

SMsgWriterV4::SMsgWriterV4(SConnection* conn, rdr::OutStream* underlying)
    : SMsgWriter(conn, nullptr), framed_(underlying) {
  out_ = &framed_;
}

SMsgWriterV4::~SMsgWriterV4() = default;

rdr::OutStream& SMsgWriterV4::startMsg(int type) {
  framed_.startMsg();
  framed_.writeU16(static_cast<uint16_t>(type));
  return framed_;
}

void SMsgWriterV4::endMsg(bool flush) { framed_.endMsg(flush); }

void SMsgWriterV4::writeServerInit() {
  const Rect& fb = sconn_->framebuffer();
  rdr::OutStream& os = startMsg(msgTypeServerInit);
  os.writeU16(static_cast<uint16_t>(fb.width()));
  os.writeU16(static_cast<uint16_t>(fb.height()));
  sconn_->pixelFormat().write(os);
  sconn_->writeString(os, sconn_->desktopName());
  endMsg(true);
}

void SMsgWriterV4::writeFramebufferUpdateStart(const UpdateInfo&, int32_t) {
  writeFramebufferUpdateStart();
}

void SMsgWriterV4::writeFramebufferUpdateStart() {
  startMsg(msgTypeFramebufferUpdateStart);
  endMsg(false);
  writeCursor();
}

void SMsgWriterV4::writeFramebufferUpdateEnd() {
  writeDesktopSize();
  startMsg(msgTypeFramebufferUpdateEnd);
  updates_++;
  endMsg(true);
}

void SMsgWriterV4::writeRectHeader(const Rect& r, int32_t encoding) {
  startMsg(static_cast<int>(static_cast<uint32_t>(encoding | msgTypeRectFlag) & 0xFFFF));
  writeRectFields(framed_, r);
}

SMsgWriterV5::~SMsgWriterV5() = default;

// Version 6.

SMsgWriterV6::~SMsgWriterV6() = default;

void SMsgWriterV6::writeServerInit() { PLAT_ASSERTF(false, "unsupported"); }

void SMsgWriterV6::writeSetColourMapEntries(int32_t, int32_t, const ColourMap&) {
  PLAT_ASSERTF(false, "unsupported");
}

void SMsgWriterV6::setCursor(const plat::SharedPtr<Cursor>& cursor) {
  const Cursor& c = cursor ? *cursor : static_cast<const Cursor&>(CursorWithMask::emptyCursor());
  rdr::OutStream& os = startMsg(msgTypeCursor);
  Connection::writeU128(os, c.getRect());
  writeCursorPixels(os, c);
  endMsg(true);
}

void SMsgWriterV6::writeFramebufferUpdateStart(const UpdateInfo&, int32_t) {
  PLAT_ASSERTF(false, "unsupported");
}

void SMsgWriterV6::writeFramebufferUpdateStart() { PLAT_ASSERTF(false, "unsupported"); }

void SMsgWriterV6::writeFramebufferUpdateEnd() { PLAT_ASSERTF(false, "unsupported"); }

void SMsgWriterV6::writeRect(const Rect&, const PixelBuffer&, const PixelBuffer&) {
  PLAT_ASSERTF(false, "unsupported");
}

void SMsgWriterV6::writeCopyRect(const Rect&, Point) { PLAT_ASSERTF(false, "unsupported"); }

}  // namespace rfb
