#include "FakeCaps.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hosted/HostedException.h"
#include "plat/Base64.h"
#include "plat/Json.h"
#include "plat/String.h"

namespace hratest {

using hostedremoteaccess::CapsCallSpec;

FakeCall::FakeCall(FakeCaller& caller, size_t index, const CapsCallSpec& spec)
    : caller_(caller), index_(index), spec_(spec), path_(spec.path ? spec.path : "") {
  spec_.path = path_.c_str();
  spec_.bearerToken = nullptr;
  caller_.live.push_back(this);
}

FakeCall::~FakeCall() {
  caller_.made[index_].deleted = true;
  caller_.live.erase(std::find(caller_.live.begin(), caller_.live.end(), this));
}

void FakeCall::start() {
  MadeCall& m = caller_.made[index_];
  m.started = true;
  if (spec_.credPdr) {
    plat::SecureString token;
    if (spec_.credPdr->getToken(token)) m.bearer = token.get();
  }
}

const char* FakeCall::getResponseHeader(const char* name) const {
  for (const auto& [k, v] : headers_)
    if (strcasecmp(k.c_str(), name) == 0) return v.c_str();
  return nullptr;
}

void FakeCall::answer(int32_t status, std::map<std::string, std::string> headers,
                      const std::string& json) {
  status_ = status;
  headers_ = std::move(headers);
  if (!json.empty()) headers_.emplace("Content-Type", "application/json");
  body_.assign(static_cast<int32_t>(json.size()), reinterpret_cast<const uint8_t*>(json.data()));
  reportCall(this, spec_, true, statusError(status));
}

void FakeCall::fail(const char* code) {
  reportCall(this, spec_, false,
             std::make_unique<hosted::HostedException>(hosted::HostedException::Application, code));
}

std::unique_ptr<hosted::HostedException> statusError(int32_t status) {
  if (status == 200 || status == 204) return nullptr;
  char code[hosted::HostedException::kCodeSize];
  hosted::HostedException::statusCode(status, code);
  return std::make_unique<hosted::HostedException>(hosted::HostedException::Application, code);
}

void reportCall(hostedremoteaccess::CapsCall* call, const CapsCallSpec& spec, bool answered,
                std::unique_ptr<hosted::HostedException> error) {
  if (!error)
    error = std::make_unique<hosted::HostedException>(hosted::HostedException::NoError, "");
  hostedremoteaccess::CapsCredProvider* provider = spec.credPdr;
  std::unique_ptr<hosted::HostedException> credError;
  hostedremoteaccess::CapsCredProviderCallback* cb = nullptr;
  if (provider) {
    credError = answered ? provider->checkResponse(call) : provider->checkFailure(call, *error);
    if (provider->callback && provider->callback->isInterested(call)) cb = provider->callback;
  }
  hostedremoteaccess::CapsRequestCallback* owner = spec.callback;
  const bool success = answered && owner->isSuccessStatus(call, call->httpStatus());
  if (success) {
    owner->requestComplete(call, call->responseBody(), call->getResponseHeader("Content-Type"));
    if (cb) cb->credentialsAccepted();
  } else {
    owner->requestFailed(call, *error);
    if (cb && credError) cb->credentialsFailed(*credError);
  }
}

std::unique_ptr<hostedremoteaccess::CapsCall> FakeCaller::newCall(const CapsCallSpec& spec) {
  MadeCall m;
  m.service = spec.service;
  m.path = spec.path ? spec.path : "";
  m.method = spec.method ? spec.method : "";
  m.withProvider = spec.credPdr != nullptr;
  m.bearer = spec.bearerToken ? spec.bearerToken : "";
  m.requireCreds = spec.requireCreds;
  made.push_back(m);
  return std::make_unique<FakeCall>(*this, made.size() - 1, spec);
}

void RecordingCredCallback::credentialsFailed(const hosted::HostedException& error) {
  failures.push_back(error.getErrorCode());
}

std::string makeToken(int64_t exp, int64_t renewalExpiry, const std::string& id) {
  std::string claims = "{\"sub\":\"" + id + "\"";
  if (exp >= 0) claims += ",\"exp\":" + std::to_string(exp);
  if (renewalExpiry >= 0) claims += ",\"renewalExpiryTime\":" + std::to_string(renewalExpiry);
  claims += "}";
  const std::string header = "{\"alg\":\"HS256\",\"typ\":\"JWT\"}";
  auto part = [](const std::string& s) {
    plat::String b = plat::base64Encode(s.size(), s.data(), true);
    std::string t = b.c_str();
    while (!t.empty() && t.back() == '=') t.pop_back();
    return t;
  };
  return part(header) + "." + part(claims) + ".c2lnbmF0dXJl";
}

std::string pyJwt(const std::string& claims) {
  const std::string cmd = "/usr/bin/python3 -c 'import jwt,sys; print(jwt.encode(" + claims +
                          ", \"double-key\", algorithm=\"HS256\"))'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[2048] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  std::string s(buf, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string requestHeader(const plat::JsonObject& entry, const char* name) {
  plat::JsonPtr headers = entry.get("headers");
  auto& list = headers->asArray();
  for (int i = 0; i < list.size(); i++) {
    auto& pair = list.get(i)->asArray();
    if (strcasecmp(pair.get(0)->asString().c_str(), name) == 0)
      return pair.get(1)->asString().c_str();
  }
  return "";
}

std::string sentHeader(const plat::JsonObject& recorded, const char* name) {
  plat::JsonArray& headers = recorded.get("headers")->asArray();
  for (int i = 0; i < headers.size(); i++) {
    plat::JsonArray& kv = headers.get(i)->asArray();
    if (strcasecmp(kv.get(0)->asString().c_str(), name) == 0) return kv.get(1)->asString().c_str();
  }
  return "";
}

}  // namespace hratest
