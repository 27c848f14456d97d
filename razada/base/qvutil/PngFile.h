#pragma once

#include <csetjmp>
#include <cstdint>

#include "plat/Exception.h"
#include "plat/String.h"
#include "rfb/ImageLoader.h"

struct png_struct_def;
struct png_info_def;

namespace rdr {
class OutStream;
}

namespace rfb {
class PixelBuffer;
}

namespace qvutil {

// The error of reading or writing a PNG image.
class PngException : public plat::Exception {
 public:
  explicit PngException(const char* text);
  PngException(int marker, const char* fmt, ...) PLAT_PRINTF(3, 4);
  ~PngException() override;
};

// A PNG image held in memory that the caller keeps alive. The header is
// read at construction; load decodes the pixels as blue, green, red and
// alpha or filler bytes (byteBGRA or byteBGRX).
class PngFile : public rfb::ImageLoader {
 public:
  // Images larger than this are refused before any pixel memory is taken.
  static constexpr uint32_t kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = int64_t(1) << 26;

  // name only appears in messages; "<unknown>" without one.
  PngFile(uint32_t size, const void* data, bool premultiply = false, const char* name = nullptr);
  ~PngFile() override;
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  plat::Point getSize() override { return plat::Point(width_, height_); }
  rfb::PixelFormat getPf() override { return pf_; }
  // pb must have the image's format.
  void load(rfb::WritablePixelBuffer& pb, plat::Point pos) override;

 private:
  bool readHeader(int* colourType);
  bool readRows(uint8_t* base, ptrdiff_t rowBytes);
  [[noreturn]] void fail();
  static void errorFn(png_struct_def* pp, const char* msg);
  static void warningFn(png_struct_def* pp, const char* msg);
  static void readFn(png_struct_def* pp, uint8_t* out, size_t length);

  uint32_t dataSize_;
  const uint8_t* data_;
  int32_t offset_ = 0;
  rfb::PixelFormat pf_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int passes_ = 1;
  char errorText_[plat::Exception::kMsgSize] = "";
  plat::String name_;
  bool premultiply_;
  png_struct_def* pp_ = nullptr;
  png_info_def* ip_ = nullptr;
};

// The whole buffer as an 8-bit RGB PNG file.
void savePng(rfb::PixelBuffer& pb, rdr::OutStream& out);
// The whole buffer as an uncompressed 24-bit BMP file, rows top to bottom.
void saveBmp(rfb::PixelBuffer& pb, rdr::OutStream& out);

}  // namespace qvutil
