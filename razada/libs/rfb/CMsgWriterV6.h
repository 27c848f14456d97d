#pragma once

#include "rfb/CMsgWriter.h"

namespace rfb {

// Version 6 frames its messages as version 4 does. The initialisation, the
// pixel format and update requests travel in the media session instead, so
// their messages are never written; pointer events carry 32-bit positions
// and their own relative flag.
class CMsgWriterV6 : public CMsgWriterV4 {
 public:
  CMsgWriterV6(CConnection* conn, rdr::OutStream* underlying) : CMsgWriterV4(conn, underlying) {}
  ~CMsgWriterV6() override;

  void writeClientInit(bool shared) override;
  void writeSetPixelFormat(const PixelFormat& pf) override;
  void writeFramebufferUpdateRequest(const Rect& r, bool incremental, bool secondFlag) override;
  void pointerEvent(Point position, uint32_t buttonMask, bool relative) override;
};

}  // namespace rfb
