/*
 * Stands in for the session side of a client connection in protocol tests. The connection calls it
 * in two ways: notifications become lines in events, while queries for factories, security types,
 * suites or a rendering handler are answered straight from public fields. A test therefore steers
 * the connection by setting fields before the query comes, and checks the outcome afterwards. The
 * default factories are members of the same object, and their pointers can be swapped for others.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvutil/SecNums.h"
#include "rfb/CCipher.h"
#include "rfb/CConnection.h"
#include "rfb/ColourMap.h"
#include "rfb/Cursor.h"
#include "rfb/Security.h"

namespace rtp {
class ReceiverFactory;
class Track;
}  // namespace rtp

namespace rfbtest {

// A security type without an exchange of its own, for protocol tests.
class NoExchangeSecType : public rfb::CSecType {
 public:
  NoExchangeSecType(uint32_t number, rfb::CConnection& conn) : CSecType(number, conn) {}
  // Reports success at the first call without reading from the connection, so the protocol can
  // move on with no security bytes fed by the test.
  bool processMsg() override { return true; }
};

class NoExchangeFactory : public rfb::CSecTypeFactory {
 public:
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override {
    return std::make_unique<NoExchangeSecType>(number, conn);
  }
};

// A cipher factory that makes nothing.
class NoCipherFactory : public rfb::CCipherFactory {
 public:
  std::unique_ptr<rfb::CCipher> create(uint32_t suite, rfb::CConnection& conn) override {
    // The null result is the point: a test that needs a real cipher has to set cipherFactory to
    // another factory.
    return nullptr;
  }
};

// A session stand-in that records every callback as a line of text.
class RecordingCallback : public rfb::CConnCallback {
 public:
  RecordingCallback();
  ~RecordingCallback() override;

  void versionSelected(rfb::Connection* conn) override;
  void authenticated(rfb::Connection* conn) override;
  void closing(rfb::Connection* conn, const rfb::ConnClose& reason) override;
  void syncReceived(rfb::Connection* conn, uint32_t id, bool isReply) override;
  void serverCutText(rfb::Connection* conn, int32_t length, const char* text) override;
  bool getShared(rfb::CConnection* conn) override { return shared; }
  void initialised(rfb::CConnection* conn) override;
  void setDesktopSize(rfb::CConnection* conn, rfb::Point size) override;
  void setDesktopName(rfb::CConnection* conn, const char* name) override;
  void bell(rfb::CConnection* conn) override;
  void beginRect(rfb::CConnection* conn, const rfb::Rect& r, int32_t encoding) override;
  void endRect(rfb::CConnection* conn, const rfb::Rect& r, int32_t encoding) override;
  void copyRect(rfb::CConnection* conn, const rfb::Rect& r, rfb::Point delta) override;
  void framebufferUpdateStart(rfb::CConnection* conn) override;
  void framebufferUpdateEnd(rfb::CConnection* conn) override;
  void setColourMapEntries(rfb::CConnection* conn, int32_t first, int32_t count) override;
  void setCursor(rfb::CConnection* conn, const plat::SharedPtr<rfb::Cursor>& cursor) override;
  rfb::ColourMapRW* getColourMap(rfb::CConnection* conn) override { return &colourMap; }
  rfb::RenderingHandler* getRenderingHandler(rfb::CConnection* conn, const rfb::Rect& r) override {
    // The rectangle is ignored, so one handler serves the whole framebuffer.
    return renderingHandler;
  }
  rfb::CSecTypeFactory* getSecTypeFactory(rfb::CConnection* conn) override { return factory; }
  void getSecTypes(rfb::CConnection* conn, qvutil::SecNums& types, bool& order) override;
  void logonDesktopChanged(rfb::CConnection* conn) override;
  rfb::CCipherFactory* getCipherFactory(rfb::CConnection* conn) override { return cipherFactory; }
  qvauth::CAuthFactoryMgr* getAuthFactory(rfb::CConnection* conn) override { return authFactory; }
  void getCipherSuites(rfb::CConnection* conn, qvutil::SecNums& suites, bool& order) override {
    // Copies the test's list over whatever the caller passed in. The order flag is shared with
    // getSecTypes, so the two lists cannot be given different settings.
    suites = cipherSuites;
    order = clientOrder;
  }
  void getAuthMethods(rfb::CConnection* conn, qvutil::SecNums& methods) override {
    methods = authMethods;
  }
  rtp::ReceiverFactory* getVideoReceiverFactory(rfb::CConnection* conn) override {
    return videoFactory;
  }
  rtp::ReceiverFactory* getMediaReceivers(rfb::CConnection* conn) override { return audioFactory; }
  void audioChanged(rfb::CConnection* conn, rtp::Track* track) override;
  void setServerPixelFormat(rfb::CConnection* conn, const rfb::PixelFormat& pf) override;

  bool has(const std::string& event) const;
  std::string joined() const;

  // Grows until the test clears it. A test that compares joined after connecting clears it first,
  // or the handshake's lines would be part of the result.
  std::vector<std::string> events;
  bool shared = true;
  qvutil::SecNums secTypes{1};
  bool clientOrder = false;
  // Points into this same object and owns nothing. A copied RecordingCallback would carry the
  // pointer to the source's factory, so copies need it set again; the same goes for cipherFactory.
  rfb::CSecTypeFactory* factory = &noExchange;
  NoExchangeFactory noExchange;
  // Versions 5 and up; by default no suites, so version 5 is not offered
  // once a version is preset.
  rfb::CCipherFactory* cipherFactory = &noCiphers;
  NoCipherFactory noCiphers;
  qvutil::SecNums cipherSuites;
  qvauth::CAuthFactoryMgr* authFactory = nullptr;
  qvutil::SecNums authMethods;
  rtp::ReceiverFactory* videoFactory = nullptr;
  rtp::ReceiverFactory* audioFactory = nullptr;
  // Starts with size 0, so a test that wants to look up received colours resizes it before they
  // arrive.
  rfb::ManagedColourMap colourMap{0};
  // While this is null, a pixel rectangle ends in the error "No rendering handler for the update",
  // so drawing tests set it first.
  rfb::RenderingHandler* renderingHandler = nullptr;
  // Null both before the first cursor and after a cursor has been removed; the lines in events
  // tell the two apart.
  plat::SharedPtr<rfb::Cursor> lastCursor;
  std::string lastCutText;
};

}  // namespace rfbtest
