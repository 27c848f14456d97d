#include "vwr/CSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "rdr/InStream.h"
#include "rfb/CMsgWriter.h"
#include "rfb/Encodings.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"
#include "vwr/CConn.h"
#include "vwr/CModule.h"
#include "vwr/CSessionCallback.h"
#include "vwr/ConnParams.h"
#include "vwr/SecNegotiation.h"
#include "vwr/ServerWatch.h"
#include "vwr/VwrStrings.h"

namespace vwr {

namespace {

RegisterMessages gRegister;
plat::LogSrc vlog("CSession");

constexpr int32_t kMaxReconnectDelayMs = 30000;
// A connection that stayed up this long was no flapping one: the next drop
// starts the reconnection afresh.
constexpr auto kStableConnection = std::chrono::seconds(30);
// Reconnections in a row, none of them staying up, before the session gives
// up and says so.
constexpr int kMaxReconnects = 6;
// Silence this long on an established connection sends a probe: a static
// picture is answered by no update at all, so only an asked-for one shows
// the server is still there.
constexpr int32_t kProbeAfterSilenceMs = 1000;
// How long one turn of the loop handles the server's messages: about a
// frame of the window.
constexpr int64_t kTurnShareMs = 20;
// And the pause after it, in which the loop does its other work.
constexpr int32_t kYieldMs = 1;

int intParam(const plat::Configuration& config, const char* name, int def) {
  plat::IntParameter* p = config.getIntParam(name);
  return p ? p->getInt() : def;
}

// "major.minor"; false for anything else.
bool parseVersion(const char* text, rfb::Version* out) {
  int major = 0, minor = 0;
  char rest = 0;
  if (std::sscanf(text, "%3d.%3d%c", &major, &minor, &rest) != 2 || major < 3 || minor < 0)
    return false;
  *out = rfb::Version(major, minor);
  return true;
}

}  // namespace

CSessionCallback::~CSessionCallback() = default;

CSession::CSession(CSessionCallback* owner, plat::SharedPtr<ServerRec> record,
                   const plat::Configuration* config)
    : owner_(owner),
      record_(std::move(record)),
      creationConfig_(config ? *config : plat::Configuration("Connection")),
      config_("Connection") {
  registerConnParams(config_);
  if (config) config_.copyParams(*config, false, true);
  if (record_) Syncable::copyToConfiguration(*record_, config_, kSettingsPriority);
  setPixelBuffer(&framebuffer_);
  framebuffer_.setColourMap(&colourMap_);
  video_ = std::make_unique<SessionVideo>(*this);
  password_.setSecure(true);
  desktop_ = std::make_unique<CDesktop>(this);
  desktop_->layout();
}

CSession::~CSession() {
  watch_.reset();
  dropReadyIo();
  teardownTimer_.cancel();
  reconnectTimer_.cancel();
  giveUpTimer_.cancel();
  endTimer_.cancel();
  redrawTimer_.cancel();
  yieldTimer_.cancel();
  silenceTimer_.cancel();
  connector_.reset();
  if (conn_) {
    std::vector<CModule*> modules = modules_;
    for (CModule* m : modules) m->connectionChanged(conn_.get(), false);
    conn_.reset();
  }
  retiredConnector_.reset();
}

void CSession::applyRecordField(const char* name) {
  if (!record_ || !record_->hasField(name) || !config_.find(name)) return;
  try {
    config_.set(name, record_->getField(name), kSettingsPriority);
  } catch (const plat::Exception&) {
    // A value the parameter refuses leaves it as it was.
  }
}

plat::String CSession::hostText() const {
  // Cloud endpoints and Passjoin codes carry credentials.
  return record_ && record_->host() ? maskedAddress(record_->host()) : plat::String("");
}

void CSession::registerModule(CModule* module, bool add) {
  auto it = std::find(modules_.begin(), modules_.end(), module);
  if (add) {
    if (it != modules_.end()) return;
    modules_.insert(modules_.begin(), module);
    if (conn_) module->connectionChanged(conn_.get(), true);
  } else {
    if (it == modules_.end()) return;
    // The module leaves even when its farewell throws: its owner deletes it.
    auto forget = [this, module] {
      modules_.erase(std::find(modules_.begin(), modules_.end(), module));
      deferredBy_.erase(module);
      if (connectorModule_ == module) {
        connectorModule_ = nullptr;
        if (watch_) watch_->stop();
      }
    };
    try {
      if (conn_) module->connectionChanged(conn_.get(), false);
    } catch (...) {
      forget();
      throw;
    }
    forget();
  }
}

void CSession::connect() {
  if (ended_ || conn_ || connector_) return;
  startAttempt();
}

void CSession::startAttempt() {
  attempts_++;
  unreached_ = false;
  autoReconnectAtStart_ = autoReconnectAllowed_;
  closeReason_ = rfb::ConnClose();
  closeType_.clear();
  retiredConnector_.reset();
  conn_ = std::make_unique<CConn>(this);
  conn_->qualSelector().setNativeFormat(rfb::PixelFormat::rgb888());
  applyKeepAlive();
  // The connection object exists before its transport, so modules can hold
  // it while prompts are open.
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->connectionChanged(conn_.get(), true);

  if (io::Io* ready = readyIo_) {
    // A try of the server watch: the server has answered it already.
    readyIo_ = nullptr;
    vlog.info("Connecting to %s (the connection it answered)", hostText().c_str());
    showStatus(nullptr);
    ioConnected(nullptr, ready);
    return;
  }
  std::unique_ptr<io::IoConnector> connector;
  try {
    for (CModule* m : modules_)
      if ((connector = m->makeConnector())) {
        connectorModule_ = m;
        break;
      }
  } catch (const plat::Exception& e) {
    fail(e);
    return;
  }
  if (!connector) {
    fail(rfb::ConnClose(LOC_TEXT("vwr_no_connection_method"), "NoConnectionMethod",
                        rfb::ConnClose::kConfig));
    return;
  }
  connector_ = std::move(connector);
  plat::String method = connector_->displayName(false);
  vlog.info("Connecting to %s (%s)", hostText().c_str(), method.c_str());
  showStatus(nullptr);
  connector_->connect(this);
}

void CSession::ioConnected(io::IoConnector* connector, io::Io* io) {
  // The connector may still be on the stack: it goes with the next attempt.
  retiredConnector_ = std::move(connector_);
  if (!conn_ || conn_->isClosed() || closeRequested_) {
    io->shutdown(false, false);
    return;
  }
  io_ = io;
  conn_->adoptIo(io);
  io->setHandler(this, false);
  incoming_ = io->hasFlag(io::Io::kIncoming);

  try {
    std::vector<CModule*> modules = modules_;
    for (CModule* m : modules) {
      m->connectionInfo();
      if (!conn_ || conn_->isClosed()) return;
    }
  } catch (const plat::Exception& e) {
    fail(e);
    return;
  }

  vlog.info("Beginning RFB connection to %s", io->peerEndpoint());
  const plat::EnumParameter* enc = config_.getEnumParam("Encryption");
  encryptionLevel_ = vwr::encryptionLevel(enc ? enc->getInt() : kEncServer, io->flags());

  const plat::StringParameter* pv = config_.getStringParam("ProtocolVersion");
  plat::String wanted(pv ? pv->get() : "");
  if (wanted.c_str()[0]) {
    rfb::Version v;
    if (parseVersion(wanted.c_str(), &v))
      conn_->setVersion(v);
    else
      vlog.error("Ignoring ProtocolVersion %s", wanted.c_str());
  }
  try {
    conn_->accept(io);
    conn_->startProtocol();
  } catch (const plat::Exception& e) {
    fail(e);
    return;
  }
  watching_ = true;
  io->setHandler(this, true);
  watchSilence();
}

void CSession::ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) {
  retiredConnector_ = std::move(connector_);
  vlog.error("Connection to %s failed: %s", hostText().c_str(), reason.msg());
  // A refused reconnection is tried again like any other: a server being
  // restarted refuses until it listens, and the attempts are counted.
  unreached_ = true;
  fail(reason);
}

