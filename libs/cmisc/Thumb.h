#pragma once

#include <cstdint>

#include "plat/MBuf.h"
#include "rfb/Rect.h"

namespace plat {
class BoolParameter;
}

namespace rfb {
class FullFramePixelBuffer;
class ManagedPixelBuffer;
class PixelBuffer;
class PixelFormat;
}  // namespace rfb

namespace vwr {
class ServerRec;
}

namespace cmisc {

// Desktop previews of server records. The stored form is the width and
// height as big-endian 32-bit numbers followed by one JRLE rectangle of
// that size in 32-bit little-endian ARGB pixels (JPEG quality 95, a fresh
// compression stream), at most kMaxBytes long. Pictures come out opaque in
// the native 32-bit format: JRLE's
// run-length parts carry no alpha (0) while its JPEG parts give 255, so the
// decoded picture is laid over opaque black with rfb::pixelOpOver, which
// keeps both kinds' colours and makes every pixel opaque.
//
// Thumbnails come from files and from the cloud: decoding treats them as
// outside input and answers false (debug log) for anything it cannot read.
// Drawing scaled into a rectangle (with a monitor icon when there is no
// preview) is left to the interface side, which has the scaler and icons.
class Thumb {
 public:
  static constexpr int32_t kMaxBytes = 36864;
  static constexpr int kJpegQuality = 95;
  static constexpr int32_t kScratchLimit = 16384;

  // The stored form of the buffer's pixels (1 to 1023 on each side). Throws
  // plat::Exception "Thumbnail too large at %d bytes (limit %d bytes)" when
  // the encoding is longer than kMaxBytes.
  static plat::MBuf encode(const rfb::PixelBuffer& pixels);

  // The record's preview in out, resized to the preview's size in the
  // native format. False when previews are hidden (HideScreenshots), the
  // record has none, or it cannot be decoded.
  static bool decode(const vwr::ServerRec& record, rfb::ManagedPixelBuffer& out);
  // As decode, drawn unscaled at target's top left, clipped to target and
  // to out, in out's format; the rest of target is left as it was.
  static bool decode(const vwr::ServerRec& record, rfb::FullFramePixelBuffer& out,
                     const rfb::Rect& target);
  // Decodes stored bytes whatever HideScreenshots says.
  static bool decodeBytes(const uint8_t* data, int32_t length, rfb::ManagedPixelBuffer& out);

  // The size of the record's preview; false when there is none or previews
  // are hidden (the caller then shows its monitor icon).
  static bool size(const vwr::ServerRec& record, int32_t& width, int32_t& height);

  // The format decoded pictures come in: 32-bit ARGB in native order.
  static const rfb::PixelFormat& nativeFormat();
  // "HideScreenshots": bool, false, global only ("notPerConn").
  static plat::BoolParameter& hideScreenshotsParam();
};

}  // namespace cmisc
