#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsCredProvider.h"

namespace plat {
class JsonObject;
}

namespace hratest {

// What one call was made with, kept after the call is gone.
struct MadeCall {
  uint32_t service = 0;
  std::string path;
  std::string method;
  bool withProvider = false;
  std::string bearer;  // its own token, or the provider's when sent
  bool requireCreds = false;
  bool started = false;
  bool deleted = false;
};

class FakeCaller;

// Reports a finished call as a capability request does: an answer is judged
// by the provider with checkResponse, a failed exchange with checkFailure;
// then the owner (by its own idea of success) and the provider's callback
// are told. The owner may delete the call. A null error on an answer means
// one that needs none (200, 204).
void reportCall(hostedremoteaccess::CapsCall* call, const hostedremoteaccess::CapsCallSpec& spec,
                bool answered, std::unique_ptr<hosted::HostedException> error);
// The error of an answer's status, or null for 200 and 204.
std::unique_ptr<hosted::HostedException> statusError(int32_t status);

// A call whose answer the test gives; answering reports it as a
// capability request does: credentials judged, owner told, callback told.
class FakeCall final : public hostedremoteaccess::CapsCall {
 public:
  FakeCall(FakeCaller& caller, size_t index, const hostedremoteaccess::CapsCallSpec& spec);
  ~FakeCall() override;
  void start() override;
  int32_t httpStatus() const override { return status_; }
  const char* getResponseHeader(const char* name) const override;
  const plat::MBuf& responseBody() const override { return body_; }

  // The answer: status, headers and a JSON body (may be empty).
  void answer(int32_t status, std::map<std::string, std::string> headers = {},
              const std::string& json = "");
  // A failure of the exchange itself, with that error code.
  void fail(const char* code);

 private:
  FakeCaller& caller_;
  size_t index_;
  hostedremoteaccess::CapsCallSpec spec_;
  std::string path_;
  int32_t status_ = -1;
  std::map<std::string, std::string> headers_;
  plat::MBuf body_;
};

class FakeCaller : public hostedremoteaccess::CapsCaller {
 public:
  std::unique_ptr<hostedremoteaccess::CapsCall> newCall(
      const hostedremoteaccess::CapsCallSpec& spec) override;

  // Calls made, oldest first, and those still alive.
  std::vector<MadeCall> made;
  std::vector<FakeCall*> live;
  // The newest live call, or null.
  FakeCall* last() { return live.empty() ? nullptr : live.back(); }
};

// A credentials callback that records what it is told.
class RecordingCredCallback : public hostedremoteaccess::CapsCredProviderCallback {
 public:
  bool isInterested(hostedremoteaccess::CapsCall*) override { return true; }
  void credentialsFailed(const hosted::HostedException& error) override;
  void credentialsAccepted() override { accepted++; }
  std::vector<std::string> failures;
  int accepted = 0;
};

// A header of a request the cloud double recorded (name case ignored), or
// "" when it was not sent.
std::string sentHeader(const plat::JsonObject& recorded, const char* name);

// A JWT with these claims (Unix seconds; a negative value leaves it out).
std::string makeToken(int64_t exp, int64_t renewalExpiry, const std::string& id = "t");

// A JWT with these claims (a JSON object in Python's syntax) signed by
// python3-jwt, a second implementation beside ours; empty when it fails.
std::string pyJwt(const std::string& claims);

// A header of a request the cloud double recorded, or "".
std::string requestHeader(const plat::JsonObject& entry, const char* name);

}  // namespace hratest