void CSession::abandonAttempt(const plat::Exception& reason) {
  if (connector_) ioConnectFailed(connector_.get(), reason);
}

void CSession::fail(const plat::Exception& error) {
  if (conn_ && !conn_->isClosed()) {
    conn_->close(translate(error));
    return;
  }
  closeReason_ = translate(error);
  teardownTimer_.start(0);
}

void CSession::process() {
  if (!conn_ || conn_->isClosed()) return;
  // A server that sends faster than this loop handles its messages (a
  // download on loopback) would keep it here until it pauses: the window,
  // its page and the user's input would wait. Past a turn's share the rest
  // waits a moment with the socket unwatched, since a socket always
  // readable would also keep the loop from its idle and drawing work,
  // which it does only when nothing more urgent is ready.
  yielding_ = false;
  yieldTimer_.cancel();
  const int64_t until = plat::monotonicNow() + kTurnShareMs * plat::kTicksPerMs;
  try {
    while (conn_->processMsg()) {
      if (plat::monotonicNow() >= until) {
        yielding_ = true;
        break;
      }
    }
  } catch (const rdr::EndOfStream& e) {
    if (closeType_.empty()) closeType_ = "ServerClosed";
    conn_->closeWithError(e);
  } catch (const plat::ProtocolError& e) {
    // Not a dropped link: the server broke the protocol, and would break it
    // again after every reconnection.
    vlog.error("Protocol error: %s", e.msg());
    autoReconnectAllowed_ = false;
    conn_->closeWithError(rfb::ConnClose(LOC_TEXT("vwr_protocol_error"), "ProtocolError",
                                         rfb::ConnClose::kError, e.msg()));
  } catch (const plat::Exception& e) {
    conn_->closeWithError(e);
  }
  if (!conn_ || conn_->isClosed() || !io_) {
    yielding_ = false;
    return;
  }
  if (yielding_) yieldTimer_.start(kYieldMs);
  // Input that waits while the connection is suspended stays in the socket;
  // watching it would only spin the loop. The resume brings a readable turn.
  const bool watch = !conn_->msgsSuspended() && !yielding_;
  if (watch != watching_) {
    watching_ = watch;
    io_->setHandler(this, watch);
  }
}

