// "-serve [-port <n>] [-localhost] [-insecureNone] [-auth <value>]
// [-certificate <file>] [-floorControl] [-printing] [-agent <path>]
// [-serverUi <path>] [-fopsHelper <path>] [-fopsArg <name=value>]...": the
// server program serving the
// session's desktop. It starts "qtmagent user" over a socket pair, maps the
// screen the agent describes, listens for viewers (port 5900 by default,
// every address unless -localhost) and runs each viewer's security phase
// through the root co-process (the channel "root" on ROOT_COPROCESS_FD, as
// qtmserver-root starts it) with the logins of -auth (ServeOffer.h), then
// serves it the agent's updates in the viewer's own pixel format and passes
// its keys, pointer and clipboard text to the agent. "-certificate" runs the
// public-key login in this program instead (CertificateLogin.h), and
// "-insecureNone" (only with -localhost) type None, for tests of viewers
// that speak none of the co-process's types. The people at the desktop chat
// with the viewers through the status-menu program qtmserverui (beside this
// one, or -serverUi), started on a launch pipe as the server's own; without
// it no viewer is offered "Chat". A viewer's file transfer ("SFops") goes to
// a qtmfopshelper of its own (beside this one, or -fopsHelper, with the
// -fopsArg parameters), as the server's. ZRLE is compressed at zlib level 1
// unless ZlibLevel says otherwise. Every viewer may record; with
// -floorControl one at a time works the desktop, with -printing each gets a
// queue for its printer (ServeExtensions.h, ServePrinting.h). Viewers over
// SCTP on UDP on the same port speak version 6, with the desktop and the
// agent's sound as RTP (ServeMedia.h). The status menu disconnects viewers
// and stops the server (ServeUi.h). Ends on SIGTERM or SIGINT, at the menu's
// stop, or in error when the agent ends.
// Script keys (role "serve"): relay.secTypes, relay.suites (comma-separated
// numbers "SecIpc" offers in place of those -auth gives), audioCodec ("opus"
// or "L16").
// Records: "serve listening <port>", "serve screen <w>x<h>", "serve viewer
// <name> <event...>" (the relay's events), "serve end", "serve error <text>".
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CertificateLogin.h"
#include "Roles.h"
#include "SecRelay.h"
#include "ServeExtensions.h"
#include "ServeMedia.h"
#include "ServeOffer.h"
#include "ServePrinting.h"
#include "ServeUi.h"
#include "ServedCopy.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/Listener.h"
#include "io/MsgIpc.h"
#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "plat/SharedMem.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ChatExtension.h"
#include "rfb/ConnClose.h"
#include "rfb/Cursor.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/MsgWriter.h"
#include "rfb/PixelFormat.h"
#include "rfb/Region.h"
#include "rfb/UpdateTracker.h"
#include "rfb/ZRLEEncoder.h"
#include "score/ConnInfo.h"
#include "score/ShortString.h"
#include "sysauth/RootHelperIpc.h"

namespace qtmserverdouble {

namespace {

constexpr const char* kRole = "serve";
// What "init" carries (docs/protocol/agent-link.md).
constexpr uint32_t kLinkId = 0x51544d41;

volatile sig_atomic_t gStop = 0;
void onStop(int) { gStop = 1; }

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

rfb::Rect readRect(rdr::InStream& in) {
  const int32_t x1 = in.readS32(), y1 = in.readS32(), x2 = in.readS32(), y2 = in.readS32();
  return rfb::Rect(x1, y1, x2, y2);
}

rfb::Region readRegion(rdr::InStream& in) {
  rfb::Region r;
  int32_t progress = -1;
  r.read(in, progress);
  return r;
}

// The agent's link: its screen, cursor and updates for the viewers, their
// input for it.
class Agent : public ServedDesktop, private io::MsgIpc::Callback, private io::MsgIpc::Reader {
 public:
  Agent(Double& d, io::Io* io) : d_(d), ipc_(this, "Server", false) {
    // The largest message is an update's region or a cursor image.
    ipc_.allowMsgSize(4 << 20);
    setChannel(&ipc_);
    ipc_.addReader(nullptr, this);
    ipc_.ioAccept(io);
  }
  ~Agent() override { ipc_.removeReader(this); }

  bool ended() const { return ended_; }
  std::vector<RelayedViewer*> viewers;
  // Where the agent's sound goes, once there is a listener.
  SoundFeed* sound = nullptr;
  void sendToAgent(const char* name, const std::string& payload) { send(name, payload); }

