/*
 * Turns pixels into the bounded byte form kept in server records and back into opaque pictures.
 * The record-based calls apply the hiding setting first and end in decodeBytes, which does the
 * parsing and blending. Encoding throws on failure, while unreadable stored bytes are logged and
 * answered with false.
 */
#include "cmisc/Thumb.h"

#include "cmisc/CmiscStrings.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Encoder.h"
#include "rfb/JrleDecoder.h"
#include "rfb/JrleEncoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/RenderingHandler.h"
#include "vwr/ServerRec.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;

plat::LogSrc vlog("Thumb");

plat::BoolParameter gHide("HideScreenshots", plat::LocDesc("cmisc_thumb_hide"), false, false,
                          nullptr, "notPerConn");

// The pixel format inside the stored form: 32-bit ARGB, little-endian, the
// same on every machine so that files and the cloud agree.
const rfb::PixelFormat& storedFormat() { return rfb::PixelFormat::argb8888(); }

bool hidden() { return gHide.value(); }

}  // namespace

plat::BoolParameter& Thumb::hideScreenshotsParam() { return gHide; }

const rfb::PixelFormat& Thumb::nativeFormat() { return rfb::PixelFormat::byteBGRA(); }

plat::MBuf Thumb::encode(const rfb::PixelBuffer& pixels) {
  const int32_t w = pixels.width(), h = pixels.height();
  // Checked before the copy is allocated, so a huge buffer is refused without copying its pixels.
  if (w < 1 || h < 1 || w > vwr::ServerRec::kMaxThumbSide || h > vwr::ServerRec::kMaxThumbSide)
    throw plat::ExceptionFmt("Invalid thumbnail size %dx%d", w, h);

  // The encoder reads pixels from the buffer's own origin.
  rfb::ManagedPixelBuffer source(storedFormat(), rfb::Rect(0, 0, w, h));
  // The source may start anywhere: a 200x100 buffer at (50,30) is copied from (50,30) to (0,0),
  // and converted to the stored format on the way.
  pixels.copyRectTo(pixels.getRect().tl, source, source.getRect(), rfb::pixelOpCopy);

  rfb::EncoderCallback callback;
  rfb::JrleEncoder encoder(&callback);
  encoder.jpeg().setQuality(kJpegQuality);
  rdr::MemOutStream out;
  out.writeU32(uint32_t(w));
  out.writeU32(uint32_t(h));
  encoder.encodeRect(source.getRect(), out, source, source);
  // The limit covers the 8 bytes of width and height too, which leaves 36856 for the encoded
  // rectangle.
  if (out.length() > kMaxBytes)
    throw plat::ExceptionFmt("Thumbnail too large at %d bytes (limit %d bytes)", out.length(),
                             kMaxBytes);
  plat::MBuf bytes;
  bytes.assign(out.length(), static_cast<const uint8_t*>(out.data()));
  return bytes;
}

bool Thumb::decodeBytes(const uint8_t* data, int32_t length, rfb::ManagedPixelBuffer& out) {
  try {
    int32_t w, h;
    vwr::ServerRec::readThumbnailHeader(data, length, w, h);
    const rfb::Rect frame(0, 0, w, h);

    // Decoded pixels start transparent black, so that whatever a damaged
    // stream leaves out stays black after the blend.
    rfb::ManagedPixelBuffer decoded(storedFormat(), frame);
    decoded.fillRect(frame, 0);
    rfb::DecoderCallback callback;
    rfb::RenderingHandler handler(&decoded);
    rfb::JrleDecoder decoder(&callback);
    // The picture data starts after two 32-bit numbers; the subtraction relies on the header read
    // above having accepted the length.
    rdr::MemInStream in(data + 8, length - 8);
    decoder.readRect(frame, in, handler, storedFormat());

    // Touched only once the whole rectangle has been decoded, so a stream that fails in readRect
    // leaves the caller's buffer as it was.
    out.setPF(nativeFormat());
    out.setSize(plat::Point(w, h));
    out.moveTo(plat::Point(0, 0));
    out.fillRect(frame, out.getPf().pixelFromRGBA(rfb::Rgba{0, 0, 0, 255}, nullptr));
    // A run-length pixel 0x00336699 laid over 0xff000000 comes out as 0xff336699; a plain copy
    // would keep its alpha of 0.
    decoded.copyRectTo(frame.tl, out, frame, rfb::pixelOpOver);
    return true;
  } catch (const plat::Exception& e) {
    vlog.debug("Bad thumbnail: %s", e.msg());
    return false;
  }
}

bool Thumb::decode(const vwr::ServerRec& record, rfb::ManagedPixelBuffer& out) {
  if (hidden() || !record.hasThumbnail()) return false;
  return decodeBytes(record.thumbnail().data(), record.thumbnail().size(), out);
}

bool Thumb::decode(const vwr::ServerRec& record, rfb::FullFramePixelBuffer& out,
                   const rfb::Rect& target) {
  rfb::ManagedPixelBuffer picture;
  if (!decode(record, picture)) return false;
  rfb::Rect to(target.tl,
               plat::Point(target.tl.x + picture.width(), target.tl.y + picture.height()));
  // A 200x100 picture for a target of 100x50 at (10,10) gives to the corners (10,10) and
  // (210,110), and the intersection cuts it back to the target. A smaller picture is not
  // stretched.
  picture.copyRectTo(plat::Point(0, 0), out, to.intersect(target), rfb::pixelOpCopy);
  return true;
}

bool Thumb::size(const vwr::ServerRec& record, int32_t& width, int32_t& height) {
  if (hidden()) return false;
  return record.thumbnailSize(width, height);
}

}  // namespace cmisc