void CSession::ioReadable(io::Io*) {
  readableTurns_++;
  // Bytes came (or a resume asked for this turn): the server is there.
  probeSent_ = false;
  if (notResponding_) {
    notResponding_ = false;
    vlog.info("The server answers again");
    stopWatching();
    desktop_->setReconnectOverlay(false);
  }
  process();
  watchSilence();
}

void CSession::watchSilence() {
  silenceTimer_.cancel();
  // Suspended, the connection waits for the user, not for the server.
  if (!conn_ || conn_->isClosed() || !io_ || conn_->msgsSuspended()) return;
  if (!conn_->initComplete()) {
    const int s = intParam(config_, "HandshakeTimeout", 30);
    if (s > 0) silenceTimer_.start(int32_t(std::min(s, INT32_MAX / 1000)) * 1000);
    return;
  }
  // Version 6 has no update requests (the picture is a video track): no
  // probe can be asked there.
  if (intParam(config_, "NotRespondingTimeout", 5) > 0 && !notResponding_ &&
      !conn_->version().atLeast(6, 0))
    silenceTimer_.start(kProbeAfterSilenceMs);
}

void CSession::silenceExpired() {
  if (!conn_ || conn_->isClosed() || conn_->msgsSuspended()) return;
  if (!conn_->initComplete()) {
    // A prompt's time is the user's: the wait goes on while it is open, and
    // counts afresh from its answer.
    const int s = intParam(config_, "HandshakeTimeout", 30);
    const auto limit = std::chrono::milliseconds(int64_t(s) * 1000);
    const auto answered = conn_->userAnsweredAt();
    const auto sinceAnswer = std::chrono::steady_clock::now() - answered;
    if (conn_->waitingForUser() ||
        (answered != std::chrono::steady_clock::time_point{} && sinceAnswer < limit)) {
      const auto left =
          conn_->waitingForUser()
              ? limit
              : std::chrono::duration_cast<std::chrono::milliseconds>(limit - sinceAnswer);
      silenceTimer_.start(
          int32_t(std::min<int64_t>(std::max<int64_t>(left.count(), 1), INT32_MAX)));
      return;
    }
    vlog.error("No progress from %s in the handshake", hostText().c_str());
    fail(rfb::ConnClose(LOC_TEXT("vwr_no_answer"), "NoAnswer", rfb::ConnClose::kError));
    return;
  }
  if (!probeSent_) {
    rfb::CMsgWriter* writer = conn_->writer();
    if (!writer) return;
    try {
      if (conn_->version().atLeast(4, 0)) {
        // Echoed at once, and asks for no update: an update request's answer
        // would bring the next incremental request while the one before still
        // waits, one more per quiet second at a server that answers each.
        writer->writeSync(rfb::syncIdKeepAlive, false);
      } else {
        // Version 3 has nothing else a server must answer: a non-incremental
        // request, answered changed picture or not. Its answer cannot tell
        // whether the incremental request went with it (one update may
        // answer several), so the next one is asked as after any update.
        writer->writeFramebufferUpdateRequest(rfb::Rect(0, 0, 1, 1), false, false);
      }
    } catch (const plat::Exception& e) {
      conn_->closeWithError(e);
      return;
    }
    probeSent_ = true;
    const int s = intParam(config_, "NotRespondingTimeout", 5);
    silenceTimer_.start(int32_t(std::min(s, INT32_MAX / 1000)) * 1000);
    return;
  }
  vlog.error("%s does not answer", hostText().c_str());
  notResponding_ = true;
  desktop_->setReconnectOverlay(true, "vwr_not_responding");
  // A link that comes back after a while is seen by a new connection long
  // before this one's retransmissions reach the server again.
  watchForServer();
}

bool CSession::watchForServer() {
  if (!connectorModule_) return false;
  if (!watch_)
    watch_ = std::make_unique<ServerWatch>(
        [this] {
          return connectorModule_ ? connectorModule_->makeProbeConnector()
                                  : std::unique_ptr<io::IoConnector>();
        },
        [this](io::Io* io) { serverAnswers(io); });
  watch_->start();
  return watch_->running();
}

void CSession::stopWatching() {
  if (watch_) watch_->stop();
  giveUpTimer_.cancel();
}

void CSession::dropReadyIo() {
  if (readyIo_) readyIo_->shutdown(false, false);
  readyIo_ = nullptr;
}

