#include "bkVwr/BkVwrOperations.h"

#include <climits>
#include <cstring>
#include <utility>

#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/DirRequests.h"
#include "hostedremoteaccess/JsonMembers.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/Json.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/Time.h"
#include "plat/Timer.h"

namespace bkVwr {

using hosted::HostedException;
using hostedremoteaccess::CapsCall;

namespace {
plat::LogSrc vlog("BkVwrOperations");

plat::MBuf textBytes(const plat::String& text) {
  plat::MBuf bytes;
  bytes.assign(static_cast<int32_t>(text.length()), reinterpret_cast<const uint8_t*>(text.c_str()));
  return bytes;
}

plat::SecureString secretMember(plat::JsonObject& object, const char* name) {
  return plat::SecureString(hostedremoteaccess::jsonRequiredText(object, name));
}

int64_t wallNow() {
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return m ? m->wallNow() : plat::timeNow();
}

int64_t clockOffsetOf(CapsCall* call) {
  if (auto* request = dynamic_cast<hostedremoteaccess::CapsRequest*>(call))
    return request->clockOffset();
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return hostedremoteaccess::clockOffsetFromDate(call->getResponseHeader("Date"),
                                                 m ? m->clock() : nullptr);
}
}  // namespace

BkVwrOpsCallback::~BkVwrOpsCallback() = default;

BkVwrOpsException::BkVwrOpsException(const char* code)
    : HostedException(Application, code,
                      std::strcmp(code, "DIRBkTechnicianRequired") == 0
                          ? "You must have the Support Technician role in the team"
                          : nullptr) {}

BkVwrOpsException::~BkVwrOpsException() = default;

bool validTeamId(const char* teamId) {
  if (!teamId || !*teamId) return false;
  const size_t n = std::strlen(teamId);
  if (n > kMaxTeamIdBytes) return false;
  for (size_t i = 0; i < n; i++) {
    const auto c = static_cast<unsigned char>(teamId[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

BkVwrOperations::BkVwrOperations(hostedremoteaccess::CapsClient& client,
                                 hostedremoteaccess::CapsCredProvider* credPdr, const char* teamId,
                                 BkVwrOpsCallback* callback)
    : client_(client), credPdr_(credPdr), teamId_(teamId ? teamId : ""), callback_(callback) {}

BkVwrOperations::~BkVwrOperations() = default;

std::string BkVwrOperations::viewersPath(const char* teamId) {
  return "/directory/1.0/teams/" + hostedremoteaccess::pathSegment(teamId) + "/viewers";
}

void BkVwrOperations::begin(State state, const std::string& path, const char* method,
                            const plat::MBuf& body) {
  PLAT_ASSERT_THROWF(state_ == BK_IDLE, "Beckon request while another is pending (%d)",
                     static_cast<int>(state_));
  if (!validTeamId(teamId_.c_str()))
    throw HostedException(HostedException::Application, "DIRBkTeamInvalid",
                          "The Beckon team id is not valid");
  request_ = std::make_unique<hostedremoteaccess::CapsRequest>(
      client_, credPdr_, hostedremoteaccess::kDirectoryService, path.c_str(),
      static_cast<hostedremoteaccess::CapsRequestCallback*>(this), true, method, body);
  state_ = state;
  request_->start();
}

void BkVwrOperations::create() {
  PLAT_ASSERT_THROWF(state_ == BK_IDLE, "create: state %d", static_cast<int>(state_));
  // The team id is shown only once it is known to be printable.
  if (validTeamId(teamId_.c_str()))
    vlog.debug("Starting Beckon session for team %s...", teamId_.c_str());
  begin(BK_CREATING, viewersPath(teamId_.c_str()), "POST", textBytes(plat::String("{}")));
}

void BkVwrOperations::renew(const char* sessionId) {
  vlog.debug("Renewing Beckon session %s...", hostedremoteaccess::pathSegment(sessionId).c_str());
  begin(BK_RENEWING,
        viewersPath(teamId_.c_str()) + "/" + hostedremoteaccess::pathSegment(sessionId), "POST",
        plat::MBuf());
}

void BkVwrOperations::remove(const char* sessionId, const char* reason) {
  vlog.debug("Deleting Beckon session %s...", hostedremoteaccess::pathSegment(sessionId).c_str());
  begin(BK_DELETING,
        viewersPath(teamId_.c_str()) + "/" + hostedremoteaccess::pathSegment(sessionId) +
            "?reason=" + hostedremoteaccess::pathSegment(reason),
        "DELETE", plat::MBuf());
}

void BkVwrOperations::audit(const cmisc::AuditEvent& event, const char* sessionId,
                            int64_t startTime, int32_t sequence) {
  vlog.debug("Auditing event: %s", event.type());
  int64_t ms = (wallNow() - startTime) / (plat::kTicksPerMs);
  if (ms > INT32_MAX) ms = INT32_MAX;
  if (ms < INT32_MIN) ms = INT32_MIN;
  plat::JsonObject body;
  body.setString("type", event.type());
  body.setNumber("timestamp", ms);
  body.setNumber("sequence", sequence);
  if (!event.fields().empty()) {
    auto data = std::make_unique<plat::JsonObject>();
    for (const auto& [key, value] : event.fields()) data->setString(key.c_str(), value.c_str());
    body.set("data", plat::SharedPtr<plat::JsonValue>(data.release()));
  }
  begin(BK_AUDITING,
        viewersPath(teamId_.c_str()) + "/" + hostedremoteaccess::pathSegment(sessionId) + "/log",
        "POST", textBytes(plat::JsonValue::toString(body)));
}

void BkVwrOperations::cancel() {
  request_.reset();
  state_ = BK_IDLE;
}

bool BkVwrOperations::isSuccessStatus(CapsCall*, int32_t status) {
  switch (state_) {
    case BK_CREATING:
      return status == 200 || status == 201;
    case BK_RENEWING:
      return status == 200;
    case BK_DELETING:
      return status == 200 || status == 204;
    case BK_AUDITING:
      return status == 200 || status == 202;
    default:
      return false;
  }
}

void BkVwrOperations::requestComplete(CapsCall* call, const plat::MBuf& body,
                                      const char* contentType) {
  // The body belongs to the request: it lives until the answer is read.
  std::unique_ptr<hostedremoteaccess::CapsRequest> done = std::move(request_);
  const State state = state_;
  state_ = BK_IDLE;
  readAnswer(state, call, body, contentType);
}

void BkVwrOperations::readAnswer(State state, CapsCall* call, const plat::MBuf& body,
                                 const char* contentType) {
  switch (state) {
    case BK_CREATING: {
      BkVwrOpsCallback::Created c;
      try {
        plat::SharedPtr<plat::JsonObject> object =
            hostedremoteaccess::parseJsonBody(body, contentType);
        const int64_t offset = clockOffsetOf(call);
        c.code = hostedremoteaccess::jsonRequiredText(*object, "code");
        c.sessionId = hostedremoteaccess::jsonRequiredText(*object, "_id");
        c.renewFrom = object->get("renewFrom")->getTime() + offset;
        c.joinBy = object->get("joinBy")->getTime() + offset;
        c.principalName = hostedremoteaccess::jsonRequiredText(*object, "principalName");
        c.principalToken = secretMember(*object, "principalToken");
        c.principalPassword = secretMember(*object, "principalPassword");
        c.serverPrincipalName =
            hostedremoteaccess::jsonRequiredText(*object, "serverPrincipalName");
        c.brandingPortal = hostedremoteaccess::jsonRequiredText(*object, "_brandingPortal");
      } catch (const plat::Exception& e) {
        vlog.error("Error processing response: %s", e.msg());
        callback_->failed(HostedException(HostedException::Application, "JSON", e.msg()));
        return;
      }
      vlog.debug("Created Beckon session %s", c.sessionId.c_str());
      callback_->created(c);
      return;
    }
    case BK_RENEWING: {
      int64_t renewFrom = 0;
      plat::SecureString token, password;
      try {
        plat::SharedPtr<plat::JsonObject> object =
            hostedremoteaccess::parseJsonBody(body, contentType);
        renewFrom = object->get("renewFrom")->getTime() + clockOffsetOf(call);
        token = secretMember(*object, "principalToken");
        password = secretMember(*object, "principalPassword");
      } catch (const plat::Exception& e) {
        vlog.error("Error processing response: %s", e.msg());
        callback_->failed(HostedException(HostedException::Application, "JSON", e.msg()));
        return;
      }
      vlog.debug("Renewed Beckon session");
      callback_->renewed(renewFrom, token, password);
      return;
    }
    case BK_DELETING:
      vlog.debug("Deleted Beckon session");
      callback_->deleted();
      return;
    case BK_AUDITING:
      vlog.debug("Audit event sent successfully.");
      callback_->auditSent();
      return;
    case BK_IDLE:
      return;
  }
}

void BkVwrOperations::requestFailed(CapsCall*, const HostedException& error) {
  std::unique_ptr<hostedremoteaccess::CapsRequest> done = std::move(request_);
  const State state = state_;
  state_ = BK_IDLE;
  switch (state) {
    case BK_CREATING: {
      const char* code = error.getErrorCode();
      if (std::strcmp(code, "HTTPForbidden") == 0 || std::strcmp(code, "HTTPUnauthorized") == 0) {
        BkVwrOpsException refused("DIRBkTechnicianRequired");
        vlog.error("Failed to create Beckon session: %s", refused.msg());
        callback_->failed(refused);
        return;
      }
      vlog.error("Failed to create Beckon session: %s", error.msg());
      break;
    }
    case BK_RENEWING:
      vlog.error("Failed to renew Beckon session: %s", error.msg());
      break;
    case BK_DELETING:
      vlog.error("Failed to delete Beckon session: %s", error.msg());
      break;
    case BK_AUDITING:
      vlog.error("Failed to send audit event: %s", error.msg());
      break;
    case BK_IDLE:
      return;
  }
  callback_->failed(error);
}

}  // namespace bkVwr
