#include "rfb/VideoDecoderRfb.h"

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rfb/CProto.h"
#include "rfb/ColourMap.h"
#include "rfb/Decoder.h"
#include "rfb/Encodings.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/MediaParams.h"
#include "rfb/RenderingHandler.h"
#include "rfb/Varint.h"

namespace rfb {

namespace {

// The peer's deltas wrap as its own 32-bit arithmetic does.
int32_t add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void VideoCodecInfoRfb::addFormat(rtp::SdpMedia& media, int32_t payloadType) {
  rtp::SdpFormat f;
  f.payloadType = payloadType;
  f.clockRate = kVideoCodecClockRate;
  f.encodingName = kVideoCodecName;
  f.fmtp = fmtp();
  media.formats.push_back(std::move(f));
}

bool VideoCodecInfoRfb::matches(const rtp::SdpFormat& format, rtp::SdpFormat* out) {
  if (format.encodingName != kVideoCodecName || format.clockRate != kVideoCodecClockRate ||
      format.encodingParams)
    return false;
  if (out) out->fmtp = fmtp();
  return true;
}

std::string VideoDecoderFactoryRfb::fmtp() {
  std::vector<int32_t> encodings = callback_->getEncodings();
  return "enc=" + intListText(encodings.size(), encodings.data()) +
         ";pf=" + pixelFormatText(callback_->getPixelFormat());
}

std::unique_ptr<rtp::VideoDecoder> VideoDecoderFactoryRfb::createDecoder(
    rtp::VideoSink& sink, const rtp::SdpFormat& format) {
  PLAT_ASSERTF(format.encodingName == kVideoCodecName && format.clockRate == kVideoCodecClockRate,
               "mf.name == videoCodecName && mf.clockRate == videoCodecClockRate");
  return std::make_unique<VideoDecoderRfb>(&sink, format.payloadType, format.encodingParams);
}

VideoDecoderRfb::VideoDecoderRfb(rtp::VideoSink* sink, int32_t payloadType,
                                 rtp::OptString encodingParams)
    : rtp::VideoDecoder(sink, payloadType, kVideoCodecClockRate, kVideoCodecName,
                        std::move(encodingParams)) {}

VideoDecoderRfb::~VideoDecoderRfb() = default;

rtp::OptString VideoDecoderRfb::description() {
  if (!cached_) return std::nullopt;
  return std::string(::rfb::encodingName(cachedEncoding_).c_str());
}

void VideoDecoderRfb::abandon() {
  expectedSeq_ = -1;
  buffer_.clear();
  saved_ = Prev();
}

void VideoDecoderRfb::decode(uint16_t seq, uint32_t length, const uint8_t* data) {
  rdr::MemInStream in(data, static_cast<int32_t>(length));
  const uint16_t header = in.readU16();
  const int32_t id = header & 0x7fff;
  if (header & 0x8000) {
    const uint32_t width = in.readU32();
    const uint32_t height = in.readU32();
    PixelFormat pf;
    pf.read(in);
    if (width > INT32_MAX || height > INT32_MAX)
      throw PLAT_PROTOCOL_ERROR("bad desktop size %ux%u", width, height);
    CProto::checkDesktopSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!pf.isValid()) throw plat::ProtocolError("bad pixel format");
    const plat::Point size(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (sink_->size() != size) sink_->setSize(size);
    if (!sink_->pixelFormat().equal(pf)) sink_->setPixelFormat(pf);
    configId_ = id;
  } else if (id != configId_) {
    return;
  }

  prev_ = Prev();
  bool firstSeen = false;
  while (!in.atEnd()) {
    const uint16_t v = readVarintU16(in);
    const bool first = v & 2, last = v & 1;
    const int32_t n = v >> 2;
    if (first && !firstSeen) {
      firstSeen = true;
      if (cached_) cached_->reset();
      prev_ = Prev();
    }
    const uint8_t* bytes = in.getPtr();
    in.skip(n);
    if (first && last) {
      abandon();
      handleRect(bytes, n);
    } else if (first) {
      abandon();
      expectedSeq_ = static_cast<uint16_t>(seq + 1);
      saved_ = prev_;
      buffer_.writeBytes(bytes, n);
    } else if (expectedSeq_ == seq) {
      expectedSeq_ = static_cast<uint16_t>(seq + 1);
      try {
        buffer_.writeBytes(bytes, n);
      } catch (...) {
        // Too big to hold: the rest of it cannot be decoded either.
        abandon();
        throw;
      }
      if (last) {
        prev_ = saved_;
        struct Abandon {
          VideoDecoderRfb* d;
          ~Abandon() { d->abandon(); }
        } done{this};
        handleRect(buffer_.data(), buffer_.length());
      }
    } else {
      abandon();
    }
  }
}

void VideoDecoderRfb::handleRect(const uint8_t* data, int32_t length) {
  rdr::MemInStream in(data, length);
  const int32_t encoding = readVarintS16(in);
  const int32_t dx = readVarintS32(in), dy = readVarintS32(in);
  const int32_t dw = readVarintS32(in), dh = readVarintS32(in);
  prev_.x = add(prev_.x, dx);
  prev_.y = add(prev_.y, dy);
  prev_.w = add(prev_.w, dw);
  prev_.h = add(prev_.h, dh);
  in.setCheckpoint();
  if (prev_.w <= 0 || prev_.h <= 0) throw plat::ProtocolError("bad rectangle: empty");
  if (encoding == kColourMapEncoding)
    colourMapEntries(in);
  else if (encoding == kCopyRectEncoding)
    copyRect(in, prev_.x, prev_.y, prev_.w, prev_.h);
  else
    otherRect(encoding, in, prev_.x, prev_.y, prev_.w, prev_.h);
  if (!in.atEnd()) throw plat::ProtocolError("Stream not completely read in handleRect");
}

void VideoDecoderRfb::colourMapEntries(rdr::InStream& in) {
  const int32_t first = in.readU16();
  const PixelFormat& pf = sink_->pixelFormat();
  const int32_t count = pf.trueColour ? 0 : pf.depth >= 16 ? 65536 : 1 << pf.depth;
  ColourMapRW* cm = sink_->colourMap();
  int32_t n = 0;
  while (!in.atEnd()) {
    uint8_t buf[3];
    const uint8_t* rgb = in.readBytes(buf, 3);
    const int32_t index = first + n;
    if (index >= count)
      throw PLAT_PROTOCOL_ERROR("colour-map rectangle: index %d out of range [0,%d)", index, count);
    if (cm) cm->setColour(index, Rgb{rgb[0], rgb[1], rgb[2]});
    n++;
  }
  sink_->colourMapChanged(first, n);
}

void VideoDecoderRfb::copyRect(rdr::InStream& in, int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t sx = readVarintS32(in), sy = readVarintS32(in);
  prev_.offset = plat::Point(add(prev_.offset.x, sx), add(prev_.offset.y, sy));
  const plat::Point off = prev_.offset;
  const plat::Point frame = sink_->size();
  const int64_t srcX = int64_t(x) - off.x, srcY = int64_t(y) - off.y;
  if (srcX < 0 || srcY < 0 || srcX + w > frame.x || srcY + h > frame.y)
    throw PLAT_PROTOCOL_ERROR(
        "bad copy rectangle: %dx%d at %lld,%lld exceeds %dx%d, delta = %d, %d", w, h,
        static_cast<long long>(srcX), static_cast<long long>(srcY), frame.x, frame.y, off.x, off.y);
  // The destination may lie partly outside; the pixel copy clips it.
  const Rect src(static_cast<int32_t>(srcX), static_cast<int32_t>(srcY),
                 static_cast<int32_t>(srcX + w), static_cast<int32_t>(srcY + h));
  const Rect dst(x, y, static_cast<int32_t>(std::min<int64_t>(int64_t(x) + w, INT32_MAX)),
                 static_cast<int32_t>(std::min<int64_t>(int64_t(y) + h, INT32_MAX)));
  const Rect area(std::min(src.tl.x, dst.tl.x), std::min(src.tl.y, dst.tl.y),
                  std::max(src.br.x, dst.br.x), std::max(src.br.y, dst.br.y));
  RenderingHandler* handler = sink_->getRenderingHandler(area);
  PLAT_ASSERT(handler);
  if (FullFramePixelBuffer* pb = handler->getPixelBuffer()) pb->copyRect(dst, off);
  handler->damaged(dst);
  sink_->copyRectDone(dst, off);
}

void VideoDecoderRfb::otherRect(int32_t encoding, rdr::InStream& in, int32_t x, int32_t y,
                                int32_t w, int32_t h) {
  const plat::Point frame = sink_->size();
  if (x < 0 || y < 0 || int64_t(x) + w > frame.x || int64_t(y) + h > frame.y)
    throw PLAT_PROTOCOL_ERROR("bad rectangle: %dx%d at %d,%d exceeds %dx%d", w, h, x, y, frame.x,
                              frame.y);
  const Rect r(x, y, x + w, y + h);
  RenderingHandler* handler = sink_->getRenderingHandler(r);
  PLAT_ASSERT(handler);
  std::unique_ptr<Decoder> decoder;
  if (cached_ && cachedEncoding_ == encoding) {
    decoder = std::move(cached_);
  } else {
    cached_.reset();
    decoder = Decoder::create(encoding, this);
    if (!decoder) throw PLAT_PROTOCOL_ERROR("unknown rect encoding %d", encoding);
  }
  cachedEncoding_ = -1;
  decoder->readRect(r, in, *handler, sink_->pixelFormat());
  cached_ = std::move(decoder);
  cachedEncoding_ = encoding;
  sink_->rectDone(r, encoding);
}

}  // namespace rfb
