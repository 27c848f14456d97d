#include "rfb/Decoder.h"

#include <algorithm>
#include <map>

#include "plat/Exception.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Encodings.h"
#include "rfb/HextileDecoder.h"
#include "rfb/JpegDecoder.h"
#include "rfb/JrleDecoder.h"
#include "rfb/RREDecoder.h"
#include "rfb/RawDecoder.h"
#include "rfb/RenderingHandler.h"
#include "rfb/TRLEDecoder.h"
#include "rfb/ZRLEDecoder.h"

namespace rfb {

namespace {

std::map<int32_t, Decoder::Creator>& registry() {
  static std::map<int32_t, Decoder::Creator> decoders;
  return decoders;
}

}  // namespace

Decoder::~Decoder() = default;

std::unique_ptr<Decoder> Decoder::create(int32_t encoding, DecoderCallback* callback) {
  auto it = registry().find(encoding);
  if (it == registry().end() || !it->second) return nullptr;
  return it->second(callback);
}

void Decoder::registerDecoder(int32_t encoding, Creator creator) {
  registry()[encoding] = std::move(creator);
}

void Decoder::supportedEncodings(int32_t count, const int32_t* encodings,
                                 std::vector<int32_t>& out) {
  const auto& reg = registry();
  for (int32_t i = 0; i < count; i++)
    if (reg.count(encodings[i])) out.push_back(encodings[i]);
  for (auto it = reg.rbegin(); it != reg.rend(); ++it)
    if (std::find(encodings, encodings + std::max(count, 0), it->first) ==
        encodings + std::max(count, 0))
      out.push_back(it->first);
}

FullFramePixelBuffer& Decoder::targetFor(RenderingHandler& handler, const PixelFormat& pf) {
  FullFramePixelBuffer* pb = handler.getPixelBuffer();
  if (!pb) throw plat::Exception("Decoder: no pixel buffer to draw into");
  // A mismatch would make the copies read past the decoded pixels.
  if (pb->getPf().bpp != pf.bpp || (pf.bpp != 8 && pf.bpp != 16 && pf.bpp != 24 && pf.bpp != 32))
    throw plat::ProtocolError("pixel format does not suit the target buffer");
  return *pb;
}

void registerDecoders() {
  // Protocol 3 carries compressed data behind a length.
  auto prefixed = [](DecoderCallback* cb) { return cb->protocolMajor() == 3; };
  Decoder::registerDecoder(encodingRaw,
                           [](DecoderCallback* cb) { return std::make_unique<RawDecoder>(cb); });
  Decoder::registerDecoder(encodingRRE,
                           [](DecoderCallback* cb) { return std::make_unique<RREDecoder>(cb); });
  Decoder::registerDecoder(
      encodingHextile, [](DecoderCallback* cb) { return std::make_unique<HextileDecoder>(cb); });
  Decoder::registerDecoder(encodingZRLE, [prefixed](DecoderCallback* cb) {
    return std::make_unique<ZRLEDecoder>(cb, prefixed(cb), 64);
  });
  Decoder::registerDecoder(encodingZRLE2, [prefixed](DecoderCallback* cb) {
    return std::make_unique<ZRLE2Decoder>(cb, prefixed(cb), 64);
  });
  Decoder::registerDecoder(encodingTRLE, [](DecoderCallback* cb) {
    return std::make_unique<TRLEDecoder>(cb, 16, false);
  });
  Decoder::registerDecoder(encodingJPEG,
                           [](DecoderCallback* cb) { return std::make_unique<JpegDecoder>(cb); });
  Decoder::registerDecoder(encodingJRLE,
                           [](DecoderCallback* cb) { return std::make_unique<JrleDecoder>(cb); });
  Decoder::registerDecoder(encodingZlib, [prefixed](DecoderCallback* cb) {
    return std::make_unique<ZlibDecoder>(cb, prefixed(cb));
  });
}

}  // namespace rfb
