#pragma once

// Server records for the list element's tests.

#include "cmisc/Thumb.h"
#include "plat/SharedPtr.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/ServerRec.h"

namespace abmuitest {

// A record with a friendly name (none for null), a host and a user name.
inline plat::SharedPtr<vwr::ServerRec> record(const char* name, const char* host,
                                              const char* user) {
  plat::SharedPtr<vwr::ServerRec> r(new vwr::ServerRec());
  if (name) r->setField("FriendlyName", name);
  r->setHost(host);
  if (user) r->setField("UserName", user);
  return r;
}

// The stored form of a one-colour preview of w x h, with a window of
// another colour in its middle when window.a is not 0.
inline plat::MBuf preview(int32_t w, int32_t h, rfb::Rgba colour, rfb::Rgba window = {}) {
  const rfb::PixelFormat& pf = cmisc::Thumb::nativeFormat();
  rfb::ManagedPixelBuffer pixels(pf, rfb::Rect(0, 0, w, h));
  pixels.fillRect(pixels.getRect(), pf.pixelFromRGBA(colour, nullptr));
  if (window.a)
    pixels.fillRect(rfb::Rect(w / 4, h / 4, w * 3 / 4, h * 3 / 4),
                    pf.pixelFromRGBA(window, nullptr));
  return cmisc::Thumb::encode(pixels);
}

}  // namespace abmuitest
