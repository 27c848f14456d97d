#include "rfb/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rfb/DecoderCallback.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/JpegErrorBridge.h"
#include "rfb/PixelIo.h"
#include "rfb/PixelWiden.h"
#include "rfb/RenderingHandler.h"

namespace rfb {

namespace {

plat::LogSrc vlog("JpegDecoder");

void outputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX + 1];
  (*cinfo->err->format_message)(cinfo, text);
  vlog.info("JPEG error: %s", text);
}

enum ScanState { kSoi0, kSoi1, kMarkerFF, kMarker, kLen0, kLen1, kSkip, kEntropy, kEntropyFF };

}  // namespace

JpegException::JpegException(const char* message) : plat::Exception("JPEG error: ") {
  appendf("%s", message);
}
JpegException::~JpegException() = default;

struct JpegDecoder::Impl {
  jpeg_decompress_struct cinfo;
  JpegErrorBridge err;
  // How the current image's rows reach the target.
  struct Layout {
    FullFramePixelBuffer* pb = nullptr;
    J_COLOR_SPACE direct = JCS_UNKNOWN;
    int pad = 0;  // 1: the library's 255 in the last byte cleared; 2: in the first
    bool inPlace = false;
    int bytes = 0;
    size_t width = 0;
  } layout;
};

// Runs a library call with the error bridge set; nothing with a destructor
// may live in these frames.
#define JPEG_TRY(impl) if (setjmp((impl)->err.jump) == 0)
#define JPEG_FAIL(impl) throw JpegException((impl)->err.message)

JpegDecoder::JpegDecoder(DecoderCallback* callback)
    : Decoder(callback),
      impl_(std::make_unique<Impl>()),
      protocolMajor_(callback ? callback->protocolMajor() : 4) {
  std::memset(&impl_->cinfo, 0, sizeof(impl_->cinfo));
  impl_->cinfo.err = jpeg_std_error(&impl_->err.mgr);
  impl_->err.mgr.error_exit = jpegErrorExit;
  impl_->err.mgr.output_message = outputMessage;
  impl_->err.message[0] = 0;
  JPEG_TRY(impl_.get()) { jpeg_create_decompress(&impl_->cinfo); }
  else JPEG_FAIL(impl_.get());
}

JpegDecoder::~JpegDecoder() { jpeg_destroy_decompress(&impl_->cinfo); }

void JpegDecoder::installTables(int quality) {
  // The tables of a quality are what the compressor derives from it: let a
  // compressor write them as an abbreviated table stream and read that.
  jpeg_compress_struct c;
  JpegErrorBridge cerr;
  std::memset(&c, 0, sizeof(c));
  c.err = jpeg_std_error(&cerr.mgr);
  cerr.mgr.error_exit = jpegErrorExit;
  cerr.mgr.output_message = outputMessage;
  unsigned char* tables = nullptr;
  unsigned long size = 0;
  bool ok = false;
  if (setjmp(cerr.jump) == 0) {
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &tables, &size);
    c.image_width = 1;
    c.image_height = 1;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_write_tables(&c);
    ok = true;
  }
  jpeg_destroy_compress(&c);
  if (!ok) {
    free(tables);
    throw JpegException(cerr.message);
  }
  Impl* impl = impl_.get();
  JPEG_TRY(impl) {
    jpeg_mem_src(&impl->cinfo, tables, size);
    jpeg_read_header(&impl->cinfo, FALSE);
  }
  else {
    free(tables);
    JPEG_FAIL(impl);
  }
  free(tables);
}

