#include "rfb/Encoder.h"

#include <map>

#include "rfb/DecoderCallback.h"
#include "rfb/Region.h"

namespace rfb {

namespace {

std::map<int32_t, Encoder::Creator>& registry() {
  static std::map<int32_t, Encoder::Creator> encoders;
  return encoders;
}

}  // namespace

EncoderCallback::~EncoderCallback() = default;

uint8_t* EncoderCallback::getBuffer(int32_t bytesPerPixel, int32_t minPixels, int32_t maxPixels,
                                    int32_t* outPixels) {
  return growScratch(scratch_, scratchLimit_, bytesPerPixel, minPixels, maxPixels, outPixels);
}

std::vector<Rect> EncoderCallback::getRects(const Region& region) {
  std::vector<Rect> out;
  if (region.isEmpty()) return out;
  for (const RgnRect& box : region) out.push_back(Rect(box));
  return out;
}

Encoder::~Encoder() = default;

std::vector<Rect> Encoder::getRects(const Region& region) { return callback_->getRects(region); }

bool Encoder::writeRegion(const Region& region, const PixelBuffer& target,
                          const PixelBuffer& source, Region* sentRegion) {
  for (const Rect& r : getRects(region)) writeRect(r, target, source);
  return true;
}

bool Encoder::writeRect(const Rect& r, const PixelBuffer& target, const PixelBuffer& source) {
  rdr::OutStream* os = callback_->startRect(r, encoding_, 1);
  if (!os) return false;
  encodeRect(r, *os, target, source);
  callback_->endRect(0);
  return true;
}

std::unique_ptr<Encoder> Encoder::create(int32_t encoding, EncoderCallback* callback) {
  auto it = registry().find(encoding);
  if (it == registry().end() || !it->second) return nullptr;
  return it->second(callback, encoding);
}

bool Encoder::isSupported(int32_t encoding) { return registry().count(encoding) != 0; }

void Encoder::registerEncoder(int32_t encoding, Creator creator, bool add) {
  if (add)
    registry()[encoding] = std::move(creator);
  else
    registry().erase(encoding);
}

const std::vector<int32_t>& Encoder::registeredEncodings() {
  static std::vector<int32_t> numbers;
  numbers.clear();
  for (const auto& entry : registry()) numbers.push_back(entry.first);
  return numbers;
}

}  // namespace rfb
