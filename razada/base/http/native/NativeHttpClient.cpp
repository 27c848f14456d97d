#include "http/native/NativeHttpClient.h"

#include <cstring>

#include "http/HarDocument.h"
#include "http/HttpConnector.h"
#include "http/HttpError.h"
#include "http/native/NativeHttpRequest.h"
#include "io/Endpoint.h"
#include "io/IpInfo.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "ssl/SslConnectorFactory.h"

namespace http {

namespace {

plat::LogSrc vlog("HttpClient");

struct Register {
  Register() { addTranslations(); }
} gRegister;

int defaultPort(const char* scheme) { return std::strcmp(scheme, "https") == 0 ? 443 : 80; }

// Decides by trying: an exception from IpInfo means the host is a name. Brackets come off first,
// so "[::1]" is tested as "::1".
bool isNumericHost(const char* host) {
  plat::String bare = io::stripBrackets(host);
  try {
    io::IpInfo address(bare.c_str(), 0);
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

}  // namespace

// The static is built on first use, so an initializer in another file may call this before main
// too.
plat::IntParameter& httpMaxResourceSizeParam() {
  static plat::IntParameter param("_HttpMaxResourceSize", "", 1073741824, false, nullptr, 0,
                                  INT32_MAX);
  return param;
}

plat::BoolParameter& httpHarDumpParam() {
  static plat::BoolParameter param("_HttpHarDump", "", false, true);
  return param;
}

namespace {
// Registered with the configuration before main, like every parameter.
[[maybe_unused]] plat::IntParameter& gMaxSize = httpMaxResourceSizeParam();
[[maybe_unused]] plat::BoolParameter& gHarDump = httpHarDumpParam();
}  // namespace

// allowHttp_ has to be declared before sslFactory_: it tests the argument, which the next
// initializer moves from and leaves null.
NativeHttpClient::NativeHttpClient(std::unique_ptr<SslConnectorFactory> sslFactory)
    : allowHttp_(!sslFactory),
      sslFactory_(std::move(sslFactory)),
      pool_(this, kMaxIdlePerOrigin, kIdleTimeoutMs),
      createdTime_(plat::timeNow()) {}

// Members are destroyed in reverse order of declaration, so the pool goes before the TLS factory.
NativeHttpClient::~NativeHttpClient() = default;

HttpRequest* NativeHttpClient::createRequest(const char* method, const char* url) {
  io::EndpointUri uri(url);
  const plat::String& scheme = uri.scheme;
  PLAT_ASSERTF(
      std::strcmp(scheme.c_str(), "http") == 0 || std::strcmp(scheme.c_str(), "https") == 0,
      "s.scheme == \"http\" || s.scheme == \"https\"");
  if (uri.fragment) throw plat::Exception("should not send request with fragment");
  const bool allowed =
      std::strcmp(scheme.c_str(), "http") == 0 ? allowHttp_ : sslFactory_ != nullptr;
  PLAT_ASSERTF(allowed, "allowed");

  plat::String hostText = io::canonicalEndpointName(uri.host.c_str(), defaultPort(scheme.c_str()));
  plat::String origin = plat::strFormat("%s://%s", scheme.c_str(), hostText.c_str());
  plat::DString target;
  // Leading slashes shrink to one and an empty path becomes "/": "//a" gives "/a". An empty query
  // loses its "?" as well.
  const char* path = uri.path.c_str();
  while (*path == '/') path++;
  target.appendChar('/');
  target.append(path);
  if (uri.query && uri.query.c_str()[0]) target.appendf("?%s", uri.query.c_str());
  plat::String full = plat::strFormat("%s%s", origin.c_str(), target.c_str());

  auto* request = new NativeHttpRequest(this, full.c_str(), hostText.c_str(), origin.c_str(),
                                        uri.path.c_str(), uri.query.c_str(), method);
  // Both parts must be present: a user name without a password adds no Authorization header.
  if (uri.user && uri.password) request->setCredentials(uri.user.get(), uri.password.get());
  return request;
}

io::IoConnector* NativeHttpClient::makeConnector(const char* key) {
  io::EndpointUri uri(key);
  const char* scheme = uri.scheme.c_str();
  plat::String host;
  int port = 0;
  io::parseEndpointName(uri.host.c_str(), &host, &port, defaultPort(scheme), 0);
  plat::String bare = io::stripBrackets(host.c_str());
  if (std::strcmp(scheme, "http") == 0) return makeTcpConnector(bare.c_str(), port);
  if (std::strcmp(scheme, "https") != 0) return nullptr;
  PLAT_ASSERTF(sslFactory_.get(), "sslFactory.get()");
  // The certificate is checked against the host, a numeric one too (its IP
  // alternative names); the TLS layer sends a name indication for names only.
  plat::String serverName = io::endpointName(bare.c_str(), port, -1, 1);
  if (isNumericHost(bare.c_str()))
    vlog.verbose("Verifying %s against its address", serverName.c_str());
  return sslFactory_->createConnector(makeTcpConnector(bare.c_str(), port), serverName.c_str());
}

void NativeHttpClient::closeIdleConnections() { pool_.closeIdle(); }

// finish() calls this before the caller's callback, so a plat::Exception let out here would keep
// requestComplete() from being called.
void NativeHttpClient::logToHar(NativeHttpRequest* request) {
  if (!httpHarDumpParam()) return;
  try {
    http::logToHar(harPageId_, createdTime_, request);
  } catch (const plat::Exception& e) {
    // The request itself succeeded; its user still hears so.
    vlog.error("Unable to write the HTTP archive: %s", e.msg());
  }
}

}  // namespace http