  rfb::PixelBuffer* screen() override { return screen_.get(); }
  plat::SharedPtr<rfb::Cursor> cursor() override { return cursor_; }
  void updateWanted() override {
    if (asked_ || ended_) return;
    asked_ = true;
    send("fbUpdateRequest", "");
  }
  void keyEvent(uint32_t keysym, bool down) override {
    send("keyEvent", be32(keysym) + std::string(1, down ? '\1' : '\0'));
  }
  void pointerEvent(plat::Point p, uint32_t mask) override {
    send("pointerEvent", be32(uint32_t(p.x)) + be32(uint32_t(p.y)) + be32(mask) + '\0');
  }
  void cutText(const char* text, int32_t length) override {
    send("clientCutText", be32(uint32_t(length)) + std::string(text, size_t(length)));
  }

 private:
  void send(const char* name, const std::string& payload) {
    if (ended_) return;
    try {
      rdr::OutStream& os = ipc_.writeMsg(name);
      os.writeBytes(payload.data(), int32_t(payload.size()));
      ipc_.endMsg(true);
    } catch (plat::Exception& e) {
      d_.record({kRole, "error", e.msg()});
    }
  }

  void msgIpcShutdown(io::MsgIpc*) override { ended_ = true; }

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    std::string payload;
    try {
      while (!in.atEnd()) {
        const int32_t n = in.nUnread();
        if (n == 0) {
          in.check(true, 1);
          continue;
        }
        payload.append(reinterpret_cast<const char*>(in.consume(n)), size_t(n));
      }
    } catch (const rdr::BlockException&) {
      return false;
    }
    rdr::MemInStream body(payload.data(), int32_t(payload.size()));
    const std::string what = name;
    if (what == "init") {
      if (body.readU32() != kLinkId) throw plat::Exception("serve: not an agent's link");
    } else if (what == "initRectAndPf") {
      // What the agent should serve: its clipboard both ways, then the desktop.
      const std::string param = "EnableClipboard", value = "1";
      send("setParams", std::string(1, char(param.size())) + param + be32(uint32_t(value.size())) +
                            value + be32(10));
      send("start", "");
    } else if (what == "setPixelBuffer") {
      mapScreen(body);
    } else if (what == "fbUpdate") {
      asked_ = false;
      rfb::UpdateInfo update;
      update.copied = readRegion(body);
      update.copyDelta.x = body.readS32();
      update.copyDelta.y = body.readS32();
      update.changed = readRegion(body);
      if (screen_) {
        served_.copied(update.copied, update.copyDelta);
        update.changed = served_.changed(*screen_, update.changed);
      }
      // An update left empty asks the agent again for the viewers that wait.
      for (RelayedViewer* v : viewers) v->desktopChanged(update);
    } else if (what == "setCursorImage") {
      readCursor(body);
      const rfb::Rect r = cursor_ ? cursor_->getRect() : rfb::Rect();
      d_.record({kRole, "cursor", std::to_string(r.width()) + "x" + std::to_string(r.height())});
      for (RelayedViewer* v : viewers) v->cursorChanged();
    } else if (what == "serverCutText") {
      const uint32_t n = body.readU32();
      if (n > uint32_t(body.nUnread())) throw plat::Exception("serve: short clipboard text");
      const char* text = reinterpret_cast<const char*>(body.consume(int32_t(n)));
      for (RelayedViewer* v : viewers) v->serverCutText(text, int32_t(n));
    } else if (what == "audioCaptureFormat") {
      if (sound) sound->format(body);
    } else if (what == "audioCaptured") {
      if (sound) sound->captured(body);
    } else if (what == "desktopFailure") {
      const std::string text = body.readString8().c_str();
      d_.record({kRole, "error", "desktop: " + text});
      std::fprintf(stderr, "qtmserver: the desktop failed: %s\n", text.c_str());
    }
    return true;
  }

  void mapScreen(rdr::InStream& in) {
    rfb::PixelFormat pf;
    pf.read(in);
    const rfb::Rect rect = readRect(in);
    const uint32_t stride = in.readU32();
    const bool isNew = in.readU8() != 0;
    if (pf.bpp != 8 && pf.bpp != 16 && pf.bpp != 32) throw plat::Exception("serve: bad format");
    if (rect.width() <= 0 || rect.height() <= 0 || rect.width() > 16384 || rect.height() > 16384 ||
        stride < uint32_t(rect.width()) || stride > 65536)
      throw plat::Exception("serve: bad screen rectangle or stride");
    if (isNew) shm_ = plat::SharedMem::receive(in);
    const uint64_t need = uint64_t(stride) * uint32_t(rect.height()) * uint32_t(pf.bpp / 8);
    if (!shm_ || shm_->size() < need) throw plat::Exception("serve: screen outside its segment");
    const rfb::Rect was = screen_ ? screen_->getRect() : rfb::Rect();
    screen_ = std::make_unique<rfb::FullFramePixelBuffer>(pf, rect, nullptr, shm_->data(),
                                                          int32_t(stride));
    served_.reset(*screen_);
    if (!(was == rect))
      d_.record(
          {kRole, "screen", std::to_string(rect.width()) + "x" + std::to_string(rect.height())});
    for (RelayedViewer* v : viewers) v->screenChanged();
  }

