#include "qvutil/PngFile.h"

#include <png.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/OutStream.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/TransPixelBuffer.h"

namespace qvutil {

PngException::PngException(const char* text) : plat::Exception(text) { setType("PngException"); }

PngException::PngException(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  setType("PngException");
}

PngException::~PngException() = default;

// ---- reading ----

PngFile::PngFile(uint32_t size, const void* data, bool premultiply, const char* name)
    : dataSize_(size),
      data_(static_cast<const uint8_t*>(data)),
      name_(name ? name : "<unknown>"),
      premultiply_(premultiply) {
  pp_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, errorFn, warningFn);
  PLAT_ASSERT(pp_);
  ip_ = png_create_info_struct(pp_);
  if (!ip_) {
    png_destroy_read_struct(&pp_, nullptr, nullptr);
    PLAT_ASSERT(ip_);
  }
  int colourType = 0;
  bool ok = readHeader(&colourType);
  if (!ok) {
    png_destroy_read_struct(&pp_, &ip_, nullptr);
    fail();
  }
  if (int64_t(width_) * height_ > kMaxPixels) {
    png_destroy_read_struct(&pp_, &ip_, nullptr);
    throw PngException(1, "PNG image of %dx%d is too large: %s", width_, height_, name_.c_str());
  }
  if (colourType == PNG_COLOR_TYPE_RGB) {
    pf_ = rfb::PixelFormat::byteBGRX();
  } else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
    pf_ = rfb::PixelFormat::byteBGRA();
  } else {
    png_destroy_read_struct(&pp_, &ip_, nullptr);
    throw PngException(1, "PNG color type %d not supported: %s", colourType, name_.c_str());
  }
}

PngFile::~PngFile() {
  if (pp_) png_destroy_read_struct(&pp_, &ip_, nullptr);
}

void PngFile::fail() { throw PngException(1, "%s: %s", errorText_, name_.c_str()); }

// libpng returns here through longjmp: no object with a destructor may live
// in this frame.
bool PngFile::readHeader(int* colourType) {
  if (setjmp(png_jmpbuf(pp_))) return false;
  png_set_read_fn(pp_, this, readFn);
  // Refused before the image header's size can reach any allocation.
  png_set_user_limits(pp_, kMaxSide, kMaxSide);
  png_read_info(pp_, ip_);
  png_set_bgr(pp_);
  png_set_expand(pp_);
  png_set_strip_16(pp_);
  png_set_gray_to_rgb(pp_);
  png_byte ct = png_get_color_type(pp_, ip_);
  if (!(ct & PNG_COLOR_MASK_ALPHA) && !png_get_valid(pp_, ip_, PNG_INFO_tRNS))
    png_set_filler(pp_, 0, PNG_FILLER_AFTER);
  // Interlaced images come in passes over the same rows.
  passes_ = png_set_interlace_handling(pp_);
  png_read_update_info(pp_, ip_);
  width_ = int32_t(png_get_image_width(pp_, ip_));
  height_ = int32_t(png_get_image_height(pp_, ip_));
  *colourType = png_get_color_type(pp_, ip_);
  return true;
}

bool PngFile::readRows(uint8_t* base, ptrdiff_t rowBytes) {
  if (setjmp(png_jmpbuf(pp_))) return false;
  for (int pass = 0; pass < passes_; pass++)
    for (int32_t y = 0; y < height_; y++) png_read_row(pp_, base + y * rowBytes, nullptr);
  return true;
}

void PngFile::load(rfb::WritablePixelBuffer& pb, plat::Point pos) {
  PLAT_ASSERT(pb.getPf().equal(pf_));
  const rfb::Rect r(pos, plat::Point(pos.x + width_, pos.y + height_));
  int32_t stride = 0;
  uint8_t* base = pb.getPixelsRW(r, &stride);
  if (!base) return;
  if (!readRows(base, ptrdiff_t(stride) * (pf_.bpp / 8))) fail();
  if (premultiply_ && pf_.alphaMax != 0) {
    auto* full = dynamic_cast<rfb::FullFramePixelBuffer*>(&pb);
    if (full) full->copyRectTo(pos, *full, r, rfb::pixelOpPremultiply);
  }
}

void PngFile::errorFn(png_struct_def* pp, const char* msg) {
  auto* self = static_cast<PngFile*>(png_get_error_ptr(pp));
  plat::strCopy(self->errorText_, msg ? msg : "PNG error", sizeof(self->errorText_));
  png_longjmp(pp, 1);
}

void PngFile::warningFn(png_struct_def*, const char*) {}

void PngFile::readFn(png_struct_def* pp, uint8_t* out, size_t length) {
  auto* self = static_cast<PngFile*>(png_get_io_ptr(pp));
  if (length > size_t(self->dataSize_) - size_t(self->offset_)) png_error(pp, "Bad PNG data");
  std::memcpy(out, self->data_ + self->offset_, length);
  self->offset_ += int32_t(length);
}

