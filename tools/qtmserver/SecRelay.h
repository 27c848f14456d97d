#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/FdManager.h"
#include "io/Io.h"
#include "io/MsgIpc.h"
#include "plat/SharedPtr.h"
#include "rfb/SConnection.h"
#include "rfb/TransPixelBuffer.h"
#include "rfb/UpdateTracker.h"

namespace rfb {
class Cursor;
class ManagedPixelBuffer;
class SCipherFactoryMgr;
class SSecTypeFactory;
}  // namespace rfb
namespace qvauth {
class SAuthProtoFactory;
}

// The server program's side of a viewer connection whose security phase
// runs in the root co-process, as the real server does it with the rfb
// library: it sends its version line, reads the viewer's, opens the phase
// with "SecIpc", relays the viewer's bytes (abort flag 0, then the bytes)
// and writes each answer's bytes to the viewer, and at the end either reads
// the protocol object's state into its own rfb::SConnection and goes on
// (ServerInit, updates, input) or closes.
namespace qtmserverdouble {

// What "SecIpc" offers for the connection.
struct SecOffer {
  using Flow = std::vector<std::pair<uint32_t, std::string>>;
  std::vector<std::string> properties;
  std::vector<uint32_t> secTypes;
  std::vector<std::string> verifierNames;
  std::vector<uint32_t> skipAuthSecTypes;
  std::vector<std::string> skipAuthTexts;
  std::vector<uint32_t> suites;
  std::vector<Flow> flows;
  std::vector<Flow> skipAuthFlows;

