// JRLE rectangles: arbitrary bytes, or (top bit of the first byte set)
// sub-rectangles built here from the input so that the decoder gets past
// zlib and JPEG and into the band and sub-rectangle bookkeeping.
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "DecoderFuzz.h"
#include "rfb/Encodings.h"

namespace {

struct JpegFail {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpegFail(j_common_ptr c) { longjmp(reinterpret_cast<JpegFail*>(c->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

// A JPEG of w x h whose samples repeat the given bytes, without tables when
// abbreviated; empty on failure.
std::vector<uint8_t> makeJpeg(int w, int h, const uint8_t* samples, size_t n, int quality,
                              bool abbreviated) {
  // Rectangles here are under 100 pixels wide: larger images only cost time.
  if (w < 1 || h < 1 || w > 128 || n == 0) return {};
  std::vector<uint8_t> rgb(size_t(w) * 3);
  jpeg_compress_struct c;
  JpegFail err;
  std::memset(&c, 0, sizeof(c));
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.output_message = jpegQuiet;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&c);
    free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (abbreviated) jpeg_suppress_tables(&c, TRUE);
  jpeg_start_compress(&c, abbreviated ? FALSE : TRUE);
  size_t at = 0;
  while (c.next_scanline < c.image_height) {
    for (auto& s : rgb) s = samples[at++ % n];
    JSAMPROW row = rgb.data();
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> result(out, out + size);
  free(out);
  return result;
}

// Segments of [width u16][type][height][length][length bytes]: type 1 sends
// the bytes as run-length data through one deflate stream with a length
// before each part; type 0 sends a JPEG of width x height made from them
// (under protocol 6 behind a quality byte, without tables); anything else
// goes out as it stands.
std::vector<uint8_t> buildBody(const uint8_t* data, size_t size, bool v6) {
  std::vector<uint8_t> out;
  if (size < 4) return out;
  size_t at = 4 + size_t(1 + data[3] % 3) * 4;
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  if (deflateInit(&z, 1) != Z_OK) return out;
  while (at + 5 <= size) {
    const uint8_t* h = data + at;
    size_t n = std::min<size_t>(h[4], size - at - 5);
    const uint8_t* payload = h + 5;
    at += 5 + n;
    out.insert(out.end(), h, h + 3);
    if (h[2] == 1) {
      std::vector<uint8_t> c(n + 64);
      z.next_in = const_cast<Bytef*>(payload);
      z.avail_in = uInt(n);
      z.next_out = c.data();
      z.avail_out = uInt(c.size());
      if (n > 0 && deflate(&z, Z_SYNC_FLUSH) != Z_OK) break;
      c.resize(c.size() - z.avail_out);
      uint32_t len = uint32_t(c.size());
      const uint8_t prefix[4] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8),
                                 uint8_t(len)};
      out.insert(out.end(), prefix, prefix + 4);
      out.insert(out.end(), c.begin(), c.end());
    } else if (h[2] == 0) {
      int quality = 30 + (h[3] >> 5) * 10;
      if (v6) out.push_back(uint8_t(quality));
      std::vector<uint8_t> jpeg = makeJpeg((h[0] << 8) | h[1], h[3] % 17, payload, n, quality, v6);
      out.insert(out.end(), jpeg.begin(), jpeg.end());
    } else {
      out.insert(out.end(), payload, payload + n);
    }
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (data[0] & 0x80) {
    std::vector<uint8_t> body = buildBody(data, size, rfbfuzz::pickMajor(data[1], true) == 6);
    rfbfuzz::runDecoder(rfb::encodingJRLE, data, size, &body, true);
  } else {
    rfbfuzz::runDecoder(rfb::encodingJRLE, data, size, nullptr, true);
  }
  return 0;
}