bool JpegDecoder::scan(rdr::InStream& in) {
  for (;;) {
    if (in.nUnread() == 0) in.check(true, 1);
    const uint8_t* const start = in.getPtr();
    const uint8_t* const end = in.getEnd();
    const uint8_t* p = start;
    bool done = false;
    while (p < end && !done) {
      if (scanState_ == kEntropy) {
        const void* ff = std::memchr(p, 0xFF, size_t(end - p));
        if (!ff) {
          p = end;
          break;
        }
        p = static_cast<const uint8_t*>(ff) + 1;
        scanState_ = kEntropyFF;
        continue;
      }
      if (scanState_ == kSkip) {
        int32_t n = int32_t(std::min<ptrdiff_t>(segmentLeft_, end - p));
        p += n;
        segmentLeft_ -= n;
        if (segmentLeft_ == 0) scanState_ = entropy_ ? kEntropy : kMarkerFF;
        continue;
      }
      uint8_t b = *p++;
      switch (scanState_) {
        case kSoi0:
          if (b != 0xFF) throw plat::ProtocolError("JPEG image does not start with SOI");
          scanState_ = kSoi1;
          break;
        case kSoi1:
          if (b != 0xD8) throw plat::ProtocolError("JPEG image does not start with SOI");
          scanState_ = kMarkerFF;
          break;
        case kMarkerFF:
          if (b != 0xFF) throw plat::ProtocolError("JPEG marker expected");
          scanState_ = kMarker;
          break;
        case kMarker:
        case kEntropyFF:
          if (b == 0xFF) break;  // fill byte
          if (scanState_ == kEntropyFF && (b == 0x00 || (b >= 0xD0 && b <= 0xD7))) {
            scanState_ = kEntropy;
            break;
          }
          if (b == 0xD9) {
            done = true;
          } else if (b == 0x01 || (b >= 0xD0 && b <= 0xD7)) {
            scanState_ = entropy_ ? kEntropy : kMarkerFF;
          } else {
            entropy_ = b == 0xDA;  // entropy-coded data follow the scan header
            if (b == 0xDB || b == 0xC4) carriesTables_ = true;
            scanState_ = kLen0;
          }
          break;
        case kLen0:
          lengthHigh_ = b;
          scanState_ = kLen1;
          break;
        case kLen1:
          segmentLeft_ = ((lengthHigh_ << 8) | b) - 2;
          if (segmentLeft_ < 0) throw plat::ProtocolError("JPEG segment length too small");
          scanState_ = segmentLeft_ > 0 ? kSkip : (entropy_ ? kEntropy : kMarkerFF);
          break;
        default:
          break;
      }
    }
    // Whole buffered spans at a time; what is taken is never read again.
    if (int64_t(data_.size()) + (p - start) > limit_)
      throw plat::ProtocolError("JPEG image too large");
    data_.insert(data_.end(), start, p);
    in.setPtr(p);
    in.setCheckpoint();
    if (done) return true;
  }
}

void JpegDecoder::readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                           const PixelFormat& pf) {
  resumable([&] {
    targetFor(handler, pf);
    if (!started_) {
      if (protocolMajor_ >= 6) {
        int q = in.readU8();
        in.setCheckpoint();
        if (q != quality_) {
          installTables(q);
          quality_ = q;
        }
      }
      data_.clear();
      scanState_ = kSoi0;
      entropy_ = false;
      carriesTables_ = false;
      limit_ = int64_t(rect.width()) * rect.height() * 3 + kSlackBytes;
      started_ = true;
    }
    scan(in);
    started_ = false;
    // Tables in the image replace those of the quality byte in the library:
    // the next byte, even the same one, must install its own again.
    if (carriesTables_) quality_ = -1;
    decode(rect, handler, pf);
  });
}

void JpegDecoder::abandonRect() {
  started_ = false;
  data_.clear();
  // A failure may have come half-way through installing tables.
  quality_ = -1;
}

namespace {

// The library's output colour space that lays pixels out in memory as pf
// does, or JCS_UNKNOWN. Without alpha the fourth byte must be 0, which the
// library's four-byte spaces set to 255: it is cleared in each band of rows
// while they are still in the cache (*pad 1: the last byte, 2: the first).
[[gnu::noinline]] J_COLOR_SPACE directSpace(const PixelFormat& pf, int* padOut) {
  *padOut = 0;
  if (!pf.trueColour || pf.redMax != 255 || pf.greenMax != 255 || pf.blueMax != 255 ||
      pf.redShift % 8 != 0 || pf.greenShift % 8 != 0 || pf.blueShift % 8 != 0)
    return JCS_UNKNOWN;
  auto pos = [&](int shift) { return pf.bpp == 32 && pf.bigEndian ? 3 - shift / 8 : shift / 8; };
  const int r = pos(pf.redShift), g = pos(pf.greenShift), b = pos(pf.blueShift);
  if (pf.bpp == 24) {
    if (r == 0 && g == 1 && b == 2) return JCS_EXT_RGB;
    if (r == 2 && g == 1 && b == 0) return JCS_EXT_BGR;
    return JCS_UNKNOWN;
  }
  if (pf.bpp != 32) return JCS_UNKNOWN;
  J_COLOR_SPACE cs, narrow;
  int pad;
  if (r == 0 && g == 1 && b == 2) {
    cs = JCS_EXT_RGBA;
    narrow = JCS_EXT_RGBX;
    pad = 3;
  } else if (r == 2 && g == 1 && b == 0) {
    cs = JCS_EXT_BGRA;
    narrow = JCS_EXT_BGRX;
    pad = 3;
  } else if (r == 1 && g == 2 && b == 3) {
    cs = JCS_EXT_ARGB;
    narrow = JCS_EXT_XRGB;
    pad = 0;
  } else if (r == 3 && g == 2 && b == 1) {
    cs = JCS_EXT_ABGR;
    narrow = JCS_EXT_XBGR;
    pad = 0;
  } else {
    return JCS_UNKNOWN;
  }
  if (pf.alphaMax == 0) {
    *padOut = pad == 3 ? 1 : 2;
    return narrow;
  }
  if (pf.alphaMax != 255 || pf.alphaShift % 8 != 0 || pos(pf.alphaShift) != pad) return JCS_UNKNOWN;
  return cs;
}

}  // namespace

