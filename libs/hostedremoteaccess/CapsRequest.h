#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hosted/HostedBootstrapInfo.h"
#include "hosted/HostedException.h"
#include "hosted/HostedRequest.h"
#include "hostedremoteaccess/CapsCredProvider.h"
#include "http/HttpHeaderParser.h"
#include "plat/MBuf.h"
#include "plat/Timer.h"

namespace plat {
class IntParameter;
class JsonObject;
}  // namespace plat

namespace hostedremoteaccess {

class CapsClient;

// The request layer's own failures.
class CapsException : public hosted::HostedException {
 public:
  // "CAPSObsolete", "CAPSBadRedirect" or "CAPSNoCreds".
  explicit CapsException(const char* code);
  ~CapsException() override;
};

// _HostedCapsMaxAttempts: service nodes one request tries.
plat::IntParameter& hostedCapsMaxAttemptsParam();

// One call of an account service: finds the service's address through the
// bootstrap configuration when none is known, attaches the caller's
// credentials, waits when the service says Retry-After (at most 11 times),
// follows redirects (5 per node), moves to another node on network failures,
// 500 and 503, and ends with exactly one requestComplete or requestFailed,
// unless the owner deletes it first (at any time, also inside a callback).
class CapsRequest : public CapsCall,
                    private hosted::HostedBootstrapInfoCallback,
                    private hosted::HostedRequestCallback,
                    private plat::Timer::Callback {
 public:
  static constexpr uint32_t kMaxRetries = 11;
  static constexpr uint32_t kMaxRedirects = 5;
  static constexpr uint32_t kDefaultTimeout = 0xFFFFFFFF;

  // Credentials given by the provider, its own (setToken, setUserPassword) or
  // none.
  class DummyCapsCredProvider : public CapsCredProvider {
   public:
    bool getToken(plat::SecureString& token) override;
    bool hasRefreshToken() override { return false; }
    bool getUserPassword(plat::SecureString& user, plat::SecureString& password) override;
    std::unique_ptr<hosted::HostedException> checkResponse(CapsCall*) override { return nullptr; }
    std::unique_ptr<hosted::HostedException> checkFailure(CapsCall*,
                                                          const hosted::HostedException&) override {
      return nullptr;
    }
    plat::SecureString token, user, password;
  };

  // Without credentials.
  CapsRequest(CapsClient& client, uint32_t service, const char* path, CapsRequestCallback* callback,
              const char* method = "GET", const plat::MBuf& body = plat::MBuf());
  // With the provider's credentials (may be null).
  CapsRequest(CapsClient& client, CapsCredProvider* credPdr, uint32_t service, const char* path,
              CapsRequestCallback* callback, bool requireCreds, const char* method = "GET",
              const plat::MBuf& body = plat::MBuf());
  ~CapsRequest() override;
  CapsRequest(const CapsRequest&) = delete;
  CapsRequest& operator=(const CapsRequest&) = delete;

  // Only on a request without provider; both make credentials required.
  void setToken(const char* token);
  void setUserPassword(const char* user, const char* password);
  // Before start: extra headers (sent in name order), a time-out and a
  // largest answer (0 or less: no limit).
  void addHeader(const char* name, const char* value) { headers_[name] = value; }
  void setTimeout(uint32_t ms) { timeoutMs_ = ms; }
  void setMaxResponseSize(int32_t bytes) { maxResponseSize_ = bytes; }
  // The path's last segment is a secret: kept out of logs and archives.
  void setSecretLastSegment() { secretLastSegment_ = true; }

  void start() override;
  int32_t httpStatus() const override { return status_; }
  const char* getResponseHeader(const char* name) const override;
  const plat::MBuf& responseBody() const override { return responseBody_; }

  // The value of key in the query of the answer's "next" link, or none.
  bool getNextPageKey(const char* key, std::string& value) const;
  // The same for a Link header's text.
  static bool nextPageKey(const char* link, const char* key, std::string& value);

  // Local minus server time of the answer's "Date", in ticks.
  int64_t clockOffset() const { return clockOffset_; }
  uint32_t service() const { return service_; }
  const char* path() const { return path_.c_str(); }
  const char* method() const { return method_.c_str(); }
  // The last URL sent and the service address in use.
  const char* url() const { return url_.c_str(); }
  const char* baseUri() const { return baseUri_.c_str(); }
  CapsCredProvider* credPdr() const { return credPdr_; }
  uint32_t nodeAttempts() const { return nodeAttempts_; }
  uint32_t retryCount() const { return retryCount_; }

 private:
  void serviceUriFound(const char* uri) override;
  void bootstrapInfoFailed(const hosted::HostedException& error) override;
  void requestComplete(hosted::HostedRequest* request, plat::MBuf&& body,
                       const char* contentType) override;
  void requestFailed(hosted::HostedRequest* request, const plat::Exception& error) override;
  bool isSuccessStatus(hosted::HostedRequest*, int32_t) override { return true; }
  bool timerExpired(plat::Timer* timer) override;

  void send(const std::string& url);
  void nextNode(const hosted::HostedException& error);
  bool followRedirect();
  void report(bool success, const hosted::HostedException& error);

  CapsClient& capsClient_;
  uint32_t service_;
  std::string path_;
  std::string method_;
  plat::MBuf body_;
  CapsRequestCallback* callback_;
  std::map<std::string, std::string> headers_;
  CapsCredProvider* credPdr_;
  DummyCapsCredProvider dummy_;
  bool requireCreds_;
  hosted::HostedBootstrapInfo bootstrapInfo_;
  std::unique_ptr<hosted::HostedRequest> request_;
  std::string baseUri_;
  std::string url_;
  plat::Timer retryTimer_;
  // Reports the missing credentials, or the insecure address they would
  // have gone to.
  plat::Timer noCredsTimer_;
  bool insecure_ = false;
  bool authenticated_ = false;
  bool started_ = false;
  uint32_t nodeAttempts_ = 0;
  uint32_t retryCount_ = 0;
  uint32_t redirectCount_ = 0;
  int32_t maxResponseSize_ = 0;
  http::HeaderMap responseHeaders_;
  int32_t status_ = -1;
  plat::MBuf responseBody_;
  int64_t clockOffset_ = 0;
  uint32_t timeoutMs_ = kDefaultTimeout;
  bool secretLastSegment_ = false;
};

// The base of the operations that own one request at a time and read JSON
// answers.
class CapsOp : public CapsRequestCallback {
 public:
  CapsOp(CapsClient& client, CapsCredProvider* credPdr);
  ~CapsOp() override;

  // Reads the body as JSON and hands it to handleJson; a body that is not
  // a JSON object fails the operation with "JSON", any other fault with
  // "GeneralError".
  void requestComplete(CapsCall* call, const plat::MBuf& body, const char* contentType) override;
  bool isSuccessStatus(CapsCall* call, int32_t status) override;

 protected:
  // Makes (and with startRequest starts) the operation's request, deleting
  // the previous one.
  CapsRequest& newRequest(const char* path, uint32_t service, const char* method, bool requireCreds,
                          const plat::MBuf& body = plat::MBuf());
  CapsRequest& startRequest(const char* path, uint32_t service, const char* method,
                            bool requireCreds, const plat::MBuf& body = plat::MBuf());
  virtual void handleBody(CapsCall* call, const plat::MBuf& body, const char* contentType);
  virtual void handleJson(CapsCall* call, const plat::JsonObject& object);
  CapsRequest* request() const { return request_.get(); }

  CapsClient& client_;
  CapsCredProvider* credPdr_;

 private:
  std::unique_ptr<CapsRequest> request_;
};

}  // namespace hostedremoteaccess
