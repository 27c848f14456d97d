#include "bkVwr/BkVwrSession.h"

#include <cstring>
#include <utility>

#include "bkVwr/BkVwrConnector.h"
#include "bkVwr/BkVwrStrings.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedHttp.h"
#include "hostedremoteaccess/CapsClient.h"
#include "loc/Localize.h"
#include "native/NativeOfferManager.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "rfb/ConnClose.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace bkVwr {

namespace {
RegisterMessages registerMessages_;
plat::LogSrc vlog("BkVwrSession");

const char* sessionErrorText(const char* code) {
  if (std::strcmp(code, "DIRBkSessionNotJoined") == 0) return "Session was not joined";
  if (std::strcmp(code, "DIRBkSessionNotReconnected") == 0) return "Session was not reconnected";
  return nullptr;
}

// The viewer session's connection while it is open, else null.
vwr::CConn* liveConn(vwr::CSession* session) {
  vwr::CConn* conn = session ? session->conn() : nullptr;
  return conn && !conn->isClosed() ? conn : nullptr;
}
}  // namespace

BkVwrSessionException::BkVwrSessionException(const char* code)
    : HostedException(Application, code, sessionErrorText(code)) {}

BkVwrSessionException::~BkVwrSessionException() = default;

BkVwrSession::Owner::~Owner() = default;

BkVwrSession::BkVwrSession(Owner* owner, const char* teamId, Services services)
    : owner_(owner),
      teamId_(teamId ? teamId : ""),
      services_(std::move(services)),
      ops_(*services_.capsClient, services_.credPdr, teamId_.c_str(), this),
      renewTimer_(this),
      joinTimer_(this),
      backoff_(services_.clock),
      listenerTimer_(this),
      auditLogger_(*services_.capsClient, services_.credPdr, teamId_.c_str()),
      startTime_(wallNow()) {
  PLAT_ASSERT(services_.accountConfig.get());
}

BkVwrSession::~BkVwrSession() {
  renewTimer_.cancel();
  joinTimer_.cancel();
  listenerTimer_.cancel();
  ops_.cancel();
  dropPendingIo();
  dropListener();
}

void BkVwrSession::detach() {
  owner_ = nullptr;
  listenerTimer_.cancel();
  dropListener();
}

int64_t BkVwrSession::wallNow() const {
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return m ? m->wallNow() : plat::Clock::wall(services_.clock);
}

void BkVwrSession::setConnector(BkVwrConnector* connector) {
  PLAT_ASSERT_THROWF(!connector || !connector_ || connector_ == connector,
                     "A second Beckon connector while one waits");
  connector_ = connector;
}

io::Io* BkVwrSession::takePendingIo() { return pendingIo_.release(); }

void BkVwrSession::start() {
  PLAT_ASSERT_THROWF(state_ == SESSION_UNINITIALISED, "Beckon session started in state %d",
                     static_cast<int>(state_));
  state_ = SESSION_CREATING;
  vlog.info("Fetching Beckon code");
  try {
    ops_.create();
  } catch (const hosted::HostedException& e) {
    fail(e);
  }
}

void BkVwrSession::created(Created& c) {
  startTime_ = wallNow();
  joinTimer_.start(c.joinBy);
  if (state_ != SESSION_CREATING) return;
  // The code is the key to the session: that it came is all the log says.
  vlog.info("Code received");
  state_ = SESSION_ACTIVE;
  if (owner_) {
    owner_->displayCode(c.code.c_str());
    owner_->setDownloadUrl(c.brandingPortal.c_str());
  }
  applyPrincipal(c);
}

void BkVwrSession::applyPrincipal(Created& c) {
  sessionId_ = c.sessionId.c_str();
  renewTimer_.start(c.renewFrom);
  principalConfig_.reset(new hosted::HostedConfig(*services_.accountConfig));
  principalConfig_->setPrincipal(c.principalName.get(), c.principalPassword.get(),
                                 c.principalToken.get(), c.sessionId.get());
  c.principalPassword.reset();
  c.principalToken.reset();
  serverPrincipalName_ = c.serverPrincipalName.c_str();
  listenerTimer_.start(0);
}

void BkVwrSession::renewed(int64_t renewFrom, plat::SecureString& token,
                           plat::SecureString& password) {
  // The listener holds this same configuration: it goes on with the new
  // secrets and is not made again.
  if (principalConfig_.get())
    principalConfig_->setPrincipal(principalConfig_->principalName(), password.get(), token.get(),
                                   principalConfig_->viewerId());
  token.reset();
  password.reset();
  renewTimer_.start(renewFrom);
}

