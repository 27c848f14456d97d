#include "HttpCaps.h"

#include "http/CreateHttpClient.h"
#include "plat/Exception.h"
#include "ssl/SslCertLookup.h"

namespace hratest {

using hostedremoteaccess::CapsCallSpec;

class HttpCall final : public hostedremoteaccess::CapsCall, private http::HttpCallback {
 public:
  HttpCall(HttpCaller& caller, const CapsCallSpec& spec)
      : caller_(caller),
        spec_(spec),
        path_(spec.path),
        ownToken_(spec.bearerToken ? spec.bearerToken : "") {
    spec_.path = path_.c_str();
    spec_.bearerToken = nullptr;
  }
  ~HttpCall() override = default;

  void start() override {
    const std::string url = caller_.bases_[spec_.service] + path_;
    request_.reset(caller_.client_->createRequest(spec_.method, url.c_str()));
    plat::SecureString token;
    if (!ownToken_.empty())
      token = plat::SecureString(plat::String(ownToken_.c_str()));
    else if (spec_.credPdr)
      spec_.credPdr->getToken(token);
    if (!token.isNull()) {
      plat::String bearer = plat::strFormat("Bearer %s", token.get());
      request_->setHeader("Authorization", bearer.get());
    }
    caller_.started++;
    request_->start(this);
  }
  int32_t httpStatus() const override { return status_; }
  const char* getResponseHeader(const char* name) const override {
    return request_ ? http::HttpRequest::getResponseHeader(request_.get(), name) : nullptr;
  }
  const plat::MBuf& responseBody() const override { return body_; }

 private:
  bool headersReceived(http::HttpRequest*, int32_t) override { return true; }
  void requestComplete(http::HttpRequest* request) override {
    caller_.finished++;
    status_ = request->getStatus();
    plat::SharedPtr<plat::MBuf> body = request->getResponseBody();
    if (body) body_.assign(*body);
    reportCall(this, spec_, true, statusError(status_));
  }
  void requestFailed(http::HttpRequest*, const plat::Exception& e) override {
    caller_.finished++;
    reportCall(this, spec_, false,
               std::make_unique<hosted::HostedException>(hosted::HostedException::Application, e));
  }

  HttpCaller& caller_;
  CapsCallSpec spec_;
  std::string path_;
  std::string ownToken_;
  std::unique_ptr<http::HttpRequest> request_;
  int32_t status_ = -1;
  plat::MBuf body_;
};

HttpCaller::HttpCaller(const std::string& rootsPem, std::string authBase, std::string directoryBase)
    : client_(http::createHttpClient(std::unique_ptr<ssl::SslCertLookup>(
          std::make_unique<ssl::SystemCertStore>(rootsPem.c_str())))),
      bases_{std::move(authBase), std::move(directoryBase)} {}

HttpCaller::~HttpCaller() = default;

std::unique_ptr<hostedremoteaccess::CapsCall> HttpCaller::newCall(const CapsCallSpec& spec) {
  return std::make_unique<HttpCall>(*this, spec);
}

}  // namespace hratest
