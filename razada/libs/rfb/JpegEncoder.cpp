#include "rfb/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rfb/JpegErrorBridge.h"
#include "rdr/OutStream.h"
#include "rfb/JpegDecoder.h"
#include "rfb/PixelBuffer.h"
#include "rfb/PixelIo.h"

namespace rfb {

namespace {

plat::LogSrc vlog("JpegEncoder");

plat::IntParameter gJpegQuality(
    "JpegQuality", "Default JPEG compression.  0 - Maximum compression, 100 = Maximum quality", 50,
    false, nullptr, 0, 100);

void outputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX + 1];
  (*cinfo->err->format_message)(cinfo, text);
  vlog.info("JPEG error: %s", text);
}

// Compresses rows (RGB, w x h) into a fresh malloc'd block; false with the
// library's message on failure. No C++ object lives in this frame.
bool compressRgb(const uint8_t* rgb, int w, int h, int quality, bool tablesOff, bool noJfif,
                 unsigned char** out, unsigned long* size, char* message) {
  jpeg_compress_struct c;
  JpegErrorBridge err;
  std::memset(&c, 0, sizeof(c));
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = outputMessage;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&c);
    std::memcpy(message, err.message, sizeof(err.message));
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, out, size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.dct_method = JDCT_IFAST;
  if (noJfif) c.write_JFIF_header = FALSE;
  if (tablesOff) jpeg_suppress_tables(&c, TRUE);
  jpeg_start_compress(&c, tablesOff ? FALSE : TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb + size_t(c.next_scanline) * size_t(w) * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

}  // namespace

plat::IntParameter& JpegEncoder::qualityParam() { return gJpegQuality; }

JpegEncoder::JpegEncoder(EncoderCallback* callback, int32_t encoding, bool noJfif)
    : Encoder(callback, encoding),
      protocolMajor_(callback ? callback->protocolMajor() : 4),
      noJfif_(noJfif || protocolMajor_ >= 4) {
  setQuality(gJpegQuality.getInt());
}

JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::setQuality(int quality) {
  if (quality == quality_) return;
  if (quality_ != -1) vlog.debug("SetQuality %d, was %d", quality, quality_);
  quality_ = quality;
}

void JpegEncoder::encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                             const PixelBuffer& source) {
  const int w = r.width(), h = r.height();
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  const PixelFormat& pf = source.getPf();
  const int bytes = pf.bpp / 8;
  std::vector<uint8_t> raw(size_t(w) * size_t(h) * size_t(bytes));
  source.getImage(raw.data(), r, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      Rgba c;
      pf.rgbaFromPixel(pixelio::load(&raw[(size_t(y) * size_t(w) + size_t(x)) * size_t(bytes)], bytes),
                       &c, nullptr);
      uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      p[0] = uint8_t(c.r);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.b);
    }
  int q = quality_ < 1 ? 1 : quality_ > 100 ? 100 : quality_;
  bool tablesOff = protocolMajor_ >= 6;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX + 1] = {};
  bool ok = compressRgb(rgb.data(), w, h, q, tablesOff, noJfif_, &out, &size, message);
  if (!ok) {
    free(out);
    throw JpegException(message);
  }
  if (tablesOff) os.writeU8(uint8_t(quality_));
  os.writeBytes(out, int32_t(size));
  free(out);
}

bool JpegEncoder::processSettings(rdr::InStream& in) {
  uint16_t id = in.readU16();
  if (id == 1) {
    uint32_t q = in.readU32();
    if (q >= 101) throw PLAT_PROTOCOL_ERROR("jpeg quality %d out of range", int32_t(q));
    setQuality(int(q));
  } else {
    vlog.debug("unknown Id: %d", int(id));
  }
  return true;
}

}  // namespace rfb