void BkVwrSession::absoluteTimerFired(plat::AbsoluteTimer* timer) {
  if (timer == &renewTimer_) {
    try {
      ops_.renew(sessionId_.c_str());
    } catch (const plat::Exception& e) {
      // Another request is pending: try again at the next turn.
      vlog.error("Cannot renew now: %s", e.msg());
    }
  } else if (timer == &joinTimer_) {
    fail(BkVwrSessionException("DIRBkSessionNotJoined"));
  }
}

bool BkVwrSession::timerExpired(plat::Timer* timer) {
  if (timer == &listenerTimer_) startListener();
  return false;
}

void BkVwrSession::startListener() {
  if (!owner_) return;
  try {
    dropListener();
    http_.reset(new hosted::HostedHttp(principalConfig_, &hosted::BedFormatCallback::instance()));
    discovery_.reset(new hosted::HostedDiscovery(principalConfig_, http_));
    offerManager_ = hosted::NativeOfferManager::create(principalConfig_, http_, discovery_);
    listener_ = std::make_unique<hosted::HostedRendezvous>(
        principalConfig_, http_, discovery_, offerManager_, owner_->offerCallback(),
        static_cast<hosted::HostedRendezvousCallback*>(this), services_.connTypes,
        serverPrincipalName_.c_str());
    listener_->setAcceptor(this);
  } catch (const hosted::HostedException& e) {
    vlog.error("Error thrown creating hosted services listener: %s", e.msg());
    fail(e);
  }
}

void BkVwrSession::dropListener() {
  listener_.reset();
  offerManager_ = plat::SharedPtr<hosted::OfferManager>();
  discovery_ = plat::SharedPtr<hosted::HostedDiscovery>();
  http_ = plat::SharedPtr<hosted::HostedHttp>();
}

void BkVwrSession::ioAccept(io::Io* io) {
  std::unique_ptr<io::Io> arrived(io);
  vlog.info("Connected to server");
  joinTimer_.cancel();
  if (connector_) {
    connector_->deliver(arrived.release());
    return;
  }
  dropPendingIo();
  pendingIo_ = std::move(arrived);
  vwr::CSession* session = owner_ ? owner_->viewerSession() : nullptr;
  if (vwr::CConn* conn = liveConn(session)) {
    // The end user's application came back while the old connection
    // still stands: end it, and the reconnection takes the new one.
    conn->close(rfb::ConnClose(LOC_TEXT("bkVwr_error_server_reconnect"), "ServerReconnect",
                               rfb::ConnClose::kError));
  }
}

void BkVwrSession::dropPendingIo() {
  if (!pendingIo_) return;
  pendingIo_->shutdown(false, false);
  pendingIo_.reset();
}

void BkVwrSession::rendezvousFailed(hosted::HostedRendezvous*, const hosted::HostedException& error,
                                    uint32_t maxBackoffSecs) {
  const char* code = error.getErrorCode();
  if (std::strcmp(code, "RDVInvalidPrincipal") == 0 || std::strcmp(code, "HTTPUnauthorized") == 0) {
    fail(error);
    return;
  }
  // Called by the listener, which may be deleted here but is not touched
  // after this returns.
  dropListener();
  const int32_t cap = maxBackoffSecs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(maxBackoffSecs);
  const int32_t secs = backoff_.next(cap);
  listenerTimer_.start(secs >= 2147484 ? INT32_MAX : secs * 1000);
  vlog.info("Retrying rendezvous in %ds", secs);
}

void BkVwrSession::rendezvousPolled(hosted::HostedRendezvous*) { backoff_.scheduleReset(); }

void BkVwrSession::failed(const hosted::HostedException& error) { fail(error); }

void BkVwrSession::fail(const hosted::HostedException& error) {
  state_ = SESSION_FAILED;
  vlog.error("Fatal error encountered: %s", error.msg());
  error_ = std::make_unique<hosted::HostedException>(error);
  dropListener();
  dropPendingIo();
  joinTimer_.cancel();
  renewTimer_.cancel();
  listenerTimer_.cancel();
  vwr::CSession* session = owner_ ? owner_->viewerSession() : nullptr;
  if (session) session->setAutoReconnectAllowed(false);
  if (connector_) {
    connector_->failWith(*error_);
    return;
  }
  if (vwr::CConn* conn = liveConn(session))
    conn->close(rfb::ConnClose(error_->msg(), error_->type(), rfb::ConnClose::kConfig));
}

void BkVwrSession::postAuditEvent(const cmisc::AuditEvent& event) {
  vlog.debug("Posting audit event: %s", event.type());
  auditLogger_.post(event, teamId_.c_str(), sessionId_.c_str(), startTime_, auditSequence_++);
}

}  // namespace bkVwr
