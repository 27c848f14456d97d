#include "rfb/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/JpegDecoder.h"
#include "rfb/JpegErrorBridge.h"
#include "rfb/PixelBuffer.h"
#include "rfb/Region.h"
#include "rfb/TransPixelBuffer.h"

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

// The library's rows: red, green and blue bytes in memory.
const PixelFormat kScanlinePF(24, 24, false, true, 255, 255, 255, 0, 8, 16);

constexpr int32_t kRoom = 512;
constexpr int32_t kOverflowRoom = 4096;

}  // namespace

struct JpegEncoder::Impl {
  jpeg_destination_mgr dest;
  TransPixelBuffer converter;
  jpeg_compress_struct c;
  JpegErrorBridge err;
  rdr::OutStream* os = nullptr;
  rdr::MemOutStream overflow;
  // Where the library writes now: os, or overflow once os's room ran out.
  rdr::OutStream* current = nullptr;

  // The room given is full: the rest of the call goes to the overflow stream.
  static boolean emptyOutputBuffer(j_compress_ptr c) {
    auto* impl = static_cast<Impl*>(c->client_data);
    impl->current->setPtr(impl->current->getEnd());
    impl->current = &impl->overflow;
    impl->overflow.makeRoom(kOverflowRoom);
    impl->dest.next_output_byte = impl->overflow.getPtr();
    impl->dest.free_in_buffer = size_t(impl->overflow.getEnd() - impl->overflow.getPtr());
    return TRUE;
  }
};

namespace {

void initDestination(j_compress_ptr) {}
void termDestination(j_compress_ptr) {}

// Each library call runs under its own recovery point, in a frame that holds
// nothing with a destructor; false with the message in the bridge.
bool startCompress(jpeg_compress_struct* c, JpegErrorBridge* err) {
  if (setjmp(err->jump) != 0) return false;
  jpeg_start_compress(c, FALSE);
  return true;
}

bool writeScanline(jpeg_compress_struct* c, JpegErrorBridge* err, const uint8_t* row) {
  if (setjmp(err->jump) != 0) return false;
  JSAMPROW r = const_cast<JSAMPROW>(row);
  jpeg_write_scanlines(c, &r, 1);
  return true;
}

bool finishCompress(jpeg_compress_struct* c, JpegErrorBridge* err) {
  if (setjmp(err->jump) != 0) return false;
  jpeg_finish_compress(c);
  return true;
}

bool applyQuality(jpeg_compress_struct* c, JpegErrorBridge* err, int quality, bool noTables) {
  if (setjmp(err->jump) != 0) return false;
  jpeg_set_quality(c, quality, TRUE);
  if (noTables) jpeg_suppress_tables(c, TRUE);
  return true;
}

bool createCompress(jpeg_compress_struct* c, JpegErrorBridge* err, bool noJfif) {
  if (setjmp(err->jump) != 0) return false;
  jpeg_create_compress(c);
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  c->dct_method = JDCT_IFAST;
  if (noJfif) c->write_JFIF_header = FALSE;
  return true;
}

}  // namespace

plat::IntParameter& JpegEncoder::qualityParam() { return gJpegQuality; }

JpegEncoder::JpegEncoder(EncoderCallback* callback, int32_t encoding, bool noJfif)
    : Encoder(callback, encoding),
      impl_(std::make_unique<Impl>()),
      protocolMajor_(callback ? callback->protocolMajor() : 4),
      noJfif_(noJfif || protocolMajor_ >= 4) {
  Impl* impl = impl_.get();
  std::memset(&impl->c, 0, sizeof(impl->c));
  impl->c.err = jpeg_std_error(&impl->err.mgr);
  impl->err.mgr.error_exit = jpegErrorExit;
  impl->err.mgr.output_message = outputMessage;
  impl->err.message[0] = 0;
  if (!createCompress(&impl->c, &impl->err, noJfif_)) {
    jpeg_destroy_compress(&impl->c);
    throw JpegException(impl->err.message);
  }
  impl->c.client_data = impl;
  impl->dest.init_destination = initDestination;
  impl->dest.empty_output_buffer = Impl::emptyOutputBuffer;
  impl->dest.term_destination = termDestination;
  impl->c.dest = &impl->dest;
  impl->converter.setPF(kScanlinePF);
  setQuality(gJpegQuality.getInt());
}

JpegEncoder::~JpegEncoder() { jpeg_destroy_compress(&impl_->c); }

void JpegEncoder::setQuality(int quality) {
  if (quality == quality_) return;
  if (quality_ != -1) vlog.debug("SetQuality %d, was %d", quality, quality_);
  // New tables are written with the next image unless the quality byte
  // stands in for them.
  if (!applyQuality(&impl_->c, &impl_->err, quality, protocolMajor_ >= 6))
    throw JpegException(impl_->err.message);
  quality_ = quality;
}

void JpegEncoder::adjustRegion(Region& region, Point origin) {
  region = Region::alignedToGrid(region, Point(kBlock, kBlock), origin);
}

void JpegEncoder::giveRoom() {
  Impl* impl = impl_.get();
  impl->os->makeRoom(kRoom);
  impl->current = impl->os;
  impl->dest.next_output_byte = impl->os->getPtr();
  impl->dest.free_in_buffer = size_t(impl->os->getEnd() - impl->os->getPtr());
}

void JpegEncoder::takeOutput() {
  Impl* impl = impl_.get();
  impl->current->setPtr(impl->dest.next_output_byte);
  if (impl->current == &impl->overflow) {
    impl->os->writeBytes(impl->overflow.data(), impl->overflow.length());
    impl->overflow.clear();
    impl->current = impl->os;
  }
}

void JpegEncoder::encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& /*target*/,
                             const PixelBuffer& source) {
  Impl* impl = impl_.get();
  jpeg_compress_struct* c = &impl->c;
  // The converter only reads from the source, through its colour map when
  // it has one. A map may change under the same format: its table is built
  // afresh for every rectangle.
  if (!source.getPf().trueColour) impl->converter.setSource(nullptr);
  impl->converter.setSource(const_cast<PixelBuffer*>(&source));
  c->image_width = JDIMENSION(r.width());
  c->image_height = JDIMENSION(r.height());
  impl->os = &os;
  impl->overflow.clear();
  try {
    if (protocolMajor_ >= 6) os.writeU8(uint8_t(quality_));
    giveRoom();
    bool ok = startCompress(c, &impl->err);
    takeOutput();
    for (int32_t y = r.tl.y; ok && y < r.br.y; y++) {
      giveRoom();
      int32_t stride = 0;
      const uint8_t* row = impl->converter.getPixelsR(Rect(r.tl.x, y, r.br.x, y + 1), &stride);
      ok = writeScanline(c, &impl->err, row);
      takeOutput();
    }
    if (ok) {
      giveRoom();
      ok = finishCompress(c, &impl->err);
      takeOutput();
    }
    if (!ok) throw JpegException(impl->err.message);
  } catch (...) {
    // The object stays usable for the next rectangle.
    jpeg_abort_compress(c);
    impl->os = nullptr;
    throw;
  }
  impl->os = nullptr;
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
