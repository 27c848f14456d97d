#include "bkVwr/BkAuditLogger.h"

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace bkVwr {

namespace {
plat::LogSrc vlog("BkAuditLogger");
}  // namespace

BkAuditLogger::BkAuditLogger(hostedremoteaccess::CapsClient& client,
                             hostedremoteaccess::CapsCredProvider* credPdr, const char* teamId)
    : ops_(client, credPdr, teamId, this) {}

BkAuditLogger::~BkAuditLogger() = default;

void BkAuditLogger::post(const cmisc::AuditEvent& event, const char* teamId, const char* sessionId,
                         int64_t startTime, int32_t sequence) {
  queue_.push_back(
      Entry{startTime, sequence, event, teamId ? teamId : "", sessionId ? sessionId : ""});
  sendNext();
}

void BkAuditLogger::sendNext() {
  while (!inFlight_ && !queue_.empty()) {
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    inFlight_ = true;
    try {
      ops_.audit(entry.event, entry.sessionId.c_str(), entry.startTime, entry.sequence);
    } catch (const plat::Exception& e) {
      // Nothing was sent: the next one may still go.
      vlog.error("Failed to send audit event: %s", e.msg());
      inFlight_ = false;
    }
  }
}

void BkAuditLogger::auditSent() {
  inFlight_ = false;
  sendNext();
}

void BkAuditLogger::failed(const hosted::HostedException&) {
  inFlight_ = false;
  sendNext();
}

}  // namespace bkVwr
