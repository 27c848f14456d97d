#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/MBuf.h"
#include "plat/SecureString.h"

namespace hosted {
class HostedException;
}

namespace hostedremoteaccess {

class CapsCredProvider;
class CapsRequestCallback;

// One call of an account service (authentication, directory, GraphQL,
// presence) as its owner, its credentials and their callback see it.
// Deleting a call abandons it: no callback follows.
class CapsCall {
 public:
  virtual ~CapsCall();
  // Sends it; a call is started once.
  virtual void start() = 0;
  // The HTTP status of the answer, -1 until one arrives.
  virtual int32_t httpStatus() const = 0;
  // A header of the answer (case ignored), or null.
  virtual const char* getResponseHeader(const char* name) const = 0;
  // The answer's body (empty until one arrives).
  virtual const plat::MBuf& responseBody() const = 0;
};

// What a call needs to be made: the service (0 authentication, 1 directory,
// 2 GraphQL, 3 presence), the path under its address and the method. A call
// authenticates with credPdr, or with its own bearer token when one is
// given; with requireCreds and no credentials it fails with "CAPSNoCreds"
// without contacting the service.
struct CapsCallSpec {
  uint32_t service = 0;
  const char* path = nullptr;
  const char* method = "GET";
  CapsCredProvider* credPdr = nullptr;
  const char* bearerToken = nullptr;
  bool requireCreds = false;
  CapsRequestCallback* callback = nullptr;
  // A JSON body (copied; a secure buffer stays secure) and extra headers.
  const plat::MBuf* body = nullptr;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Makes the calls of one owner on the account services (the capability
// client's part that the credentials use).
class CapsCaller {
 public:
  virtual ~CapsCaller();
  virtual std::unique_ptr<CapsCall> newCall(const CapsCallSpec& spec) = 0;
  // Drops the address kept for a service, so that the next call looks it up.
  virtual void forgetServiceAddress(uint32_t service);
};

// The owner of a call. Exactly one of requestComplete and requestFailed
// follows a start, unless the owner deletes the call first; it may delete
// the call inside either.
class CapsRequestCallback {
 public:
  virtual void requestComplete(CapsCall* call, const plat::MBuf& body, const char* contentType) = 0;
  virtual void requestFailed(CapsCall* call, const hosted::HostedException& error) = 0;
  virtual bool isSuccessStatus(CapsCall* call, int32_t status) = 0;
  virtual void retryScheduled(int32_t ms);
  virtual ~CapsRequestCallback();
};

// Told of credential outcomes by the calls that a provider authenticated.
class CapsCredProviderCallback {
 public:
  virtual ~CapsCredProviderCallback();
  virtual bool isInterested(CapsCall* call) = 0;
  virtual void credentialsFailed(const hosted::HostedException& error) = 0;
  virtual void credentialsAccepted() = 0;
};

// The credentials that calls made on an account's behalf carry.
class CapsCredProvider {
 public:
  virtual ~CapsCredProvider();
  // The bearer token, when one is held.
  virtual bool getToken(plat::SecureString& token) = 0;
  virtual bool hasRefreshToken() = 0;
  virtual bool getUserPassword(plat::SecureString& user, plat::SecureString& password) = 0;
  // A credential failure that a finished call shows, or null.
  virtual std::unique_ptr<hosted::HostedException> checkResponse(CapsCall* call) = 0;
  virtual std::unique_ptr<hosted::HostedException> checkFailure(
      CapsCall* call, const hosted::HostedException& error) = 0;

  CapsCredProviderCallback* callback = nullptr;
};

}  // namespace hostedremoteaccess