void CSession::serverAnswers(io::Io* io) {
  if (readyIo_) readyIo_->shutdown(false, false);
  readyIo_ = nullptr;
  if (ended_ || closeRequested_) {
    io->shutdown(false, false);
  } else if (conn_ && notResponding_ && !conn_->isClosed()) {
    // The silent connection goes; the answered one takes its place.
    vlog.info("%s answers a new connection: reconnecting", hostText().c_str());
    readyIo_ = io;
    reconnectNow();
  } else if (!conn_ && !connector_ && reconnecting_) {
    vlog.info("%s answers again: reconnecting", hostText().c_str());
    giveUpTimer_.cancel();
    reconnects_++;
    readyIo_ = io;
    startAttempt();
  } else {
    io->shutdown(false, false);
  }
}

void CSession::reconnectNow() {
  if (ended_ || closeRequested_ || !conn_ || conn_->isClosed()) return;
  reconnectNow_ = true;
  conn_->closeWithError(
      rfb::ConnClose(LOC_TEXT("vwr_not_responding"), "NotResponding", rfb::ConnClose::kError));
}

void CSession::ioWritable(io::Io*) {
  if (!conn_ || conn_->isClosed()) return;
  try {
    conn_->notifyWriteReady();
  } catch (const plat::Exception& e) {
    conn_->closeWithError(e);
  }
}

void CSession::ioShutdown(io::Io* io) {
  if (!conn_ || io != io_) return;
  io_ = nullptr;
  conn_->ioEnded();
  if (!conn_->isClosed()) {
    if (closeType_.empty()) closeType_ = "ServerClosed";
    conn_->close(translate(rdr::EndOfStream()));
  }
}

void CSession::connClosed(CConn* conn) {
  silenceTimer_.cancel();
  probeSent_ = false;
  closeReason_ = conn->closeReason();
  if (closeType_.empty() && closeRequested_) closeType_ = "ViewerClosed";
  watching_ = false;
  yielding_ = false;
  yieldTimer_.cancel();
  connector_.reset();
  teardownTimer_.start(0);
}

void CSession::teardown() {
  teardownTimer_.cancel();
  endTimer_.cancel();
  stopWatching();
  bool retry = false;
  if (conn_) {
    CConn* c = conn_.get();
    std::vector<CModule*> modules = modules_;
    for (CModule* m : modules) m->connectionChanged(c, false);
    const bool established = c->initComplete();
    if (!established && !closeRequested_)
      for (CModule* m : modules) retry = m->retryAfter(closeReason_) || retry;
    // The last picture of the connection, before any overlay greys it.
    if (notResponding_) {
      notResponding_ = false;
      desktop_->setReconnectOverlay(false);
    }
    handOverLastPicture();
    io_ = nullptr;
    conn_.reset();
    downKeys_.clear();
    if (established) {
      wasConnected_ = true;
      if (std::chrono::steady_clock::now() - establishedAt_ >= kStableConnection) {
        reconnectDelayMs_ = firstReconnectDelayMs_;
        reconnects_ = 0;
      }
    }
  }
  connector_.reset();
  vlog.status("Connection ended: %s%s%s", closeReason_.msg(), closeType_.empty() ? "" : " - ",
              closeType_.c_str());
  if (reconnectNow_ && !closeRequested_) {
    // The user asked: no wait, and no drop counted against the session.
    reconnectNow_ = false;
    reconnecting_ = true;
    desktop_->setReconnectOverlay(true, "cmisc_reconnector_attempting");
    reconnectTimer_.start(0);
    return;
  }
  reconnectNow_ = false;
  if (retry) {
    // Not a reconnection: the user is asked again, as on the first attempt.
    vlog.info("Trying again after: %s", closeReason_.msg());
    autoReconnectAllowed_ = autoReconnectAtStart_;
    reconnectTimer_.start(0);
    return;
  }
  if (!closeRequested_ && autoReconnectAllowed_ && wasConnected_ && reconnects_ < kMaxReconnects) {
    const auto now = std::chrono::steady_clock::now();
    if (lostAt_ == std::chrono::steady_clock::time_point{}) lostAt_ = now;
    const auto left = std::chrono::milliseconds(reconnectLimitMs_) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - lostAt_);
    reconnecting_ = true;
    desktop_->setReconnectOverlay(true, "cmisc_reconnector_attempting");
    if (left.count() > 0 && watchForServer()) {
      // The attempt starts once the server answers; reconnections count as
      // they start.
      vlog.info("Waiting for %s to answer", hostText().c_str());
      giveUpTimer_.start(int32_t(left.count()));
      return;
    }
    if (!watch_ || watch_->tries() == 0) {
      // The method has no way to try: attempts on a timer.
      reconnects_++;
      vlog.info("Reconnecting in %d ms", static_cast<int>(reconnectDelayMs_));
      reconnectTimer_.start(reconnectDelayMs_);
      reconnectDelayMs_ = std::min(reconnectDelayMs_ * 2, kMaxReconnectDelayMs);
      return;
    }
    vlog.error("%s did not answer again", hostText().c_str());
  }
  // The last reconnection's own failure ("refused", a time-out) or the last
  // of the drops is not what the user needs to hear: the connection was lost.
  const bool gaveUp = autoReconnectAllowed_ && wasConnected_;
  if (reconnecting_ && !closeRequested_ && (unreached_ || gaveUp)) sayLost();
  end();
}

