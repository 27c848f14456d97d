#pragma once

#include <cstdint>

#include "plat/Point.h"
#include "rfb/Rect.h"

namespace plat {
class Exception;
}

namespace rfb {
class ConnClose;
class Cursor;
class FullFramePixelBuffer;
class PixelFormat;
class Region;
struct UpdateInfo;
}  // namespace rfb

namespace svr {

// The server as the session's desktop sees it.
class SServer {
 public:
  virtual ~SServer();
  virtual void setPixelBuffer(rfb::FullFramePixelBuffer* pb) = 0;
  // count 0: from firstColour to the end of the colour map.
  virtual void setColourMapEntries(int firstColour, int count) = 0;
  virtual void serverCutText(int32_t length, const char* text) = 0;
  virtual void bell() = 0;
  virtual bool isUpdateRequested() = 0;
  virtual void desktopFailure(const plat::Exception& error) = 0;
  virtual void closeClients(const rfb::ConnClose& reason) = 0;
  virtual void fbUpdate(const rfb::UpdateInfo& info) = 0;
  // Null: no cursor.
  virtual void setCursorImage(const rfb::Cursor* cursor) = 0;
  virtual void setCursorPos(plat::Point position) = 0;
  virtual void reserved() {}
  virtual void localInput() = 0;
  virtual void setBlankRegion(const rfb::Region& region) = 0;
};

// The session's desktop as the server link drives it.
class SDesktop {
 public:
  virtual ~SDesktop();
  // Sets the server's pixel buffer before returning.
  virtual void start(SServer* server) = 0;
  virtual void stop() = 0;
  virtual void requestUpdate() = 0;
  virtual void pointerEvent(plat::Point pos, uint32_t buttonMask, bool relative) = 0;
  virtual void keyEvent(uint32_t keysym, bool down) = 0;
  virtual void clientCutText(int32_t length, const char* text) = 0;
  virtual rfb::Rect getRect() = 0;
  // May replace the format the link announces.
  virtual void getPixelFormat(rfb::PixelFormat& pf) {}
};

}  // namespace svr