  // "SecIpc" after the connection name and its rfb::Connection part.
  void write(rdr::OutStream& out) const;
};

// Opens the phase of the connection (its versions and state set) under the
// name: one "SecIpc" on the channel "root".
void writeSecIpc(io::MsgIpc& root, const std::string& name, const rfb::SConnection& conn,
                 const SecOffer& offer);

// A security phase this program runs itself, with factories of its own:
// for the public-key method, whose server half no library of the tree has.
class OwnSecurity {
 public:
  virtual ~OwnSecurity();
  virtual rfb::SSecTypeFactory* secTypes() = 0;
  virtual rfb::SCipherFactoryMgr* ciphers() = 0;
  virtual qvauth::SAuthProtoFactory* methods() = 0;
};

// The desktop that served viewers see and control (the serve role's agent).
class ServedDesktop {
 public:
  virtual ~ServedDesktop();
  // The screen in the desktop's own format; null until there is one.
  virtual rfb::PixelBuffer* screen() = 0;
  // Null: no cursor.
  virtual plat::SharedPtr<rfb::Cursor> cursor() = 0;
  // A viewer waits for the next change.
  virtual void updateWanted() = 0;
  virtual void keyEvent(uint32_t keysym, bool down) = 0;
  virtual void pointerEvent(plat::Point position, uint32_t buttonMask) = 0;
  virtual void cutText(const char* text, int32_t length) = 0;
};

// The media session of a viewer served at version 6, where the picture and
// the sound travel as RTP on the connection's media channel: ClientInit's
// offer comes to it, and the desktop's changes.
class ViewerMedia {
 public:
  virtual ~ViewerMedia();
  // ClientInit's SDP offer, before Init.
  virtual void offer(const std::string& sdp) = 0;
  virtual void screenChanged() = 0;
  virtual void desktopChanged(const rfb::UpdateInfo& update) = 0;
};

// The protocol object of version 6 that this program's relays hand
// connections over to (the library's serves no media).
void useVersion6(rfb::SProtoFactory* factory);

class RelayedViewer : private io::IoHandler,
                      private io::MsgIpc::Reader,
                      private rfb::SConnCallback {
 public:
  enum Phase { kVersion, kRelay, kServing, kEnded };
  // Each event as fields: "outcome 2 <user>", "outcome 3 <text> <type>
  // <code>", "key <hex> 0|1", "pointer <x> <y> <mask>", "update", "closed
  // <text>".
  using Events = std::function<void(const std::vector<std::string>&)>;

  // Takes the io (driven by the thread's loop); the channel stays the
  // caller's and must be blocking.
  RelayedViewer(io::Io* viewer, io::MsgIpc& root, std::string name, SecOffer offer, Events events);
  // A viewer whose security phase this program runs itself, with type None
  // alone: only for tests of viewers that speak none of the co-process's
  // types, on a loopback listener.
  RelayedViewer(io::Io* viewer, std::string name, Events events);
  // A viewer whose security phase this program runs with the factories of
  // `security` (not owned); its user is told as "outcome 2 <user>".
  RelayedViewer(io::Io* viewer, std::string name, OwnSecurity& security, Events events);
  ~RelayedViewer() override;

  // Serves the desktop (not owned) in place of the fixed picture; set
  // before the viewer's ServerInit, once the desktop has a screen.
  void setDesktop(ServedDesktop* desktop);
  ServedDesktop* desktop() const { return desktop_; }
  // Makes the media session of a connection served at version 6.
  using MediaMaker = std::function<std::unique_ptr<ViewerMedia>(RelayedViewer& viewer)>;
  void setMediaMaker(MediaMaker maker) { mediaMaker_ = std::move(maker); }
  ViewerMedia* media() const { return media_.get(); }
  // From the desktop: a new screen (perhaps of another size), the regions
  // changed or moved since the last, a new cursor, clipboard text.
  void screenChanged();
  void desktopChanged(const rfb::UpdateInfo& update);
  void cursorChanged();
  void serverCutText(const char* text, int32_t length);

  Phase phase() const { return phase_; }
  // A relayed message (or the phase's outcome) is not yet answered.
  bool awaiting() const { return !answered_ || outcomeDue_; }
  const std::string& name() const { return name_; }
  rfb::SConnection& connection() { return *conn_; }
  // Sends the abort flag (the viewer went away mid-phase); no answer comes.
  void abort();
  // Ends the connection from this side: a phase under way is aborted, a
  // served viewer hears the reason.
  void close(const std::string& why);
  // The viewer has not yet reached the normal phase (its version line, the
  // security phase or its ClientInit are still to come).
  bool handshaking() const;
  // Its version line has not come yet.
  bool awaitingVersion() const;
  // Relays the viewer's bytes one to a message, each answered on its own.
  void setTrickle(bool on) { trickle_ = on; }
  // Holds the viewer's bytes until that many have come, then relays them in
  // one message (a server that reads a large buffer at a time) and each
  // later read as it comes. A setting at or below what is held relays it now.
  void setGather(size_t bytes);

  // The longest SDP text a viewer may send.
  static constexpr uint32_t kMaxSdp = 10240;
  // The framebuffer every update carries: 64x48, one colour.
  static constexpr int32_t kWidth = 64, kHeight = 48;
  static constexpr uint32_t kColour = 0x3366cc;

 private:
  void ioReadable(io::Io* io) override;
  // All the viewer's output went: an update held back for it may go, and
  // the extensions may write.
  void ioWritable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  // This program's own phase: type None, or the security's.
  RelayedViewer(io::Io* viewer, std::string name, OwnSecurity* security, Events events);
  bool readVersion();
  // Queues the bytes as one message; sent once every earlier one is
  // answered, so that the loop serves the other viewers meanwhile.
  void relay(const uint8_t* data, int32_t length);
  void relayNext();
  void relayGathered();
  void handOver(rdr::InStream& in);
  void end(const std::string& why);

  bool queryConnection(rfb::SConnection* conn) override;
  rfb::SSecTypeFactory* getSecTypeFactory(rfb::SConnection*) override;
  rfb::SCipherFactoryMgr* getCipherFactory(rfb::SConnection*) override;
  void clientInit(rfb::SConnection* conn, bool shared) override;
  qvauth::SAuthProtoFactory* getAuthProtoFactory(rfb::SConnection*) override;
  bool rekeyAfterAuth(rfb::SConnection*) override { return own_ != nullptr; }
  void setPixelFormat(rfb::SConnection* conn, const rfb::PixelFormat& pf) override;
  void colourMapNeeded(rfb::SConnection* conn) override;
  void framebufferUpdateRequest(rfb::SConnection* conn, const rfb::Rect& r, bool incremental,
                                bool extraFlag) override;
  void keyEvent(rfb::SConnection* conn, uint32_t key, bool down) override;
  void serverCutText(rfb::Connection* conn, int32_t length, const char* text) override;
  void localCursorSupportChanged(rfb::SConnection* conn) override;
  // Writes what is pending when the viewer has asked; asks the desktop
  // when nothing is.
  void writeUpdate();
  // Runs a write the desktop (or the viewer's readiness for output) asked
  // for; one that fails ends this viewer.
  void fromDesktop(const std::function<void()>& write);
  void followScreen();
  void init(io::Io* viewer);
  void pointerEvent(rfb::SConnection* conn, rfb::Point position, uint32_t buttonMask,
                    bool flag) override;

  struct Factories;

  io::Io* io_;
  // Null: the phase is this program's own (type None, or own_'s).
  io::MsgIpc* root_;
  OwnSecurity* own_ = nullptr;
  std::string name_;
  SecOffer offer_;
  Events events_;
  Phase phase_ = kVersion;
  // Waiting for the answer's second message, the outcome.
  bool outcomeDue_ = false;
  // Every message sent is answered; until then the viewer's next bytes
  // stay in its buffer.
  bool answered_ = true;
  std::deque<std::vector<uint8_t>> queued_;
  bool trickle_ = false;
  size_t gather_ = 0;
  std::vector<uint8_t> gathered_;
  std::unique_ptr<Factories> factories_;
  std::unique_ptr<rfb::SConnection> conn_;
  std::unique_ptr<rfb::ManagedPixelBuffer> picture_;
  // The picture in the viewer's pixel format.
  rfb::TransPixelBuffer translated_;
  ServedDesktop* desktop_ = nullptr;
  MediaMaker mediaMaker_;
  std::unique_ptr<ViewerMedia> media_;
  rfb::SimpleUpdateTracker pending_;
  // An update request waits for an update.
  bool requested_ = false;
};

// Reads the co-process's messages on the thread's loop as they come, for
// relays that wait for no answer. Watches the channel's descriptor from
// construction; stops once the channel has ended.
class ChannelPump : private io::FdHandler {
 public:
  explicit ChannelPump(io::MsgIpc& channel);
  ~ChannelPump() override;
  ChannelPump(const ChannelPump&) = delete;
  ChannelPump& operator=(const ChannelPump&) = delete;

  // Messages read in with an earlier one wait in the channel's buffer,
  // where the loop does not see them: before each turn of the loop.
  void drain();
  bool ended() const { return ended_; }

 private:
  void fdReadable() override;

  io::MsgIpc& channel_;
  bool ended_ = false;
};

}  // namespace qtmserverdouble
