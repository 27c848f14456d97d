#include "entVwr/CModuleZitherDesktop.h"

#include <cmath>
#include <cstdint>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/Connection.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

// Registered for the log settings; the module writes nothing to it.
plat::LogSrc vlog("CModuleZitherDesktop");

using V = ztw::DataTypesVariant;

// The list with at least n elements; later ones are not read.
const V::List& atLeast(const V& value, size_t n) {
  const V::List& list = value.getList();
  if (list.size() < n) throw ztw::BadArgument("Expected %zu values, got %zu", n, list.size());
  return list;
}

// Toward zero, held to the 32-bit range; not-a-number reads as 0. The
// connection's writer holds the point to the remote desktop.
int32_t coordinate(const V& value) {
  double d = value.getDouble();
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= double(INT32_MIN)) return INT32_MIN;
  if (d >= double(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(d);
}

rfb::Point position(const V::List& list, size_t at) {
  return rfb::Point(coordinate(list[at]), coordinate(list[at + 1]));
}

// Pixels to wheel steps, as 32-bit floats; what does not fit a float
// becomes the largest one, and not-a-number nothing.
float wheelSteps(const V& value) {
  double d = value.getDouble();
  if (std::isnan(d)) return 0;
  double steps = d / double(CModuleZitherDesktop::kWheelPixelsPerStep);
  constexpr double kMax = 3.0e38;
  if (steps > kMax) steps = kMax;
  if (steps < -kMax) steps = -kMax;
  return static_cast<float>(steps);
}

constexpr uint32_t kRfbLeft = 1, kRfbMiddle = 2, kRfbRight = 4;
constexpr int32_t kPagePrimary = 1, kPageSecondary = 2, kPageMiddle = 4;

}  // namespace

CModuleZitherDesktop::CModuleZitherDesktop(vwr::CSession* session)
    : CModule(session), keyboard_(session) {
  channel_ = ztw::ZitherWrapper::inst().makeMultiWindowCallbackChannel(plat::String(kChannel));
  channel_->addHandler("keyDown", [this](const V& args) {
    if (session_->conn()) {
      const V::List& list = atLeast(args, 2);
      key(static_cast<uint32_t>(list[0].getInt32()), static_cast<uint32_t>(list[1].getInt32()),
          true);
    }
    return V(V::List{});
  });
  channel_->addHandler("keyUp", [this](const V& args) {
    if (session_->conn()) {
      uint32_t code = static_cast<uint32_t>(atLeast(args, 1)[0].getInt32());
      key(code, code, false);
    }
    return V(V::List{});
  });
  channel_->addHandler("closeSession", [this](const V&) {
    session_->close(true, false);
    return V();
  });
  // The Reconnect of the overlay over a server that does not respond.
  channel_->addHandler("reconnectSession", [this](const V&) {
    session_->reconnectNow();
    return V();
  });
  channel_->addHandler("onPointerHover", [this](const V& args) {
    if (!args.getList().empty()) session_->pointerEvent(position(atLeast(args, 2), 0), 0, false);
    return V(V::List{});
  });
  channel_->addHandler("buttonDown", [this](const V& args) {
    if (args.getList().empty()) return V(V::List{});
    const V::List& list = atLeast(args, 3);
    int32_t buttons = list[0].getInt32();
    rfb::Point at = position(list, 1);
    // One button at a time; several at once send nothing. A Linux mouse has
    // three buttons, and X11's paste is the middle one: it goes as RFB's
    // middle button.
    uint32_t mask = buttons == kPagePrimary     ? kRfbLeft
                    : buttons == kPageSecondary ? kRfbRight
                    : buttons == kPageMiddle    ? kRfbMiddle
                                                : 0;
    if (mask) session_->pointerEvent(at, mask, false);
    return V(V::List{});
  });
  channel_->addHandler("buttonReleased", [this](const V& args) {
    if (!args.getList().empty()) session_->pointerEvent(position(atLeast(args, 2), 0), 0, false);
    return V(V::List{});
  });
  channel_->addHandler("onPointerZoomUpdateEvent", [this](const V& args) {
    if (args.getList().empty()) return V(V::List{});
    const V::List& list = atLeast(args, 4);
    // The page sends the scroll delta negated (a pan delta as it is): a
    // positive value scrolls up or left.
    float dx = -wheelSteps(list[0]);
    float dy = -wheelSteps(list[1]);
    rfb::Point at = position(list, 2);
    session_->scrollWheel(remainder_, at, dx, dy);
    return V(V::List{});
  });
}

CModuleZitherDesktop::~CModuleZitherDesktop() = default;

void CModuleZitherDesktop::key(uint32_t keysym, uint32_t keycode, bool down) {
  try {
    keyboard_.keyEvent(keysym, keycode, down);
  } catch (plat::Exception& e) {
    if (session_->conn()) session_->conn()->closeWithError(e);
  }
}

}  // namespace entVwr
