#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "bkVwr/BkVwrOperations.h"
#include "cmisc/AuditEvent.h"

namespace bkVwr {

// Posts a session's audit events to its log at the directory, one request
// at a time in the order they were posted, each with the sequence number
// the session gave it; a failed one is not sent again.
class BkAuditLogger : private BkVwrOpsCallback {
 public:
  BkAuditLogger(hostedremoteaccess::CapsClient& client,
                hostedremoteaccess::CapsCredProvider* credPdr, const char* teamId);
  ~BkAuditLogger() override;
  BkAuditLogger(const BkAuditLogger&) = delete;
  BkAuditLogger& operator=(const BkAuditLogger&) = delete;

  void post(const cmisc::AuditEvent& event, const char* teamId, const char* sessionId,
            int64_t startTime, int32_t sequence);

  size_t queued() const { return queue_.size(); }
  bool inFlight() const { return inFlight_; }

 private:
  struct Entry {
    int64_t startTime;
    int32_t sequence;
    cmisc::AuditEvent event;
    std::string teamId;
    std::string sessionId;
  };

  void sendNext();
  void created(Created&) override {}
  void renewed(int64_t, plat::SecureString&, plat::SecureString&) override {}
  void deleted() override {}
  void auditSent() override;
  void failed(const hosted::HostedException& error) override;

  BkVwrOperations ops_;
  std::deque<Entry> queue_;
  bool inFlight_ = false;
};

}  // namespace bkVwr
