#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "rfb/Decoder.h"

namespace rfb {

// A failure reported by the JPEG library.
class JpegException : public plat::Exception {
 public:
  explicit JpegException(const char* message);
  ~JpegException() override;
};

// Encoding 21: one JPEG image per rectangle, from SOI to EOI with no length
// before it; from protocol 6 on a quality byte stands in for the tables.
// The image's bytes are gathered as they arrive (the marker structure tells
// where it ends) and decoded once whole, so nothing is read past its end.
class JpegDecoder : public Decoder {
 public:
  explicit JpegDecoder(DecoderCallback* callback);
  ~JpegDecoder() override;

  void readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                const PixelFormat& pf) override;
  void abandonRect() override;

  // An image may not hold more bytes than this beyond its raw pixels.
  static constexpr int64_t kSlackBytes = int64_t(1) << 20;

 private:
  struct Impl;
  // Feeds buffered input to the scanner; true once EOI was taken.
  bool scan(rdr::InStream& in);
  void decode(const Rect& rect, RenderingHandler& handler, const PixelFormat& pf);
  void installTables(int quality);

  std::unique_ptr<Impl> impl_;
  int protocolMajor_;
  int quality_ = -1;
  bool started_ = false;
  std::vector<uint8_t> data_;
  // Rows on their way to targets the library cannot write directly.
  static constexpr int kRows = 16;
  std::vector<uint8_t> rgbRows_;
  std::vector<uint8_t> pixelRows_;
  int64_t limit_ = 0;
  // Marker scanner state.
  int scanState_ = 0;
  int32_t segmentLeft_ = 0;
  uint8_t lengthHigh_ = 0;
  bool entropy_ = false;
  // The image holds quantisation or Huffman tables.
  bool carriesTables_ = false;
};

}  // namespace rfb
