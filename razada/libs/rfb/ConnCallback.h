#pragma once

#include <cstdint>

#include "plat/SharedPtr.h"
#include "rfb/ConnClose.h"
#include "rfb/Cursor.h"
#include "rfb/Rect.h"

namespace qvauth {
class CAuthFactoryMgr;
}

namespace qvutil {
class SecNums;
}

namespace rtp {
class ReceiverFactory;
class Track;
}  // namespace rtp

namespace rfb {

class CConnection;
class ColourMapRW;
class Connection;
class Cursor;
class CCipherFactory;
class CSecTypeFactory;
class PixelFormat;
class RenderingHandler;

// What a connection tells its owner, whichever side it is.
class ConnCallback {
 public:
  virtual void versionSelected(Connection* conn) {}
  virtual void authenticated(Connection* conn) {}
  // The peer reported a close reason.
  virtual void closing(Connection* conn, const ConnClose& reason) {}
  virtual void syncReceived(Connection* conn, uint32_t id, bool isReply) {}
  // Clipboard text, UTF-8.
  virtual void serverCutText(Connection* conn, int32_t length, const char* text) {}
  // The reason to close with for an error; the default keeps its texts, reason 3.
  virtual ConnClose translateError(const plat::Exception& e);
  virtual ~ConnCallback();
};

// What the client connection tells the viewer session.
class CConnCallback : public ConnCallback {
 public:
  // The shared flag of ClientInit.
  virtual bool getShared(CConnection* conn) { return true; }
  virtual void initialised(CConnection* conn) {}
  virtual void setDesktopSize(CConnection* conn, Point size) {}
  virtual void pixelFormatChanged(CConnection* conn, const PixelFormat& pf) {}
  virtual void setDesktopName(CConnection* conn, const char* name) {}
  virtual void setServerPixelFormat(CConnection* conn, const PixelFormat& pf) {}
  virtual void bell(CConnection* conn) {}
  virtual void beginRect(CConnection* conn, const Rect& r, int32_t encoding) {}
  virtual void endRect(CConnection* conn, const Rect& r, int32_t encoding) {}
  // delta: destination minus source.
  virtual void copyRect(CConnection* conn, const Rect& r, Point delta) {}
  virtual void framebufferUpdateStart(CConnection* conn) {}
  virtual void framebufferUpdateEnd(CConnection* conn) {}
  virtual void setColourMapEntries(CConnection* conn, int32_t first, int32_t count) {}
  // Empty when the server removed the cursor.
  virtual void setCursor(CConnection* conn, const plat::SharedPtr<Cursor>& cursor) {}
  virtual ColourMapRW* getColourMap(CConnection* conn) { return nullptr; }
  // Must answer a handler for every rectangle the server sends.
  virtual RenderingHandler* getRenderingHandler(CConnection* conn, const Rect& r) {
    return nullptr;
  }
  // Version 6: the factory of the video track's receiver (null: no RTP
  // video), the audio receiver factory (null: no audio), and a change of the
  // audio track.
  virtual rtp::ReceiverFactory* getVideoReceiverFactory(CConnection* conn) { return nullptr; }
  virtual rtp::ReceiverFactory* getMediaReceivers(CConnection* conn) { return nullptr; }
  virtual void audioChanged(CConnection* conn, rtp::Track* track) {}
  virtual CSecTypeFactory* getSecTypeFactory(CConnection* conn) { return nullptr; }
  // Fills the acceptable security types in preference order; clientOrder set
  // means the client's order decides.
  virtual void getSecTypes(CConnection* conn, qvutil::SecNums& types, bool& clientOrder) {}
  virtual void logonDesktopChanged(CConnection* conn) {}
  // Versions 5 and up: the session's cipher factory (never null there), its
  // authentication-method factories, the cipher suites to offer in
  // preference order (clientOrder set: the client's order decides) and the
  // authentication methods it may use.
  virtual CCipherFactory* getCipherFactory(CConnection* conn) { return nullptr; }
  virtual qvauth::CAuthFactoryMgr* getAuthFactory(CConnection* conn) { return nullptr; }
  virtual void getCipherSuites(CConnection* conn, qvutil::SecNums& suites, bool& clientOrder) {}
  virtual void getAuthMethods(CConnection* conn, qvutil::SecNums& methods) {}
};

}  // namespace rfb
