#include "rfb/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rfb/JpegErrorBridge.h"
#include "rfb/DecoderCallback.h"
#include "rfb/FullFramePixelBuffer.h"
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
};

// Runs a library call with the error bridge set; nothing with a destructor
// may live in these frames.
#define JPEG_TRY(impl) if (setjmp((impl)->err.jump) == 0)
#define JPEG_FAIL(impl) throw JpegException((impl)->err.message)

JpegDecoder::JpegDecoder(DecoderCallback* callback)
    : Decoder(callback), impl_(std::make_unique<Impl>()),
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
    uint8_t b = in.readU8();
    if (int64_t(data_.size()) >= limit_) throw plat::ProtocolError("JPEG image too large");
    data_.push_back(b);
    bool done = false;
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
      case kSkip:
        if (--segmentLeft_ == 0) scanState_ = entropy_ ? kEntropy : kMarkerFF;
        break;
      case kEntropy:
        if (b == 0xFF) scanState_ = kEntropyFF;
        break;
    }
    in.setCheckpoint();
    if (done) return true;
  }
}

void JpegDecoder::readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                           const PixelFormat& pf) {
  FullFramePixelBuffer& target = targetFor(handler, pf);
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
    limit_ = int64_t(rect.width()) * rect.height() * 3 + kSlackBytes;
    started_ = true;
  }
  scan(in);
  started_ = false;
  decode(rect, handler, pf);
  (void)target;
}

void JpegDecoder::decode(const Rect& rect, RenderingHandler& handler, const PixelFormat& pf) {
  Impl* impl = impl_.get();
  jpeg_decompress_struct* cinfo = &impl->cinfo;
  JPEG_TRY(impl) {
    jpeg_mem_src(cinfo, data_.data(), static_cast<unsigned long>(data_.size()));
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;
    cinfo->dct_method = JDCT_IFAST;
    jpeg_calc_output_dimensions(cinfo);
  }
  else {
    jpeg_abort_decompress(cinfo);
    JPEG_FAIL(impl);
  }
  // Checked before the library allocates anything for the image.
  if (int32_t(cinfo->output_width) != rect.width() ||
      int32_t(cinfo->output_height) != rect.height() || cinfo->out_color_space != JCS_RGB ||
      cinfo->output_components != 3 || cinfo->num_components != 3) {
    int w = int(cinfo->output_width), h = int(cinfo->output_height);
    int cs = int(cinfo->jpeg_color_space), comps = int(cinfo->num_components);
    jpeg_abort_decompress(cinfo);
    throw PLAT_PROTOCOL_ERROR("bad jpeg header %dx%d colorspace %d components %d", w, h, cs,
                              comps);
  }
  FullFramePixelBuffer* pb = handler.getPixelBuffer();
  std::vector<uint8_t> row(size_t(rect.width()) * 3);
  volatile int32_t y = rect.tl.y;
  const int32_t bandTop = y;
  volatile bool ok = false;
  JPEG_TRY(impl) {
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
      JSAMPROW rows[1] = {row.data()};
      if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
      for (int32_t x = 0; x < rect.width(); x++) {
        const uint8_t* p = row.data() + x * 3;
        pb->setPixel(plat::Point(rect.tl.x + x, int32_t(y)),
                     pf.pixelFromRGBA(Rgba{p[0], p[1], p[2], 255}, nullptr));
      }
      y = y + 1;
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
