#include "http/HttpConnectConnector.h"

#include <cctype>
#include <cstring>

#include "http/HttpError.h"
#include "http/HttpHeaderParser.h"
#include "http/HttpUtil.h"
#include "http/UserAgent.h"
#include "io/ProxyFetcher.h"
#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {
plat::String fillTextArgs(const char* fmt, const char* a, const char* b);
}

namespace http {

namespace {

const char* translated(const char* id) {
  addTranslations();
  return loc::translate(id, __FILE__, __LINE__, true);
}

}  // namespace

namespace connectreply {

int32_t contentLength(const char* value) {
  const char* b = value ? value : "";
  while (*b == ' ' || *b == '\t') ++b;
  const char* e = b + std::strlen(b);
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
  int64_t n = 0;
  bool ok = e > b;
  for (const char* p = b; ok && p < e; ++p) {
    if (*p < '0' || *p > '9') ok = false;
    else if ((n = n * 10 + (*p - '0')) > HttpConnectConnector::kMaxSkip) ok = false;
  }
  if (!ok) throw plat::Exception(1, "Bad Content-Length header (%s)", value ? value : "");
  return static_cast<int32_t>(n);
}

const char* statusReason(int32_t status) {
  switch (status) {
    case 403:
      return io::ProxyError::ConnectDenied;
    case 404:
    case 502:
    case 503:
    case 504:
      return io::ProxyError::ConnectFailed;
    case 407:
      return io::ProxyError::AuthenticationUnsupported;
    default:
      return io::ProxyError::BadProtocol;
  }
}

bool offersBasic(const char* value) {
  if (!value) return false;
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("basic") != std::string::npos;
}

}  // namespace connectreply

void installHttpConnectFactory() {
  io::ProxyFetcherConnector::setHttpConnectFactory(
      [](const char* host, int port, const char* proxyEndpoint, io::ProxyPasswdPrompt* prompt) -> io::ProxyTcpConnector* {
        return new HttpConnectConnector(host, port, proxyEndpoint, nullptr, prompt);
      });
}

HttpConnectConnector::HttpConnectConnector(const char* destHost, int destPort, const char* proxyEndpoint,
                                           io::Io* proxyIo, io::ProxyPasswdPrompt* prompt)
    : io::ProxyTcpConnector(destHost, destPort, proxyEndpoint,
                            plat::String(plat::Exception(1, "Direct TCP via HTTP CONNECT proxy %s", proxyEndpoint).msg()).c_str(),
                            io::fillTextArgs(translated("http_httpconnect_connection_type"), proxyEndpoint, nullptr)
                                .c_str(),
                            proxyIo, prompt) {}

HttpConnectConnector::~HttpConnectConnector() {
  if (prompt_) prompt_->cancelPrompt(this);
}

void HttpConnectConnector::sendConnect() {
  const bool v6 = std::strchr(destHost_.c_str(), ':') != nullptr;
  plat::DString hostPort;
  hostPort.appendf(v6 ? "[%s]:%d" : "%s:%d", destHost_.c_str(), destPort_);
  plat::DString head;
  head.appendf("CONNECT %s HTTP/1.1\r\n", hostPort.get());
  head.appendf("Host: %s\r\n", hostPort.get());
  head.appendf("Date: %s\r\n", formatHttpDate(plat::timeNow()).c_str());
  head.append("Proxy-Connection: keep-alive\r\n");
  head.appendf("User-Agent: %s\r\n", getUserAgent().c_str());
  head.append("Content-Length: 0\r\n");
  // The credentials go in a separate write so that they never sit in the head's
  // buffer, and the connection's buffer wipes them once they are sent.
  out_->writeBytes(head.get(), head.length());
  if (!authHeader_.empty()) {
    out_->writeBytes(authHeader_.data(), authHeader_.size());
    out_->wipeWhenSent();
  }
  out_->writeBytes("\r\n", 2);
  out_->flush();
  authHeader_.clear();
}

void HttpConnectConnector::startNegotiation() {
  sendConnect();
  step_ = &HttpConnectConnector::makeParser;
}

bool HttpConnectConnector::makeParser() {
  parser_ = std::make_unique<HttpResponseHeaderParser>(in_);
  step_ = &HttpConnectConnector::readHead;
  return true;
}

bool HttpConnectConnector::readHead() {
  parser_->parse();
  const int32_t status = parser_->status();
  if (status == 407) {
    step_ = &HttpConnectConnector::authenticate;
  } else if (status >= 200 && status <= 299) {
    step_ = &HttpConnectConnector::finish;
  } else {
    throw HttpError(status);
  }
  return true;
}

bool HttpConnectConnector::authenticate() {
  const char* proxy = proxyEndpoint_.c_str();
  if (authTried_) throw io::ProxyError(io::ProxyError::AuthenticationFailed, proxy);
  const bool haveCreds = !userName_.isNull() && !password_.isNull();
  if (!prompt_ && !haveCreds) throw io::ProxyError(io::ProxyError::AuthenticationRequired, proxy);
  const char* offer = parser_->getHeader("Proxy-Authenticate");
  if (!offer) throw io::ProxyError(io::ProxyError::BadProtocol, proxy);
  if (!connectreply::offersBasic(offer)) {
    io::ProxyError e(io::ProxyError::AuthenticationUnsupported, proxy);
    e.appendf(" [Proxy-Authenticate:%s]", offer);
    throw e;
  }
  step_ = &HttpConnectConnector::finish;
  const char* connection = parser_->getHeader("Connection");
  if (connection && headerHasToken(connection, "close")) {
    // The proxy closes after this answer: credentials go on a new connection.
    releaseProxyIo();
    step_ = nullptr;
    parser_.reset();
  }
  if (proxyIo_) {
    pauseReading();
    paused_ = true;
  }
  if (haveCreds) {
    plat::String user(userName_.c_str()), pass(password_.c_str());
    credentialsEntered(user.c_str(), pass.c_str());
    wipeAndFreeStr(user);
    wipeAndFreeStr(pass);
    return false;
  }
  stopTimer();
  prompt_->askCredentials(true, true, proxy, this);
  return false;
}

bool HttpConnectConnector::finish() {
  if (!skipping_) {
    const char* length = parser_->getHeader("Content-Length");
    skipRemaining_ = length ? connectreply::contentLength(length) : 0;
    skipping_ = true;
  }
  while (skipRemaining_ > 0) {
    if (in_->nUnread() == 0 && !in_->check(false, 1)) return false;
    const int32_t n = std::min(skipRemaining_, in_->nUnread());
    in_->skip(n);
    skipRemaining_ -= n;
  }
  skipping_ = false;
  in_->setCheckpoint();
  if (parser_->status() == 407) {
    parser_.reset();
    startNegotiation();
    return true;
  }
  parser_.reset();
  step_ = nullptr;
  tunnelEstablished();
  return false;
}

bool HttpConnectConnector::processInput() {
  PLAT_ASSERTF(step_, "stateFn");
  if (paused_) return false;
  try {
    if (!(this->*step_)()) return false;
    if (in_) in_->setCheckpoint();
    return in_ != nullptr;
  } catch (const rdr::BlockException&) {
    return false;
  } catch (const HttpParseException& e) {
    throw io::ProxyError(io::ProxyError::BadProtocol, proxyEndpoint_.c_str(), e.msg());
  } catch (const HttpError& e) {
    // Some proxies (tinyproxy) refuse wrong credentials with 401.
    if ((e.status() == 401 || e.status() == 403 || e.status() == 407) && authTried_)
      throw io::ProxyError(io::ProxyError::AuthenticationFailed, proxyEndpoint_.c_str());
    throw io::ProxyError(connectreply::statusReason(e.status()), proxyEndpoint_.c_str(), e.msg());
  }
}

void HttpConnectConnector::credentialsEntered(const char* userName, const char* password) {
  plat::MBuf value;
  basicCredentials(userName, password, value);
  static constexpr char kName[] = "Proxy-Authorization: ";
  const size_t n = std::strlen(reinterpret_cast<const char*>(value.data()));
  authHeader_.clear();
  authHeader_.setSecure(true);
  authHeader_.assign(0, nullptr, static_cast<int32_t>(sizeof kName - 1 + n + 2));
  std::memcpy(authHeader_.data(), kName, sizeof kName - 1);
  std::memcpy(authHeader_.data() + sizeof kName - 1, value.data(), n);
  std::memcpy(authHeader_.data() + sizeof kName - 1 + n, "\r\n", 2);
  authTried_ = true;
  prompt_ = nullptr;
  if (proxyIo_) {
    paused_ = false;
    resumeReading();
  } else {
    skipping_ = false;
    connect(callback_);
  }
  restartTimer();
}

}  // namespace http