  void readCursor(rdr::InStream& in) {
    if (!in.readU8()) {
      cursor_ = plat::SharedPtr<rfb::Cursor>();
      return;
    }
    rfb::PixelFormat pf;
    pf.read(in);
    const rfb::Rect r = readRect(in);
    const uint32_t threshold = in.readU32();
    const uint32_t n = in.readU32();
    if (pf.bpp != 32 || r.width() <= 0 || r.height() <= 0 || r.width() > 256 || r.height() > 256 ||
        n != uint32_t(r.width()) * uint32_t(r.height()) * 4 || n > uint32_t(in.nUnread()))
      throw plat::Exception("serve: bad cursor image");
    auto cursor = new rfb::CursorWithAlpha(pf, r);
    cursor->threshold = int32_t(threshold);
    int32_t stride = 0;
    uint8_t* dst = cursor->image().getPixelsRW(cursor->image().getRect(), &stride);
    for (int32_t y = 0; y < r.height(); y++)
      in.copyBytes(dst + int64_t(y) * stride * 4, r.width() * 4);
    cursor_ = plat::SharedPtr<rfb::Cursor>(cursor);
  }

  Double& d_;
  io::MsgIpc ipc_;
  bool ended_ = false;
  // An update request is with the agent.
  bool asked_ = false;
  std::unique_ptr<plat::SharedMem> shm_;
  std::unique_ptr<rfb::FullFramePixelBuffer> screen_;
  ServedCopy served_;
  plat::SharedPtr<rfb::Cursor> cursor_;
};

// File transfer: each viewer's "SFops" messages go whole inside "fops" to a
// qtmfopshelper of the viewer's own, started at its first message on a
// launch pipe, and the helper's messages back to the viewer as "CFops".
class FileTransfer : public rfb::Extension {
 public:
  static constexpr const char* kName = "SFops";

  FileTransfer(Double& d, std::string program, std::vector<std::string> args)
      : d_(d), program_(std::move(program)), args_(std::move(args)) {}

  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override {
    // Whole or not at all: a block throws, and the message comes again.
    std::string message;
    while (!in.atEnd()) {
      const int32_t n = in.nUnread();
      if (n == 0) {
        in.check(true, 1);
        continue;
      }
      message.append(reinterpret_cast<const char*>(in.consume(n)), size_t(n));
    }
    std::unique_ptr<Helper>& h = helpers_[&conn];
    if (h && h->failed()) {
      // The viewer was told; what it sends now (its next session) takes a
      // helper of its own.
      ending_.push_back(std::move(h));
    }
    if (!h) h = std::make_unique<Helper>(d_, program_, args_, conn);
    h->send(message);
    return true;
  }
  // The viewer has gone: its helper ends with its channel, and is reaped
  // by a later sweep.
  void ended(rfb::Connection& conn) {
    auto it = helpers_.find(&conn);
    if (it == helpers_.end()) return;
    it->second->close();
    ending_.push_back(std::move(it->second));
    helpers_.erase(it);
  }
  void sweep() {
    ending_.erase(std::remove_if(ending_.begin(), ending_.end(),
                                 [](const std::unique_ptr<Helper>& h) { return h->reaped(); }),
                  ending_.end());
  }

