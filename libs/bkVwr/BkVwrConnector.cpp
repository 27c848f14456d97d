#include "bkVwr/BkVwrConnector.h"

#include "bkVwr/BkVwrSession.h"
#include "hosted/HostedStrings.h"
#include "loc/Localize.h"
#include "native/HostedIo.h"
#include "plat/Exception.h"

namespace bkVwr {

namespace {
hosted::RegisterStrings registerStrings_;
}  // namespace

BkVwrConnector::BkVwrConnector(const plat::SharedPtr<BkVwrSession>& session)
    : session_(session), reconnectTimer_(&timerHook_) {}

BkVwrConnector::~BkVwrConnector() { cancel(); }

plat::String BkVwrConnector::displayName(bool localised) {
  if (path_.get()) return hosted::HostedIo::describe(*path_, localised);
  return plat::String(localised ? LOC_TEXT("hosted_iounknown") : "Hosted Beckon");
}

void BkVwrConnector::start() {
  BkVwrSession& s = *session_;
  s.setConnector(this);
  if (s.hasPendingIo()) {
    deliver(s.takePendingIo());
    return;
  }
  switch (s.state()) {
    case BkVwrSession::SESSION_FAILED: {
      // Copied: the report may delete this connector and with it the session.
      const hosted::HostedException error(*s.error());
      failWith(error);
      return;
    }
    case BkVwrSession::SESSION_ACTIVE:
      reconnectTimer_.start(BkVwrSession::kRejoinMs);
      return;
    case BkVwrSession::SESSION_UNINITIALISED:
      s.start();
      return;
    case BkVwrSession::SESSION_CREATING:
      return;
  }
}

void BkVwrConnector::cancel() {
  reconnectTimer_.cancel();
  if (session_.get() && session_->connector() == this) session_->setConnector(nullptr);
}

void BkVwrConnector::deliver(io::Io* io) {
  cancel();
  if (auto* cloud = dynamic_cast<hosted::HostedIo*>(io)) path_ = cloud->path();
  notifyConnected(io);
}

void BkVwrConnector::failWith(const plat::Exception& error) {
  cancel();
  notifyFailed(error);
}

bool BkVwrConnector::timerExpired(plat::Timer* timer) {
  if (timer != &reconnectTimer_) return io::IoConnectorBase::timerExpired(timer);
  failWith(BkVwrSessionException("DIRBkSessionNotReconnected"));
  return false;
}

}  // namespace bkVwr