void CSession::sayLost() {
  const plat::String host = hostText();
  loc::FmtArgs args(host.c_str());
  plat::DString text(plat::DString::LocFmt{}, LOC_RAW("vwr_connection_lost"), args.head());
  closeReason_ =
      rfb::ConnClose(text.c_str(), "ConnectionLost", rfb::ConnClose::kError, closeReason_.msg());
}

void CSession::handOverLastPicture() {
  if (conn_ && conn_->initComplete() && owner_ && config_.getBool("UpdateScreenshot", true))
    owner_->disconnectScreenshot(this, desktop_->desktopImage());
}

void CSession::end() {
  if (ended_) return;
  ended_ = true;
  stopWatching();
  dropReadyIo();
  vlog.status("Session ended: %s", closeReason_.msg());
  if (owner_) owner_->sessionEnded(this);
}

bool CSession::timerExpired(plat::Timer* timer) {
  if (timer == &teardownTimer_) {
    teardown();
  } else if (timer == &reconnectTimer_) {
    if (!ended_ && !closeRequested_ && !conn_) startAttempt();
  } else if (timer == &giveUpTimer_) {
    if (ended_ || closeRequested_ || conn_) return false;
    vlog.error("%s did not answer again", hostText().c_str());
    stopWatching();
    sayLost();
    end();
  } else if (timer == &endTimer_) {
    teardown();
  } else if (timer == &silenceTimer_) {
    silenceExpired();
  } else if (timer == &yieldTimer_) {
    // Data still waiting to be read is the server answering, as much as a
    // readable turn: a flood must not look like silence.
    probeSent_ = false;
    process();
    watchSilence();
  } else if (timer == &redrawTimer_) {
    redrawNow();
  }
  return false;
}

void CSession::close(bool askAgain, bool atOnce, const char* reasonType, const char* text) {
  if (ended_) return;
  if (askAgain) deferredBy_.clear();
  for (CModule* m : modules_) {
    if (!m->canClose()) {
      deferredBy_.insert(m);
      vlog.debug("close deferred by a module");
      return;
    }
  }
  deferredBy_.clear();
  if (owner_) owner_->sessionClosing(this);
  closeRequested_ = true;
  reconnectTimer_.cancel();
  stopWatching();
  dropReadyIo();
  rfb::ConnClose reason(text ? text : LOC_TEXT("vwr_viewer_closed"),
                        reasonType ? reasonType : "ViewerClosed", rfb::ConnClose::kTellPeer);
  // Waiting to reconnect, the drop's reason is no longer why the session
  // ends: the user closed it.
  const bool waitingToReconnect = reconnecting_ && !conn_;
  if (closeType_.empty() || waitingToReconnect) closeType_ = "ViewerClosed";
  if (conn_ && !conn_->isClosed()) {
    // No key stays down on the server after the viewer goes.
    try {
      releaseAllKeys();
    } catch (const plat::Exception& e) {
      vlog.debug("releasing keys: %s", e.msg());
    }
    conn_->close(reason);
  } else {
    connector_.reset();
    if (closeReason_.msg()[0] == 0 || waitingToReconnect) closeReason_ = reason;
    endTimer_.start(0);
  }
  // Not from inside the connection's own processing: the loop does it then.
  if (atOnce && !(conn_ && conn_->inProcessMsg())) {
    teardownTimer_.cancel();
    endTimer_.cancel();
    teardown();
  }
}

rfb::ConnClose CSession::translate(const plat::Exception& error) {
  rfb::ConnClose reason;
  if (auto* cc = dynamic_cast<const rfb::ConnClose*>(&error))
    reason = *cc;
  else
    reason = rfb::ConnClose(error.msg(), error.type(), rfb::ConnClose::kError);
  const plat::String msg(reason.msg()), type(reason.type());
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules)
    if (m->connectFailed(error, reason)) break;
  if (std::strcmp(msg.c_str(), reason.msg()) != 0 || std::strcmp(type.c_str(), reason.type()) != 0)
    vlog.info("translated high-level error from: %s", msg.c_str());
  return reason;
}

void CSession::showStatus(const char* text) {
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->showStatus(text);
}

void CSession::userAsked() {
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->userAsked();
}

void CSession::settingsChanged() {
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->settingsChanged();
  if (conn_ && !conn_->isClosed()) {
    applyKeepAlive();
    conn_->configureKeepAlive();
    if (conn_->initComplete()) applyQuality(true);
  }
  desktop_->settingsChanged();
  if (owner_) owner_->settingsChanged(this);
}