 private:
  class Helper : private io::MsgIpc::Callback, private io::MsgIpc::Reader {
   public:
    Helper(Double& d, const std::string& program, const std::vector<std::string>& args,
           rfb::Connection& conn)
        : d_(d), conn_(conn), channel_(this, "filetransfer", false) {
      os::LaunchProcess::Params params;
      params.addArg(program.c_str());
      params.addArg(std::to_string(kChildFd).c_str());
      for (const std::string& a : args) params.addArg(a.c_str());
      params.childFds = {kChildFd};
      process_ = std::make_unique<os::LaunchProcess>(params);
      io::IoHandle io = process_->launchWithSocketPair(params.childFds);
      d_.record({kRole, "fopsHelper", std::to_string(process_->pid())});
      channel_.addReader(nullptr, this);
      channel_.allowMsgSize(16 << 20);
      channel_.ioAccept(io.release());
      channel_.writeMsg("setLogLevel").writeS32(30);
      channel_.endMsg(true);
    }
    ~Helper() override {
      close();
      if (reaped_) return;
      int status = -1;
      bool ended = false;
      try {
        ended = process_->wait(&status, 2000);
      } catch (plat::Exception&) {
      }
      if (!ended) {
        ::kill(process_->pid(), SIGKILL);
        process_->setDetachLevel(1);
      }
      d_.record({kRole, "fopsHelper", ended ? "exit" : "killed", std::to_string(status)});
    }
    // Ends the channel; the helper ends with it.
    void close() {
      closing_ = true;
      channel_.removeReader(this);
      channel_.reset(false);
    }
    // Whether the helper has ended (recorded once it has).
    bool reaped() {
      int status = -1;
      if (!reaped_ && process_->wait(&status, 0)) {
        reaped_ = true;
        d_.record({kRole, "fopsHelper", "exit", std::to_string(status)});
      }
      return reaped_;
    }
    void send(const std::string& message) {
      if (!channel_.isConnected()) return;
      channel_.writeMsg("fops").writeBytes(message.data(), int32_t(message.size()));
      channel_.endMsg(true);
    }

    // Whether the helper's channel ended while the viewer still used it.
    bool failed() const { return failed_; }

   private:
    static constexpr int kChildFd = 3;
    // A helper that ends on its own (it crashed or was killed) ends the
    // viewer's file-operations session, as a server does: the viewer would
    // otherwise wait for good on its transfers.
    void msgIpcShutdown(io::MsgIpc*) override {
      d_.record({kRole, "fopsHelper", "closed"});
      if (closing_ || failed_) return;
      failed_ = true;
      if (rfb::MsgWriter* w = conn_.getExtensionWriter()) {
        static const char kFailed[] = "FopsFailed";
        const uint8_t length = sizeof kFailed - 1;
        rdr::OutStream& out = w->writeExtensionMsg("CFops");
        out.writeU8(length);
        out.writeBytes(kFailed, length);
        w->endMsg(true);
      }
    }
    bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
      if (std::strcmp(name, "fops") != 0) return true;
      // Gathered whole, then written as one message to the viewer.
      while (!in.atEnd()) {
        if (!in.check(false, 1)) return false;
        const int32_t n = in.nUnread();
        gathered_.append(reinterpret_cast<const char*>(in.consume(n)), size_t(n));
        in.setCheckpoint();
      }
      if (rfb::MsgWriter* w = conn_.getExtensionWriter()) {
        w->writeExtensionMsg("CFops").writeBytes(gathered_.data(), int32_t(gathered_.size()));
        w->endMsg(true);
      }
      gathered_.clear();
      return true;
    }

    Double& d_;
    rfb::Connection& conn_;
    io::MsgIpc channel_;
    std::unique_ptr<os::LaunchProcess> process_;
    std::string gathered_;
    bool reaped_ = false;
    bool closing_ = false;
    bool failed_ = false;
  };

  Double& d_;
  std::string program_;
  std::vector<std::string> args_;
  std::map<rfb::Connection*, std::unique_ptr<Helper>> helpers_;
  std::vector<std::unique_ptr<Helper>> ending_;
};

// Viewers as they come, each with its own connection to the agent's screen.
class Viewers : public io::IoAcceptor, private rfbext::SChatExtension::Callback {
 public:
  // own: the security phase this program runs itself, in place of the
  // co-process's (root) with the offer.
  Viewers(Double& d, Agent& agent, io::MsgIpc* root, SecOffer offer, OwnSecurity* own, ServerUi* ui,
          FileTransfer* files, bool floorControl, bool printing)
      : d_(d),
        agent_(agent),
        root_(root),
        own_(own),
        ui_(ui),
        files_(files),
        chat_(this),
        record_(viewerEvents()),
        floor_(floorControl ? std::make_unique<FloorControl>(viewerEvents()) : nullptr),
        printing_(printing ? std::make_unique<RemotePrinting>(viewerEvents()) : nullptr),
        offer_(std::move(offer)) {
    if (ui_)
      ui_->onLocalMessage = [this](const std::string& user, const std::string& text) {
        for (Live& l : live_)
          if (l.viewer->phase() == RelayedViewer::kServing)
            rfbext::SChatExtension::sendMessage(l.viewer->connection(), true, user, text);
      };
    if (ui_) hookUi();
  }
  ~Viewers() override {
    if (ui_) {
      ui_->onLocalMessage = nullptr;
      ui_->onDisconnect = nullptr;
      ui_->onQuit = nullptr;
      ui_->onStarted = nullptr;
    }
    agent_.viewers.clear();
    live_.clear();
  }