// ---- writing ----

namespace {

struct WriteCtx {
  rdr::OutStream* out;
  char error[plat::Exception::kMsgSize];
  bool streamFailed;
};

void writeErrorFn(png_structp pp, png_const_charp msg) {
  auto* ctx = static_cast<WriteCtx*>(png_get_error_ptr(pp));
  plat::strCopy(ctx->error, msg ? msg : "PNG error", sizeof(ctx->error));
  png_longjmp(pp, 1);
}

void writeWarningFn(png_structp, png_const_charp) {}

// A stream failure becomes a libpng error carrying the stream's message;
// the jump is taken only after the handler has ended.
void writeFn(png_structp pp, png_bytep data, size_t length) {
  auto* ctx = static_cast<WriteCtx*>(png_get_io_ptr(pp));
  try {
    ctx->out->writeBytes(data, int32_t(length));
    return;
  } catch (plat::Exception& e) {
    plat::strCopy(ctx->error, e.msg(), sizeof(ctx->error));
  }
  ctx->streamFailed = true;
  png_error(pp, ctx->error);
}

void flushFn(png_structp pp) {
  auto* ctx = static_cast<WriteCtx*>(png_get_io_ptr(pp));
  try {
    ctx->out->flush();
    return;
  } catch (plat::Exception& e) {
    plat::strCopy(ctx->error, e.msg(), sizeof(ctx->error));
  }
  ctx->streamFailed = true;
  png_error(pp, ctx->error);
}

struct WriteStructs {
  png_structp pp = nullptr;
  png_infop ip = nullptr;
  ~WriteStructs() {
    if (pp) png_destroy_write_struct(&pp, ip ? &ip : nullptr);
  }
};

// No object with a destructor lives in this frame: libpng leaves it by longjmp.
bool writeImage(WriteStructs& s, WriteCtx* ctx, rfb::TransPixelBuffer& tpb) {
  if (setjmp(png_jmpbuf(s.pp))) return false;
  png_set_write_fn(s.pp, ctx, writeFn, flushFn);
  const rfb::Rect& r = tpb.getRect();
  png_set_IHDR(s.pp, s.ip, png_uint_32(r.width()), png_uint_32(r.height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.pp, s.ip);
  png_set_filler(s.pp, 0, PNG_FILLER_AFTER);
  png_set_bgr(s.pp);
  for (int32_t y = r.tl.y; y < r.br.y; y++) {
    int32_t stride = 0;
    const uint8_t* row = tpb.getPixelsR(rfb::Rect(r.tl.x, y, r.br.x, y + 1), &stride);
    png_write_row(s.pp, row);
  }
  png_write_end(s.pp, nullptr);
  return true;
}

}  // namespace

void savePng(rfb::PixelBuffer& pb, rdr::OutStream& out) {
  rfb::TransPixelBuffer tpb;
  tpb.setPF(rfb::PixelFormat::byteBGRX());
  tpb.setSource(&pb);
  WriteCtx ctx{&out, "", false};
  WriteStructs s;
  s.pp = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, writeErrorFn, writeWarningFn);
  PLAT_ASSERT(s.pp);
  s.ip = png_create_info_struct(s.pp);
  PLAT_ASSERT(s.ip);
  if (!writeImage(s, &ctx, tpb)) throw PngException(ctx.error);
}

void saveBmp(rfb::PixelBuffer& pb, rdr::OutStream& out) {
  const uint32_t w = uint32_t(pb.width()), h = uint32_t(pb.height());
  const uint32_t rowLen = (3 * w + 3) & ~3u;
  uint8_t header[54] = {};
  auto put16 = [&](int at, uint32_t v) {
    header[at] = uint8_t(v);
    header[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, v & 0xffff);
    put16(at + 2, v >> 16);
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + rowLen * h);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, uint32_t(-int32_t(h)));
  put16(26, 1);
  put16(28, 24);
  put32(34, rowLen * h);
  put32(38, 3790);
  put32(42, 3790);
  out.writeBytes(header, sizeof(header));

  rfb::TransPixelBuffer tpb;
  tpb.setPF(rfb::PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0));
  tpb.setSource(&pb);
  const rfb::Rect& r = pb.getRect();
  const uint8_t zeros[3] = {0, 0, 0};
  for (int32_t y = r.tl.y; y < r.br.y; y++) {
    int32_t stride = 0;
    const uint8_t* row = tpb.getPixelsR(rfb::Rect(r.tl.x, y, r.br.x, y + 1), &stride);
    out.writeBytes(row, int32_t(3 * w));
    if (rowLen > 3 * w) out.writeBytes(zeros, int32_t(rowLen - 3 * w));
  }
}

}  // namespace qvutil
