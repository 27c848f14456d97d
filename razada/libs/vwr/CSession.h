#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "io/Io.h"
#include "os/Dumpable.h"
#include "plat/Configuration.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"
#include "qvauth/CAuth.h"
#include "rfb/ColourMap.h"
#include "rfb/ConnCallback.h"
#include "rfb/InputFilter.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"
#include "rfb/Region.h"
#include "rfb/RenderingHandler.h"
#include "rfb/StagingBuffer.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CSecTypeFactoryMgr.h"
#include "rtp/Receiver.h"
#include "vwr/CDesktop.h"
#include "vwr/ServerRec.h"
#include "vwr/SessionVideo.h"

namespace io {
class CtrlComms;
}
namespace rfb {
class SecVerifier;
}

namespace vwr {

class CConn;
class CModule;
class CSessionCallback;
class ServerWatch;

// One viewer session: its record and settings, its modules, and the RFB
// connection attempts it makes, runs, closes and (after a drop) repeats.
// Runs on the thread of its loop; no locks.
class CSession : public rfb::CConnCallback,
                 public rfb::RenderingHandler,
                 public rfb::InputFilter,
                 private io::IoConnected,
                 private io::IoHandler,
                 private plat::Timer::Callback {
 public:
  // The priority at which the record's fields and changed settings live.
  static constexpr int kSettingsPriority = 20;
  // Desktop sides from the server beyond this are refused.
  static constexpr int32_t kMaxDesktopSide = 16384;
  // More monitors than this are refused (the count is one byte on the wire).
  static constexpr size_t kMaxMonitors = 255;
  // Damage outside an update is gathered for this long before the desktop
  // redraws; an update redraws as it ends.
  static constexpr int32_t kRedrawMs = 16;
  // RFB pointer buttons of the scroll wheel.
  static constexpr uint32_t kWheelUp = 8, kWheelDown = 16, kWheelLeft = 32, kWheelRight = 64;

  // config: the parameters the session starts from; the session's own
  // "Connection" configuration has the connection parameters, these values
  // and the record's fields.
  CSession(CSessionCallback* owner, plat::SharedPtr<ServerRec> record,
           const plat::Configuration* config = nullptr);
  ~CSession() override;
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  // Starts the first attempt.
  void connect();

  // Modules, newest first. Adding while a connection exists tells the module
  // of it; removing tells it the connection goes.
  void registerModule(CModule* module, bool add);
  const std::vector<CModule*>& modules() const { return modules_; }

  // The owner is about to delete the session with its connection up (the
  // process ends with its window): the last picture goes to the owner now,
  // as the connection's end would give it (disconnectScreenshot).
  void handOverLastPicture();

  // Asks every module; one that refuses defers the close until close is
  // called again. askAgain forgets earlier refusals; atOnce ends the session
  // without waiting for the peer.
  void close(bool askAgain = false, bool atOnce = false, const char* reasonType = "ViewerClosed",
             const char* text = nullptr);
  // The reason to end with for an error, as the modules translate it.
  rfb::ConnClose translate(const plat::Exception& error);
  void showStatus(const char* text);
  // A prompt of the session is about to ask its user: tells every module.
  void userAsked();
  void settingsChanged();
  // Passes the interface's notice on to every module; the session sends it
  // once established, after sessionStarted, when its surfaces exist.
  virtual void uiEvent();

  // From the connection: it is closed; the session tears it down on the loop.
  void connClosed(CConn* conn);

  // State.
  plat::Configuration& config() { return config_; }
  // The session's owner, told of a changed record or settings; may be null.
  CSessionCallback* callback() const { return owner_; }
  const plat::Configuration& creationConfig() const { return creationConfig_; }
  const plat::SharedPtr<ServerRec>& serverRec() const { return record_; }
  // A parameter a feature added after the session copied its record's
  // fields takes the record's value, when it has one and the parameter
  // takes it.
  void applyRecordField(const char* name);
  CConn* conn() const { return conn_.get(); }
  io::Io* currentIo() const { return io_; }
  bool wasConnected() const { return wasConnected_; }
  bool autoReconnectAllowed() const { return autoReconnectAllowed_; }
  void setAutoReconnectAllowed(bool allowed) { autoReconnectAllowed_ = allowed; }
  bool reconnecting() const { return reconnecting_; }
  // Ends the attempt under way as if its connector had failed with reason,
  // e.g. when the user cancels a question the connector asked.
  void abandonAttempt(const plat::Exception& reason);
  bool incoming() const { return incoming_; }
  bool recording() const { return recording_; }
  void setRecording(bool on) { recording_ = on; }
  std::set<std::string>& teamIds() { return teamIds_; }
  bool ended() const { return ended_; }
  // Why the last connection (or the session) ended.
  const rfb::ConnClose& closeReason() const { return closeReason_; }
  // "ViewerClosed" or "ServerClosed": which side ended the last connection.
  const char* closeType() const { return closeType_.c_str(); }
  bool closeDeferred() const { return !deferredBy_.empty(); }
  int encryptionLevel() const { return encryptionLevel_; }
  rfb::Point desktopSize() const { return desktopSize_; }
  bool inLogonDesktop() const { return inLogonDesktop_; }
  int attempts() const { return attempts_; }
  // Readable turns the loop gave the connection's transport.
  int readableTurns() const { return readableTurns_; }
  const rfb::ManagedPixelBuffer& framebuffer() const { return framebuffer_; }
  // Where the framebuffer's memory comes from (a desktop that shows it in
  // place wants it where the window system can read it).
  void setFramebufferAllocator(rfb::ManagedPixelBuffer::Allocate allocate,
                               rfb::ManagedPixelBuffer::Release release) {
    framebuffer_.setAllocator(allocate, release);
  }
  // Every rectangle changed since the last clearDamage.
  const rfb::Region& damage() const {
    mergeDamage();
    return damage_;
  }
  void clearDamage() {
    mergeDamage();
    damage_.clear();
  }
  const std::string& desktopName() const { return desktopName_; }
  // The encoding of the last rectangle drawn; 0 before any.
  int32_t lastEncoding() const { return lastEncoding_; }
  // Bells the server rang, over the session's life.
  int bells() const { return bells_; }
  // Updates whose end arrived, over the session's life.
  int updatesEnded() const { return updatesEnded_; }
  rfb::StagingBuffer& staging() { return staging_; }
  const rfb::ManagedColourMap& colourMap() const { return colourMap_; }
  // The server's own pixel format, once it told one.
  const std::optional<rfb::PixelFormat>& serverPixelFormat() const { return serverPf_; }

  // The surfaces; a plain CDesktop until the owner gives another.
  CDesktop& desktop() { return *desktop_; }
  void setDesktop(std::unique_ptr<CDesktop> desktop);
  // Monitors of the remote desktop, in its coordinates. A list too long, or
  // with a rectangle outside the desktop, is a protocol error and changes
  // nothing.
  void setMonitors(const std::vector<Monitor>& monitors);
  const std::vector<Monitor>& monitors() const { return monitors_; }
  // -1: the whole desktop.
  void setCurrentMonitor(int index);
  int currentMonitor() const { return currentMonitor_; }

  // Input. Events pass on to the connection unless the session is view-only
  // for them or has no established connection.
  void keyEvent(uint32_t keysym, bool down) override;
  void pointerEvent(rfb::Point position, uint32_t buttonMask, bool relative) override;
  void clientCutText(int32_t length, const char* text) override;
  // Releases every key the session still holds down; the record of them is
  // cleared even when key events are not sent.
  void releaseAllKeys();
  rfb::Point pointerPosition() const { return pointerPos_; }
  uint32_t pointerButtons() const { return pointerButtons_; }
  // Wheel steps from pan deltas: remainder keeps the fractions between calls.
  // At most kMaxWheelSteps steps go out per axis and call; what lies beyond
  // them is dropped, as is a delta that is not a number.
  void scrollWheel(float remainder[2], rfb::Point position, float dx, float dy);
  static constexpr int kMaxWheelSteps = 1000;
  // The three key presses of Ctrl+Alt+Del, then their releases.
  void sendCtrlAltDel();
  // The connection's password, when the session holds one.
  // Kept in a secure buffer, wiped when replaced or released; while it is
  // held the process is not dumpable, so no core file carries it.
  const plat::MBuf& password() const { return password_; }
  void setPassword(const char* text);
  // The first wait before a reconnection where the connection method has
  // no way to try whether the server is back; it doubles up to 30 s, and
  // starts again only after a connection stayed up for 30 s. Six
  // reconnections in a row end the session. Where it has one, the session
  // tries twice a second (ServerWatch) and reconnects once the server answers,
  // for at most reconnectLimitMs after the connection was lost.
  void setReconnectDelayMs(int32_t ms) { reconnectDelayMs_ = firstReconnectDelayMs_ = ms; }
  void setReconnectLimitMs(int32_t ms) { reconnectLimitMs_ = ms; }
  // The established connection's server has left a request for the picture
  // unanswered for NotRespondingTimeout: the overlay says so until bytes
  // come again. Meanwhile a server that answers a new connection has the
  // session give up the silent one and reconnect.
  bool notResponding() const { return notResponding_; }
  // The user's Reconnect on that overlay: this connection goes and a new
  // one starts at once.
  void reconnectNow();

  // The verifier of the server's identity that security modules use; not
  // owned, null until the verification module sets one.
  rfb::SecVerifier* verifier() const { return verifier_; }
  void setVerifier(rfb::SecVerifier* verifier) { verifier_ = verifier; }
  // The process's control channel, on which modules register commands;
  // null when the process has none. Set by the session's owner.
  io::CtrlComms* ctrlComms() const { return ctrlComms_; }
  void setCtrlComms(io::CtrlComms* ctrlComms) { ctrlComms_ = ctrlComms; }

  rfbsec::CSecTypeFactoryMgr& secTypeFactories() { return secTypes_; }
  rfbsec::CCipherFactoryMgr& cipherFactories() { return ciphers_; }
  qvauth::CAuthFactoryMgr& authFactories() { return auths_; }

  // rfb::CConnCallback.
  void versionSelected(rfb::Connection* conn) override;
  void closing(rfb::Connection* conn, const rfb::ConnClose& reason) override;
  void syncReceived(rfb::Connection* conn, uint32_t id, bool isReply) override;
  void serverCutText(rfb::Connection* conn, int32_t length, const char* text) override;
  rfb::ConnClose translateError(const plat::Exception& e) override { return translate(e); }
  void initialised(rfb::CConnection* conn) override;
  void setDesktopSize(rfb::CConnection* conn, rfb::Point size) override;
  void pixelFormatChanged(rfb::CConnection* conn, const rfb::PixelFormat& pf) override;
  void setServerPixelFormat(rfb::CConnection* conn, const rfb::PixelFormat& pf) override;
  void framebufferUpdateStart(rfb::CConnection* conn) override;
  void framebufferUpdateEnd(rfb::CConnection* conn) override;
  rfb::ColourMapRW* getColourMap(rfb::CConnection* conn) override { return &colourMap_; }
  rfb::RenderingHandler* getRenderingHandler(rfb::CConnection* conn, const rfb::Rect& r) override;
  rfb::CSecTypeFactory* getSecTypeFactory(rfb::CConnection* conn) override { return &secTypes_; }
  void getSecTypes(rfb::CConnection* conn, qvutil::SecNums& types, bool& clientOrder) override;
  void logonDesktopChanged(rfb::CConnection* conn) override;
  void setDesktopName(rfb::CConnection* conn, const char* name) override;
  void bell(rfb::CConnection* conn) override { bells_++; }
  void beginRect(rfb::CConnection* conn, const rfb::Rect& r, int32_t encoding) override;
  void endRect(rfb::CConnection* conn, const rfb::Rect& r, int32_t encoding) override;
  void copyRect(rfb::CConnection* conn, const rfb::Rect& r, rfb::Point delta) override;
  void setColourMapEntries(rfb::CConnection* conn, int32_t first, int32_t count) override;
  void setCursor(rfb::CConnection* conn, const plat::SharedPtr<rfb::Cursor>& cursor) override;
  rfb::CCipherFactory* getCipherFactory(rfb::CConnection* conn) override { return &ciphers_; }
  qvauth::CAuthFactoryMgr* getAuthFactory(rfb::CConnection* conn) override { return &auths_; }
  void getCipherSuites(rfb::CConnection* conn, qvutil::SecNums& suites, bool& clientOrder) override;
  void getAuthMethods(rfb::CConnection* conn, qvutil::SecNums& methods) override;
  rtp::ReceiverFactory* getVideoReceiverFactory(rfb::CConnection* conn) override;
  rtp::ReceiverFactory* getMediaReceivers(rfb::CConnection* conn) override { return audioFactory_; }
  void audioChanged(rfb::CConnection* conn, rtp::Track* track) override;

  // Version 6: the picture's sink and the video track's receivers.
  SessionVideo& video() { return *video_; }
  // The audio module's receiver factory; null: no audio is offered.
  void setAudioReceiverFactory(rtp::AudioReceiverFactory* factory) { audioFactory_ = factory; }

  // rfb::RenderingHandler.
  void damaged(const rfb::Rect& r) override;

 private:
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;
  void ioReadable(io::Io* io) override;
  void ioWritable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;
  bool timerExpired(plat::Timer* timer) override;

  void startAttempt();
  // Tries twice a second whether the server answers a new connection; false
  // when the connection method has no way to.
  bool watchForServer();
  // io: the connection the server answered; ownership passes.
  void serverAnswers(io::Io* io);
  void stopWatching();
  void dropReadyIo();
  // The connection is lost for good: the text that says so.
  void sayLost();
  void startProtocol();
  void process();
  void fail(const plat::Exception& error);
  void teardown();
  void end();
  void applyKeepAlive();
  void watchSilence();
  void silenceExpired();
  void applyQuality(bool resend);
  plat::String hostText() const;
  uint32_t receivedBytes() const;
  bool inputAllowed(const char* param) const;
  void mergeDamage() const;
  // Hands the damage gathered so far to the desktop, and stops the timer.
  void redrawNow();
  void desktopChanged();
  void resizeFramebuffer(rfb::Point size);

  CSessionCallback* owner_;
  plat::SharedPtr<ServerRec> record_;
  plat::Configuration creationConfig_;
  plat::Configuration config_;
  std::vector<CModule*> modules_;
  std::set<CModule*> deferredBy_;

  // Each attempt's factories stay for the session's life.
  rfbsec::CSecTypeFactoryMgr secTypes_;
  rfbsec::CCipherFactoryMgr ciphers_;
  qvauth::CAuthFactoryMgr auths_;
  rfb::ManagedColourMap colourMap_{256};
  rfb::ManagedPixelBuffer framebuffer_;
  // Rectangles gather in a list (a decoder reports one per tile) and are
  // merged pairwise when the region is needed: uniting them one by one
  // costs a pass over the region for each.
  mutable std::vector<rfb::Rect> newDamage_;
  mutable rfb::Region damage_;
  mutable rfb::Region redrawPending_;
  rfb::StagingBuffer staging_{this};
  std::unique_ptr<SessionVideo> video_;
  rtp::AudioReceiverFactory* audioFactory_ = nullptr;
  std::unique_ptr<CDesktop> desktop_;
  std::vector<Monitor> monitors_;
  int currentMonitor_ = -1;
  std::string desktopName_;
  int32_t lastEncoding_ = 0;
  int updatesEnded_ = 0;
  int bells_ = 0;
  std::optional<rfb::PixelFormat> serverPf_;
  rfb::Point pointerPos_;
  uint32_t pointerButtons_ = 0;
  // Before the password: it is wiped before the process may dump again.
  std::unique_ptr<os::NoDumpScope> noDump_;
  plat::MBuf password_;
  std::set<uint32_t> downKeys_;

  std::unique_ptr<io::IoConnector> connector_;
  // The module whose connector the last attempt took (not owned; cleared
  // when it leaves).
  CModule* connectorModule_ = nullptr;
  std::unique_ptr<ServerWatch> watch_;
  // A connection the watch found answered, for the next attempt.
  io::Io* readyIo_ = nullptr;
  // A connector whose callback may still be on the stack.
  std::unique_ptr<io::IoConnector> retiredConnector_;
  std::unique_ptr<CConn> conn_;
  io::Io* io_ = nullptr;  // owned by the connection
  rfb::SecVerifier* verifier_ = nullptr;
  io::CtrlComms* ctrlComms_ = nullptr;
  bool watching_ = false;
  // The last turn stopped at its share with messages left (yieldTimer_).
  bool yielding_ = false;

  bool wasConnected_ = false;
  bool autoReconnectAllowed_ = true;
  // As it was when the attempt began: a refusal that is tried again does
  // not stop the reconnection of the connection that follows.
  bool autoReconnectAtStart_ = true;
  bool reconnecting_ = false;
  bool incoming_ = false;
  bool recording_ = false;
  bool closeRequested_ = false;
  bool ended_ = false;
  bool inLogonDesktop_ = false;
  std::set<std::string> teamIds_;
  int encryptionLevel_ = 0;
  rfb::Point desktopSize_{1, 1};
  rfb::ConnClose closeReason_;
  std::string closeType_;
  int attempts_ = 0;
  int readableTurns_ = 0;
  int32_t firstReconnectDelayMs_ = 1000;
  int32_t reconnectDelayMs_ = 1000;
  int32_t reconnectLimitMs_ = 120000;
  // When the established connection went; unset while one is up.
  std::chrono::steady_clock::time_point lostAt_;
  // Reconnections since a connection last stayed up a while.
  int reconnects_ = 0;
  // The attempt under way never reached the server.
  bool unreached_ = false;
  std::chrono::steady_clock::time_point establishedAt_;
  // Silence watch: a probe for the picture is out and unanswered.
  bool probeSent_ = false;
  bool notResponding_ = false;
  bool reconnectNow_ = false;

  plat::Timer teardownTimer_{this};
  plat::Timer reconnectTimer_{this};
  plat::Timer giveUpTimer_{this};
  plat::Timer endTimer_{this};
  plat::Timer redrawTimer_{this};
  plat::Timer yieldTimer_{this};
  plat::Timer silenceTimer_{this};
};

}  // namespace vwr