  void ioAccept(io::Io* io) override {
    const std::string name = "viewer" + std::to_string(++count_);
    const std::string from = io->peerAddress() ? io->peerAddress() : "";
    // Connections that never finish their handshake would otherwise keep
    // their descriptors for good, and enough of them shut out every viewer.
    if (handshakes() >= kMaxHandshakes) {
      d_.record({kRole, "viewer", name, "refused", from, "too many handshakes"});
      io->shutdown(false, false);
      return;
    }
    auto user = std::make_shared<std::string>();
    auto events = [this, name, user](const std::vector<std::string>& fields) {
      std::vector<std::string> line{kRole, "viewer", name};
      line.insert(line.end(), fields.begin(), fields.end());
      if (fields.size() >= 3 && fields[0] == "outcome" && fields[1] == "2") *user = fields[2];
      // Input events are many; the record keeps the session's course.
      if (fields.empty() || (fields[0] != "pointer" && fields[0] != "key")) d_.record(line);
    };
    const std::string address = io->peerAddress() ? io->peerAddress() : "";
    d_.record({kRole, "viewer", name, "connected", address});
    std::unique_ptr<RelayedViewer> v =
        own_    ? std::make_unique<RelayedViewer>(io, name, *own_, events)
        : root_ ? std::make_unique<RelayedViewer>(io, *root_, name, offer_, events)
                : std::make_unique<RelayedViewer>(io, name, events);
    // With floor control only the viewer that has it works the desktop.
    rfb::Connection& conn = v->connection();
    auto gate = std::make_unique<GatedDesktop>(
        agent_, [this, &conn] { return !floor_ || floor_->hasControl(conn); },
        [this, name] {
          d_.record({kRole, "viewer", name, "input", "held"});
        });
    v->setDesktop(gate.get());
    if (ui_) v->connection().enableExtension(&chat_, true);
    if (files_) v->connection().enableExtension(files_, true);
    v->connection().enableExtension(&record_, true);
    if (floor_) v->connection().enableExtension(floor_.get(), true);
    if (printing_) v->connection().enableExtension(printing_.get(), true);
    if (media_) v->setMediaMaker([this](RelayedViewer& served) { return media_->make(served); });
    agent_.viewers.push_back(v.get());
    const std::string endpoint = io->peerEndpoint() ? io->peerEndpoint() : "";
    const std::string local = io->myEndpoint() ? io->myEndpoint() : "";
    live_.push_back(
        {std::move(gate), std::move(v), user, address, plat::monotonicNow(), endpoint, local});
  }

  // Forgets the viewers that have gone (never from inside their own calls),
  // and tells the desktop's chat who came and went.
  // The person at the desktop stopped the server.
  bool quitRequested() const { return quit_; }
  // Viewers handed over at version 6 get their media sessions there.
  void setMedia(MediaSessions* media) { media_ = media; }

  void sweep() {
    const int64_t now = plat::monotonicNow();
    for (auto it = live_.begin(); it != live_.end();) {
      Live& l = *it;
      if (l.viewer->handshaking()) {
        const int64_t age = (now - l.since) / plat::kTicksPerSecond;
        if (l.viewer->awaitingVersion() && age >= kVersionSeconds)
          l.viewer->close("no version line within " + std::to_string(kVersionSeconds) + " s");
        else if (age >= kHandshakeSeconds)
          l.viewer->close("no session within " + std::to_string(kHandshakeSeconds) + " s");
      }
      const RelayedViewer::Phase phase = l.viewer->phase();
      if (ui_ && phase == RelayedViewer::kServing && !l.joined) {
        l.joined = true;
        ui_->viewerJoined(true, who(l), l.address);
      }
      if (ui_ && phase != RelayedViewer::kEnded && !l.listed && !l.viewer->handshaking()) {
        l.listed = true;
        ui_->connection(connInfo(l), true);
        ui_->serverState(true);
      }
      if (phase != RelayedViewer::kEnded) {
        ++it;
        continue;
      }
      if (ui_ && l.joined) ui_->viewerJoined(false, who(l), l.address);
      if (ui_ && l.listed) {
        ui_->connection(connInfo(l), false);
        ui_->serverState(listed() > 1);
      }
      if (files_) files_->ended(l.viewer->connection());
      if (floor_) floor_->ended(l.viewer->connection());
      if (printing_) printing_->ended(l.viewer->connection());
      auto& list = agent_.viewers;
      list.erase(std::remove(list.begin(), list.end(), l.viewer.get()), list.end());
      it = live_.erase(it);
    }
  }

 private:
  // A viewer sends its version line at once; the security phase may wait
  // for its user to type a password.
  static constexpr int64_t kVersionSeconds = 10;
  static constexpr int64_t kHandshakeSeconds = 120;
  static constexpr int kMaxHandshakes = 32;