void CSession::applyKeepAlive() {
  if (!conn_) return;
  conn_->setKeepAliveInterval(intParam(config_, "KeepAliveInterval", 60));
  conn_->setKeepAliveResponseTimeout(intParam(config_, "KeepAliveResponseTimeout", 0));
}

void CSession::applyQuality(bool resend) {
  // Auto, High, Medium, Low; Custom is past the selector's named levels.
  const int quality = intParam(config_, "Quality", 0);
  const uint32_t level = quality >= 0 && quality <= 3 ? uint32_t(quality) : 5;
  conn_->qualSelector().configure(level, "pal8", 24, resend);
}

// rfb::CConnCallback.

void CSession::versionSelected(rfb::Connection*) {
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->serverVersionKnown();
}

void CSession::closing(rfb::Connection*, const rfb::ConnClose& reason) {
  closeType_ = "ServerClosed";
  // A server that says why it ends the connection means it: only a
  // connection that drops without a word is reconnected.
  autoReconnectAllowed_ = false;
}

void CSession::syncReceived(rfb::Connection*, uint32_t id, bool isReply) {
  if (conn_) conn_->qualSelector().syncReceived(id, isReply);
}

void CSession::serverCutText(rfb::Connection*, int32_t length, const char* text) {
  vlog.debug("server clipboard text of %d bytes", static_cast<int>(length));
  Clipboard* clipboard = desktop_->clipboard();
  if (!clipboard || !text || length < 0 || !config_.getBool("ServerCutText", true)) return;
  clipboard->setText(std::string(text, size_t(length)));
}

void CSession::initialised(rfb::CConnection*) {
  if (!conn_) return;
  conn_->setInitComplete();
  establishedAt_ = std::chrono::steady_clock::now();
  lostAt_ = {};
  if (desktop_->reconnectOverlay()) desktop_->setReconnectOverlay(false);
  // Established, whatever the first requests meet.
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->sessionStarted();
  if (!conn_ || conn_->isClosed()) return;
  if (owner_) owner_->sessionConnected(this);
  if (!conn_ || conn_->isClosed()) return;
  uiEvent();
  if (!conn_ || conn_->isClosed()) return;
  rfb::QualSelector& qs = conn_->qualSelector();
  // The format ServerInit gave, before the selector asks for one of its
  // own: taken after that, a colour-map format asked for at the low level
  // would look like the server's and hold full colour to it for good.
  const rfb::PixelFormat serverFormat = conn_->pixelFormat();
  serverPf_ = serverFormat;
  // A server that knows neither ZRLE2 nor TRLE would take Hextile at the
  // high level, several times the bytes of ZRLE for the same picture.
  const std::vector<int32_t>& listed = conn_->peerEncodings();
  auto lists = [&listed](int32_t e) {
    return std::find(listed.begin(), listed.end(), e) != listed.end();
  };
  qs.setHighListVariant(!lists(rfb::encodingZRLE2) && !lists(rfb::encodingTRLE));
  applyQuality(false);
  qs.serverFormatChanged(serverFormat);
  qs.requestInitialUpdate();
  if (!conn_ || conn_->isClosed()) return;
  // Text copied before the session started is pasted on the remote desktop
  // too; after the first request, so that a long text does not hold up the
  // picture.
  if (Clipboard* clipboard = desktop_->clipboard()) clipboard->sessionStarted();
}

void CSession::setDesktopSize(rfb::CConnection*, rfb::Point size) {
  if (size.x < 0 || size.y < 0 || size.x > kMaxDesktopSide || size.y > kMaxDesktopSide)
    throw PLAT_PROTOCOL_ERROR("desktop size %dx%d out of range", size.x, size.y);
  staging_.flush();
  desktopSize_ = size;
  resizeFramebuffer(size);
  // Monitors that no longer fit go with the old size.
  for (const Monitor& m : monitors_) {
    if (!rfb::Rect(0, 0, size.x, size.y).encloses(m.rect)) {
      monitors_.clear();
      currentMonitor_ = -1;
      break;
    }
  }
  desktopChanged();
}

void CSession::pixelFormatChanged(rfb::CConnection*, const rfb::PixelFormat& pf) {
  staging_.flush();
  // The size may have come first, while the buffer had no format yet.
  framebuffer_.setPF(pf);
  resizeFramebuffer(desktopSize_);
  desktopChanged();
}

void CSession::resizeFramebuffer(rfb::Point size) {
  try {
    framebuffer_.setSize(size);
  } catch (...) {
    // The buffer let its memory go and holds nothing: the desktop's texture
    // may be that memory, and must not be painted from it again.
    desktopSize_ = rfb::Point(framebuffer_.width(), framebuffer_.height());
    desktop_->layout();
    throw;
  }
}

void CSession::desktopChanged() {
  desktop_->layout();
  damaged(framebuffer_.getRect());
  staging_.show();
}