void JpegDecoder::decode(const Rect& rect, RenderingHandler& handler, const PixelFormat& pf) {
  Impl* impl = impl_.get();
  jpeg_decompress_struct* cinfo = &impl->cinfo;
  JPEG_TRY(impl) {
    jpeg_mem_src(cinfo, data_.data(), static_cast<unsigned long>(data_.size()));
    jpeg_read_header(cinfo, TRUE);
  }
  else {
    jpeg_abort_decompress(cinfo);
    JPEG_FAIL(impl);
  }
  // Checked before the library allocates anything for the image.
  if (int32_t(cinfo->image_width) != rect.width() ||
      int32_t(cinfo->image_height) != rect.height() || cinfo->num_components != 3) {
    int w = int(cinfo->image_width), h = int(cinfo->image_height);
    int cs = int(cinfo->jpeg_color_space), comps = int(cinfo->num_components);
    jpeg_abort_decompress(cinfo);
    throw PLAT_PROTOCOL_ERROR("bad jpeg header %dx%d colorspace %d components %d", w, h, cs, comps);
  }
  // Rows go straight into the target when its layout is one the library
  // writes; otherwise through RGB rows and a conversion, clipped. Kept in
  // the implementation, out of the way of the library's long jump.
  Impl::Layout& out = impl->layout;
  out.pb = handler.getPixelBuffer();
  out.direct = directSpace(pf, &out.pad);
  out.inPlace = out.direct != JCS_UNKNOWN && out.pb->getRect().encloses(rect);
  out.bytes = pf.bpp / 8;
  out.width = size_t(rect.width());
  if (!out.inPlace) {
    rgbRows_.resize(out.width * 3 * kRows);
    pixelRows_.resize(out.width * size_t(out.bytes) * kRows);
  }
  volatile int32_t y = rect.tl.y;
  const int32_t bandTop = y;
  volatile bool ok = false;
  JPEG_TRY(impl) {
    const Impl::Layout& o = impl->layout;
    FullFramePixelBuffer* const pb = o.pb;
    const bool inPlace = o.inPlace;
    const int bytes = o.bytes;
    const size_t w = o.width;
    const int pad = o.pad;
    cinfo->out_color_space = inPlace ? o.direct : JCS_RGB;
    cinfo->dct_method = JDCT_IFAST;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
      const int32_t top = y;
      const int want = int(std::min<int32_t>(kRows, rect.br.y - top));
      JSAMPROW rows[kRows];
      int32_t stride = 0;
      uint8_t* base;
      uint8_t* target = nullptr;
      int32_t targetStride = 0;
      if (inPlace) {
        target = pb->getPixelsRW(Rect(rect.tl.x, top, rect.br.x, top + want), &targetStride);
        targetStride *= bytes;
      }
      if (inPlace) {
        base = target;
        stride = targetStride;
      } else {
        base = rgbRows_.data();
        stride = int32_t(w * 3);
      }
      for (int k = 0; k < want; k++) rows[k] = base + ptrdiff_t(k) * stride;
      const int got = int(jpeg_read_scanlines(cinfo, rows, JDIMENSION(want)));
      if (got == 0) break;
      if (inPlace) {
        for (int k = 0; k < got && pad; k++) {
          if (pad == 1)
            pixelwiden::clearPad<true>(rows[k], int32_t(w));
          else
            pixelwiden::clearPad<false>(rows[k], int32_t(w));
        }
      } else {
        for (size_t i = 0; i < w * size_t(got); i++) {
          const uint8_t* s = &rgbRows_[i * 3];
          pixelio::store(&pixelRows_[i * size_t(bytes)], bytes,
                         pf.pixelFromRGBA(Rgba{s[0], s[1], s[2], 255}, nullptr));
        }
        pb->imageRect(Rect(rect.tl.x, top, rect.br.x, top + got), pixelRows_.data());
      }
      y = top + got;
    }
    jpeg_finish_decompress(cinfo);
    ok = true;
  }
  if (!ok) {
    jpeg_abort_decompress(cinfo);
    if (y > bandTop) handler.damaged(Rect(rect.tl.x, bandTop, rect.br.x, int32_t(y)));
    JPEG_FAIL(impl);
  }
  handler.damaged(rect);
}

}  // namespace rfb