  struct Live {
    // Before the viewer, which uses it until it goes.
    std::unique_ptr<GatedDesktop> gate;
    std::unique_ptr<RelayedViewer> viewer;
    std::shared_ptr<std::string> user;  // as the security phase named it
    std::string address;
    int64_t since = 0;     // when it connected
    std::string endpoint;  // the viewer's address and port
    std::string local;     // the connection's own end
    bool joined = false;
    bool listed = false;  // told to the status menu
  };
  int handshakes() const {
    int n = 0;
    for (const Live& l : live_) n += l.viewer->handshaking();
    return n;
  }
  static std::string who(const Live& l) { return l.user->empty() ? l.viewer->name() : *l.user; }
  int listed() const {
    int n = 0;
    for (const Live& l : live_) n += l.listed;
    return n;
  }
  // The viewer as the status menu and the desktop application list it: its
  // two ends name it in "disconnClient" (two viewers of one computer differ
  // in their ports).
  static score::ConnInfo connInfo(const Live& l) {
    return {who(l), l.address, l.endpoint, l.local, "f", l.user->empty() ? "Anonymous" : "System"};
  }

  // What the session's extensions tell of a viewer, in its record lines.
  ViewerEvents viewerEvents() {
    return [this](rfb::Connection& conn, const std::vector<std::string>& fields) {
      for (const Live& l : live_) {
        if (&l.viewer->connection() != &conn) continue;
        std::vector<std::string> line{kRole, "viewer", l.viewer->name()};
        line.insert(line.end(), fields.begin(), fields.end());
        d_.record(line);
      }
    };
  }

  // The status menu: the people at the desktop disconnect viewers, stop the
  // server and see who is connected.
  void hookUi() {
    ui_->onDisconnect = [this](const std::string& peer, const std::string& local) {
      d_.record({kRole, "disconnect", peer, local});
      const bool all = peer.empty() && local.empty();
      for (Live& l : live_)
        if (all || (peer == l.endpoint && local == l.local))
          l.viewer->close("Disconnected at the server");
    };
    ui_->onQuit = [this] {
      d_.record({kRole, "quit"});
      quit_ = true;
    };
    ui_->onStarted = [this] {
      for (const Live& l : live_)
        if (l.listed) ui_->connection(connInfo(l), true);
      ui_->serverState(listed() > 0);
    };
  }

  // A viewer's text: to the people at the desktop, and to the other viewers
  // as a message from it.
  void chatText(rfb::Connection& conn, const std::string& text) override {
    for (Live& l : live_) {
      if (&l.viewer->connection() != &conn) continue;
      d_.record({kRole, "chat", l.viewer->name(), text});
      ui_->viewerText(who(l), l.address, text);
      for (Live& other : live_)
        if (&other != &l && other.viewer->phase() == RelayedViewer::kServing)
          rfbext::SChatExtension::sendMessage(other.viewer->connection(), false, who(l), text);
      return;
    }
  }

  Double& d_;
  Agent& agent_;
  io::MsgIpc* root_;
  OwnSecurity* own_;
  ServerUi* ui_;
  FileTransfer* files_;
  rfbext::SChatExtension chat_;
  ScreenRecordPermission record_;
  std::unique_ptr<FloorControl> floor_;
  std::unique_ptr<RemotePrinting> printing_;
  MediaSessions* media_ = nullptr;
  SecOffer offer_;
  int count_ = 0;
  std::vector<Live> live_;
  bool quit_ = false;
};

struct Options {
  int port = 5900;
  bool localhost = false;
  bool insecureNone = false;
  bool floorControl = false;
  bool printing = false;
  // Empty: the default (kDefaultServeAuth).
  std::string auth;
  std::string certificate;
  std::string agent;
  std::string serverUi;
  std::string fopsHelper;
  std::vector<std::string> fopsArgs;
};

Options parse(os::ArgCursor& args) {
  Options o;
  for (; args.current(); args.next()) {
    const std::string a = args.current();
    if (a == "-localhost") {
      o.localhost = true;
    } else if (a == "-insecureNone") {
      o.insecureNone = true;
    } else if (a == "-floorControl") {
      o.floorControl = true;
    } else if (a == "-printing") {
      o.printing = true;
    } else if (a == "-port" || a == "-agent" || a == "-serverUi" || a == "-fopsHelper" ||
               a == "-fopsArg" || a == "-auth" || a == "-certificate") {
      args.next();
      if (!args.current()) throw plat::Exception(("serve: " + a + " needs a value").c_str());
      if (a == "-fopsArg") {
        o.fopsArgs.emplace_back(args.current());
        continue;
      }
      if (a == "-auth" || a == "-certificate") {
        (a == "-auth" ? o.auth : o.certificate) = args.current();
        continue;
      }
      if (a != "-port") {
        (a == "-agent" ? o.agent : a == "-serverUi" ? o.serverUi : o.fopsHelper) = args.current();
        continue;
      }
      char* end = nullptr;
      const long port = std::strtol(args.current(), &end, 10);
      if (!end || *end || port < 0 || port > 65535) throw plat::Exception("serve: bad -port");
      o.port = int(port);
    } else {
      throw plat::Exception(("serve: unknown option " + a).c_str());
    }
  }
  return o;
}