void CSession::setServerPixelFormat(rfb::CConnection*, const rfb::PixelFormat& pf) {
  serverPf_ = pf;
  if (conn_) conn_->qualSelector().serverFormatChanged(pf);
}

uint32_t CSession::receivedBytes() const {
  // The transport's own stream counts every byte, whatever layers sit on it.
  rdr::InStream* in = io_ ? io_->inStream() : nullptr;
  return in ? static_cast<uint32_t>(in->pos()) : 0;
}

void CSession::framebufferUpdateStart(rfb::CConnection*) {
  if (!conn_) return;
  conn_->qualSelector().updateBoundary(false, receivedBytes());
  conn_->qualSelector().framebufferUpdateStart();
}

void CSession::redrawNow() {
  redrawTimer_.cancel();
  mergeDamage();
  rfb::Region damage;
  damage.swap(redrawPending_);
  desktop_->redraw(damage);
}

void CSession::framebufferUpdateEnd(rfb::CConnection*) {
  // Marks the session's start-up: what follows is drawing it.
  if (++updatesEnded_ == 1) vlog.info("The first update has come");
  if (conn_) {
    conn_->qualSelector().updateBoundary(true, receivedBytes());
    conn_->qualSelector().framebufferUpdateEnd();
  }
  // A whole update is drawn at once, once the next request has gone: held
  // for the timer, the next update could overwrite it in the framebuffer
  // before it was shown (a video lost frames). The timer gathers damage
  // outside updates (the cursor).
  if (redrawTimer_.isRunning()) redrawNow();
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->framebufferUpdated();
}

void CSession::getSecTypes(rfb::CConnection* conn, qvutil::SecNums& types, bool& clientOrder) {
  negotiateSecTypes(secTypes_, encryptionLevel_, conn->getIoProperties(), types, clientOrder);
}

void CSession::getCipherSuites(rfb::CConnection* conn, qvutil::SecNums& suites, bool& clientOrder) {
  negotiateCipherSuites(ciphers_, encryptionLevel_, conn->getIoProperties(), suites, clientOrder);
}

void CSession::getAuthMethods(rfb::CConnection*, qvutil::SecNums& methods) {
  methods.clear();
  for (uint32_t n = 1; n <= 5; n++)
    if (auths_.isRegistered(n)) methods.push_back(n);
}

rtp::ReceiverFactory* CSession::getVideoReceiverFactory(rfb::CConnection*) {
  return &video_->receiverFactory();
}

void CSession::audioChanged(rfb::CConnection*, rtp::Track*) {
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->audioChanged();
}

void CSession::logonDesktopChanged(rfb::CConnection* conn) {
  inLogonDesktop_ = conn->logonDesktop();
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->logonDesktopChanged();
}

void CSession::damaged(const rfb::Rect& r) {
  if (r.isEmpty()) return;
  newDamage_.push_back(r);
  if (!redrawTimer_.isRunning() && plat::TimerManager::currentOrNull())
    redrawTimer_.start(kRedrawMs);
}

void CSession::mergeDamage() const {
  if (newDamage_.empty()) return;
  rfb::Region added;
  added.addRects(int64_t(newDamage_.size()), newDamage_.data());
  newDamage_.clear();
  damage_.assignUnion(added);
  redrawPending_.assignUnion(added);
}

void CSession::setDesktopName(rfb::CConnection*, const char* name) {
  desktopName_ = name ? name : "";
  desktop_->nameChanged(desktopName_);
}

rfb::RenderingHandler* CSession::getRenderingHandler(rfb::CConnection*, const rfb::Rect& r) {
  // The decoder must see the server's pixels, not the cursor over them.
  if (!staging_.savedRect().intersect(r).isEmpty()) staging_.flush();
  return this;
}

void CSession::beginRect(rfb::CConnection*, const rfb::Rect&, int32_t encoding) {
  lastEncoding_ = encoding;
}

void CSession::endRect(rfb::CConnection*, const rfb::Rect&, int32_t) {
  staging_.show();
  mergeDamage();
}

void CSession::copyRect(rfb::CConnection*, const rfb::Rect& r, rfb::Point) { damaged(r); }

void CSession::setColourMapEntries(rfb::CConnection*, int32_t, int32_t) {
  // Every pixel may now show another colour.
  if (!framebuffer_.getPf().trueColour) damaged(framebuffer_.getRect());
}

void CSession::setCursor(rfb::CConnection*, const plat::SharedPtr<rfb::Cursor>& cursor) {
  staging_.setImage(cursor);
  staging_.show();
}

void CSession::uiEvent() {
  std::vector<CModule*> modules = modules_;
  for (CModule* m : modules) m->uiEvent();
}

void CSession::setDesktop(std::unique_ptr<CDesktop> desktop) {
  desktop_ = std::move(desktop);
  desktop_->layout();
}

