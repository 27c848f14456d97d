#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cmisc/AuditEvent.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "plat/SecureString.h"
#include "plat/String.h"

namespace hostedremoteaccess {
class CapsClient;
class CapsCredProvider;
}  // namespace hostedremoteaccess

namespace bkVwr {

// What the directory said about a Beckon session. Times are on the local
// clock (100 ns ticks): the service's plus the answer's clock offset.
class BkVwrOpsCallback {
 public:
  struct Created {
    plat::String code;
    plat::String sessionId;
    int64_t renewFrom = 0;
    int64_t joinBy = 0;
    plat::String principalName;
    plat::SecureString principalToken;
    plat::SecureString principalPassword;
    plat::String serverPrincipalName;
    plat::String brandingPortal;
  };
  virtual void created(Created& session) = 0;
  virtual void renewed(int64_t renewFrom, plat::SecureString& principalToken,
                       plat::SecureString& principalPassword) = 0;
  virtual void deleted() = 0;
  virtual void auditSent() = 0;
  virtual void failed(const hosted::HostedException& error) = 0;
  virtual ~BkVwrOpsCallback();
};

// A failed Beckon request; "DIRBkTechnicianRequired" carries its own text.
class BkVwrOpsException : public hosted::HostedException {
 public:
  explicit BkVwrOpsException(const char* code);
  ~BkVwrOpsException() override;
};

// A team id goes into request paths: it comes from a record's host, which a
// connection file can carry, so one with control characters or longer than
// this is refused before anything is sent.
constexpr size_t kMaxTeamIdBytes = 255;
bool validTeamId(const char* teamId);

// The four directory exchanges of a team's Beckon sessions, one at a time.
// Each reports exactly once to the callback, with the state back at idle
// first, so the callback may start the next one; deleting the object (or
// cancel) drops the pending one without a callback.
class BkVwrOperations : private hostedremoteaccess::CapsRequestCallback {
 public:
  enum State { BK_IDLE = 0, BK_CREATING = 1, BK_RENEWING = 2, BK_DELETING = 3, BK_AUDITING = 4 };

  // client and credPdr are not owned; credPdr may be null.
  BkVwrOperations(hostedremoteaccess::CapsClient& client,
                  hostedremoteaccess::CapsCredProvider* credPdr, const char* teamId,
                  BkVwrOpsCallback* callback);
  ~BkVwrOperations() override;
  BkVwrOperations(const BkVwrOperations&) = delete;
  BkVwrOperations& operator=(const BkVwrOperations&) = delete;

  // Each requires BK_IDLE (plat::Exception otherwise) and a valid team id
  // (hosted::HostedException "DIRBkTeamInvalid", nothing sent).
  void create();
  void renew(const char* sessionId);
  void remove(const char* sessionId, const char* reason);
  // startTime: the base of the event's "timestamp", in wall-clock ticks.
  void audit(const cmisc::AuditEvent& event, const char* sessionId, int64_t startTime,
             int32_t sequence);
  void cancel();

  State state() const { return state_; }
  const char* teamId() const { return teamId_.c_str(); }
  // The path of a team's sessions, the team id as one path segment.
  static std::string viewersPath(const char* teamId);

 private:
  void requestComplete(hostedremoteaccess::CapsCall* call, const plat::MBuf& body,
                       const char* contentType) override;
  void requestFailed(hostedremoteaccess::CapsCall* call,
                     const hosted::HostedException& error) override;
  bool isSuccessStatus(hostedremoteaccess::CapsCall* call, int32_t status) override;

  void begin(State state, const std::string& path, const char* method, const plat::MBuf& body);
  void readAnswer(State state, hostedremoteaccess::CapsCall* call, const plat::MBuf& body,
                  const char* contentType);

  hostedremoteaccess::CapsClient& client_;
  hostedremoteaccess::CapsCredProvider* credPdr_;
  std::string teamId_;
  BkVwrOpsCallback* callback_;
  std::unique_ptr<hostedremoteaccess::CapsRequest> request_;
  State state_ = BK_IDLE;
};

}  // namespace bkVwr