// A program beside this one.
std::string beside(const char* name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) throw plat::Exception("serve: cannot find this program's folder");
  std::string dir(self, size_t(n));
  return dir.substr(0, dir.rfind('/')) + "/" + name;
}

// The offer to the co-process: the -auth value's, with the script's lists
// of security types and suites in place of the derived ones.
SecOffer offerFor(Double& d, const Options& o) {
  SecOffer offer = coprocessOffer(o.auth.empty() ? kDefaultServeAuth : o.auth);
  const std::string types = d.get(kRole, "relay.secTypes", "");
  const std::string suites = d.get(kRole, "relay.suites", "");
  if (!types.empty()) offer.secTypes = numberList(types);
  if (!suites.empty()) offer.suites = numberList(suites);
  return offer;
}

// The public-key login: the certificate's key logs in as the desktop's
// user, and viewers know this program by a key of its own in that user's
// home folder.
std::unique_ptr<CertificateLogin> certificateLogin(const Options& o) {
  if (o.insecureNone || !o.auth.empty())
    throw plat::Exception("serve: -certificate goes with neither -auth nor -insecureNone");
  const passwd* pw = ::getpwuid(::getuid());
  if (!pw || !pw->pw_name) throw plat::Exception("serve: the desktop's user has no name");
  const char* home = std::getenv("HOME");
  const std::string base = home && home[0] ? home : (pw->pw_dir ? pw->pw_dir : "");
  return std::make_unique<CertificateLogin>(
      o.certificate, base + "/.tolmar/rsaKeys/qtmserver-serve.privatekey", pw->pw_name);
}

}  // namespace