void CSession::setMonitors(const std::vector<Monitor>& monitors) {
  if (&monitors != &monitors_) {
    if (monitors.size() > kMaxMonitors)
      throw PLAT_PROTOCOL_ERROR("%zu monitors, at most %zu", monitors.size(), kMaxMonitors);
    const rfb::Rect desktop(0, 0, desktopSize_.x, desktopSize_.y);
    for (const Monitor& m : monitors) {
      if (m.rect.isEmpty() || !desktop.encloses(m.rect))
        throw PLAT_PROTOCOL_ERROR("monitor %s outside the desktop %dx%d", m.rect.text().c_str(),
                                  desktopSize_.x, desktopSize_.y);
    }
    monitors_ = monitors;
  }
  if (currentMonitor_ >= int(monitors_.size())) currentMonitor_ = -1;
  desktop_->monitorsChanged();
}

void CSession::setCurrentMonitor(int index) {
  const bool changed = index != currentMonitor_;
  std::vector<CModule*> modules = modules_;
  if (changed)
    for (CModule* m : modules) m->currentSurfaceChanging();
  currentMonitor_ = index;
  desktop_->monitorsChanged();
  // The scaling in force is the new monitor's.
  if (changed)
    for (CModule* m : modules) m->currentSurfaceChanged();
}

bool CSession::inputAllowed(const char* param) const {
  return conn_ && conn_->initComplete() && !conn_->isClosed() && conn_->writer() &&
         config_.getBool(param, true);
}

void CSession::keyEvent(uint32_t keysym, bool down) {
  // A release ends the key however often the keyboard repeated its press,
  // whether or not it is sent.
  if (!down) downKeys_.erase(keysym);
  if (!inputAllowed("SendKeyEvents")) return;
  if (down) downKeys_.insert(keysym);
  setNext(conn_->writer());
  InputFilter::keyEvent(keysym, down);
}

void CSession::releaseAllKeys() {
  std::set<uint32_t> down;
  down.swap(downKeys_);
  for (uint32_t keysym : down) keyEvent(keysym, false);
}

void CSession::pointerEvent(rfb::Point position, uint32_t buttonMask, bool relative) {
  pointerPos_ =
      relative ? rfb::Point(pointerPos_.x + position.x, pointerPos_.y + position.y) : position;
  pointerButtons_ = buttonMask;
  staging_.moveTo(pointerPos_);
  if (!inputAllowed("SendPointerEvents")) return;
  setNext(conn_->writer());
  InputFilter::pointerEvent(position, buttonMask, relative);
}

void CSession::clientCutText(int32_t length, const char* text) {
  if (!inputAllowed("ClientCutText")) return;
  setNext(conn_->writer());
  InputFilter::clientCutText(length, text);
}

void CSession::scrollWheel(float remainder[2], rfb::Point position, float dx, float dy) {
  float accel = 1.0f;
  const char* text = config_.getStringParam("ScrollWheelAccel")->get();
  char* end = nullptr;
  float v = std::strtof(text, &end);
  if (end != text && *end == 0 && v > 0 && v <= 100) accel = v;
  remainder[0] += dx * accel;
  remainder[1] += dy * accel;
  // Positive deltas scroll down and right.
  const struct {
    float* value;
    uint32_t less, more;
  } axes[] = {{&remainder[0], kWheelLeft, kWheelRight}, {&remainder[1], kWheelUp, kWheelDown}};
  for (const auto& axis : axes) {
    const float value = *axis.value;
    if (std::isnan(value)) {
      *axis.value = 0;
      continue;
    }
    // Counted whole, not stepped by one: past 2^24 a float minus one is
    // the same float.
    const float whole = std::trunc(value);
    *axis.value = std::isinf(value) ? 0 : value - whole;
    const int steps = std::fabs(whole) >= float(kMaxWheelSteps)
                          ? kMaxWheelSteps
                          : static_cast<int>(std::fabs(whole));
    const uint32_t button = value > 0 ? axis.more : axis.less;
    for (int i = 0; i < steps; i++) {
      pointerEvent(position, pointerButtons_ | button, false);
      pointerEvent(position, pointerButtons_ & ~button, false);
    }
  }
}

void CSession::sendCtrlAltDel() {
  static constexpr uint32_t kKeys[] = {0xFFE3, 0xFFE9, 0xFFFF};  // Control_L, Alt_L, Delete
  for (uint32_t k : kKeys) keyEvent(k, true);
  for (auto it = std::rbegin(kKeys); it != std::rend(kKeys); ++it) keyEvent(*it, false);
}

void CSession::setPassword(const char* text) {
  password_.clear();
  password_.setSecure(true);
  if (text && *text) {
    if (!noDump_) noDump_ = std::make_unique<os::NoDumpScope>();
    password_.assign(static_cast<int32_t>(std::strlen(text)),
                     reinterpret_cast<const uint8_t*>(text));
  } else {
    noDump_.reset();
  }
}

}  // namespace vwr