int runServe(Double& d, os::ArgCursor& args) {
  std::unique_ptr<os::LaunchProcess> agentProcess;
  int rc = 0;
  try {
    const Options o = parse(args);
    // A live desktop: ZRLE's deflate at the library's level took three
    // quarters of this program's time under a moving picture; level 1 costs
    // half as much for little more output. A setting of its own still wins.
    rfb::ZRLEEncoder::zlibLevelParam().setInt(1, plat::kPriorityDefault);
    // And deflate's run-length strategy, which zlib made for image data:
    // matches only of the byte before, no hash chains. With the unchanged
    // blocks left out (ServedCopy) it serves a full-screen video at about
    // x11vnc's CPU a frame, where the default took 1.2 times it.
    rfb::ZRLEEncoder::setZlibStrategy(Z_RLE);
    // Anyone who reaches the port would get the desktop unasked.
    if (o.insecureNone && !o.localhost)
      throw plat::Exception("serve: -insecureNone is only allowed with -localhost");
    // Taken out of the environment before main, as the server's start-up
    // code does.
    const int rootFd = sysauth::rootHelperFd();
    std::unique_ptr<CertificateLogin> certificate;
    if (!o.certificate.empty()) certificate = certificateLogin(o);
    const SecOffer offer = offerFor(d, o);
    if (!o.insecureNone && !certificate && rootFd < 0)
      throw plat::Exception(
          "serve: no root co-process (start the server through qtmserver-root, or use "
          "-insecureNone -localhost for tests)");

    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    io::FdSelectManager loop;
    std::unique_ptr<io::MsgIpc> ownRoot;
    io::MsgIpc* root = nullptr;
    std::unique_ptr<ChannelPump> pump;
    if (rootFd >= 0 && !o.insecureNone && !certificate) {
      // The process's one channel, which remote printing's queue manager
      // shares (two readers of one descriptor would take each other's
      // messages); as root, which has none, one of the role's own.
      root = sysauth::getRootHelperIpc();
      if (!root) {
        ownRoot = std::make_unique<io::MsgIpc>(nullptr, "root", true);
        ownRoot->ioAccept(new io::FdIo(rootFd, true));
        root = ownRoot.get();
      }
      // The co-process makes the server's key unless it has one (in slices,
      // while it serves): RA2 and RA4 need it.
      struct Reply : io::MsgIpc::Reader {
        bool readMsg(const char*, rdr::InStream&, io::MsgIpc*) override { return true; }
      } reply;
      root->addReader("GeneratePrivateKeyReply", &reply);
      root->writeMsg("GeneratePrivateKey");
      root->endMsg(true);
      root->waitForMsg("GeneratePrivateKeyReply");
      root->removeReader(&reply);
      pump = std::make_unique<ChannelPump>(*root);
    }

    os::LaunchProcess::Params params;
    const std::string path = o.agent.empty() ? beside("qtmagent") : o.agent;
    params.args.emplace_back(path.c_str());
    params.args.emplace_back("user");
    params.args.emplace_back("0");
    agentProcess = std::make_unique<os::LaunchProcess>(params);
    io::IoHandle link = agentProcess->launchWithSocketPair({0, 1});
    Agent agent(d, link.release());
    for (int i = 0; i < 600 && !agent.screen() && !agent.ended() && !gStop; i++) loop.runOnce(50);
    if (agent.ended()) throw plat::Exception("serve: the agent ended before it described a screen");
    if (!agent.screen()) throw plat::Exception("serve: the agent described no screen within 30 s");

    // The status-menu program, where there is one; serving goes on without.
    std::unique_ptr<ServerUi> ui;
    const std::string uiPath = o.serverUi.empty() ? beside("qtmserverui") : o.serverUi;
    if (::access(uiPath.c_str(), X_OK) == 0) {
      try {
        ui = std::make_unique<ServerUi>(d, uiPath);
        d.record({kRole, "serverUi", uiPath});
      } catch (plat::Exception& e) {
        d.record({kRole, "error", std::string("no chat: ") + e.msg()});
      }
    }
    std::unique_ptr<FileTransfer> files;
    const std::string fopsPath = o.fopsHelper.empty() ? beside("qtmfopshelper") : o.fopsHelper;
    if (::access(fopsPath.c_str(), X_OK) == 0)
      files = std::make_unique<FileTransfer>(d, fopsPath, o.fopsArgs);
    // Version 6: the agent's sound, and the protocol object with media that
    // the relays hand viewers over to.
    SoundFeed sound([&agent](const char* name,
                             const std::string& payload) { agent.sendToAgent(name, payload); },
                    [&d](const std::vector<std::string>& fields) {
                      std::vector<std::string> line{kRole};
                      line.insert(line.end(), fields.begin(), fields.end());
                      d.record(line);
                    });
    agent.sound = &sound;
    struct Unhook {
      Agent& agent;
      ~Unhook() { agent.sound = nullptr; }
    } unhook{agent};
    MediaSessions media(d, sound, d.get(kRole, "audioCodec", "opus"));
    useVersion6(&media.factory());
    Viewers viewers(d, agent, root, offer, certificate.get(), ui.get(), files.get(), o.floorControl,
                    o.printing);
    viewers.setMedia(&media);
    io::TcpListener listener(o.port, AF_INET, o.localhost);
    listener.setAcceptor(&viewers);
    const int port = listener.ownInfo().port();
    // SCTP over UDP on the same port: the viewers that speak version 6.
    std::unique_ptr<UdpViewers> udp;
    try {
      udp = std::make_unique<UdpViewers>(d, viewers, port, o.localhost);
      d.record({kRole, "udp", std::to_string(port)});
    } catch (plat::Exception& e) {
      d.record({kRole, "error", std::string("no UDP: ") + e.msg()});
    }
    d.record({kRole, "listening", std::to_string(port)});
    std::fprintf(stderr, "qtmserver: serving the desktop on port %d%s\n", port,
                 o.insecureNone ? " without authentication (test only)" : "");
    while (!gStop && !agent.ended() && !(pump && pump->ended()) && !viewers.quitRequested()) {
      if (pump) pump->drain();
      loop.runOnce(100);
      viewers.sweep();
      if (files) files->sweep();
      if (ui) ui->sweep();
    }
    // Every viewer is closed with it: the server failed.
    if (agent.ended()) throw plat::Exception("serve: the agent ended");
  } catch (plat::Exception& e) {
    d.record({kRole, "error", e.msg()});
    std::fprintf(stderr, "qtmserver: %s\n", e.msg());
    rc = 1;
  }
  if (agentProcess) {
    // The link is closed: a user-mode agent ends with it.
    int status = -1;
    bool ended = false;
    try {
      ended = agentProcess->wait(&status, 10000);
    } catch (plat::Exception&) {
    }
    if (!ended) {
      ::kill(agentProcess->pid(), SIGKILL);
      agentProcess->setDetachLevel(1);
    }
  }
  if (rc == 0) d.record({kRole, "end"});
  return rc;
}

}  // namespace qtmserverdouble
