#include "io/ProxyConnector.h"

#include <cstring>
#include <string>

#include "io/Endpoint.h"
#include "io/IoMessages.h"
#include "io/Ipv6Api.h"
#include "io/TcpConnector.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace io {

namespace {

plat::LogSrc proxyLog("ProxyTcpConnector");

const char* const kReasons[] = {
    "BadConnection",          "ConnectionError",      "BadProtocol",   "AuthenticationUnsupported",
    "AuthenticationRequired", "AuthenticationFailed", "ConnectFailed", "ConnectDenied"};

bool knownReason(const char* reason) {
  for (const char* r : kReasons)
    if (reason && std::strcmp(r, reason) == 0) return true;
  return false;
}

}  // namespace

// Fills "%S", "%1$S" and "%2$S" of a catalogue text; io has no formatter of its own.
plat::String fillTextArgs(const char* fmt, const char* a, const char* b) {
  std::string out;
  int next = 0;
  const char* args[2] = {a ? a : "", b ? b : ""};
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[1] == 'S') {
      out += next < 2 ? args[next] : "";
      ++next;
      ++p;
    } else if ((p[1] == '1' || p[1] == '2') && p[2] == '$' && p[3] == 'S') {
      out += args[p[1] - '1'];
      p += 3;
    } else {
      out += *p;
    }
  }
  return plat::String(out.c_str());
}

const char* const ProxyError::BadConnection = kReasons[0];
const char* const ProxyError::ConnectionError = kReasons[1];
const char* const ProxyError::BadProtocol = kReasons[2];
const char* const ProxyError::AuthenticationUnsupported = kReasons[3];
const char* const ProxyError::AuthenticationRequired = kReasons[4];
const char* const ProxyError::AuthenticationFailed = kReasons[5];
const char* const ProxyError::ConnectFailed = kReasons[6];
const char* const ProxyError::ConnectDenied = kReasons[7];

ProxyError::ProxyError(const char* reason, const char* proxyName, const char* detail)
    : plat::Exception(1, "Proxy error via %s: %s (%s)", proxyName ? proxyName : "",
                      detail ? detail : (knownReason(reason) ? reason : "invalid"),
                      reason ? reason : ""),
      proxyName_(proxyName ? proxyName : "") {
  setType("ProxyError");
  std::snprintf(reason_, sizeof reason_, "%s", reason ? reason : "");
}

ProxyError::ProxyError(const ProxyError& other)
    : plat::Exception(other), proxyName_(other.proxyName_) {
  std::memcpy(reason_, other.reason_, sizeof reason_);
}

ProxyError::~ProxyError() = default;

plat::String ProxyError::describe(const ProxyError& error, const char* defaultDetail) {
  const plat::Exception* cause = error.cause_;
  const char* detail = nullptr;
  if (cause && dynamic_cast<const rdr::EndOfStream*>(cause)) {
    detail = ioText("io_error_proxy_disconnected");
  } else if (std::strcmp(error.reason_, BadConnection) == 0 && cause &&
             dynamic_cast<const plat::SystemException*>(cause)) {
    detail = TcpAddrConnector::errorText(*static_cast<const plat::SystemException*>(cause));
  } else if (auto* gai = dynamic_cast<const GetAddrInfoException*>(cause)) {
    detail = gai->userText();
  } else if (!defaultDetail) {
    detail = cause ? cause->msg() : nullptr;
  } else {
    detail = defaultDetail;
  }
  return fillTextArgs(ioText("io_error_proxy_general"), error.proxyName(), detail);
}

ProxyPasswdPrompt::Callback::~Callback() = default;
ProxyPasswdPrompt::~ProxyPasswdPrompt() = default;

NamedIo::NamedIo(Io* inner, const char* peerEndpoint, const char* peerAddress,
                 const char* displayName, const char* resolvedPeerEndpoint)
    : IoWrapper(inner, nullptr),
      peerEndpoint_(peerEndpoint),
      peerAddress_(peerAddress),
      displayName_(displayName),
      resolvedPeerEndpoint_(resolvedPeerEndpoint) {}

const char* NamedIo::displayName() {
  return displayName_ ? displayName_.get() : IoWrapper::displayName();
}
const char* NamedIo::peerEndpoint() {
  return peerEndpoint_ ? peerEndpoint_.get() : IoWrapper::peerEndpoint();
}
const char* NamedIo::peerAddress() {
  return peerAddress_ ? peerAddress_.get() : IoWrapper::peerAddress();
}
const char* NamedIo::resolvedPeerEndpoint() {
  return resolvedPeerEndpoint_ ? resolvedPeerEndpoint_.get() : peerEndpoint();
}

ProxyTcpConnector::ProxyTcpConnector(const char* destHost, int destPort, const char* proxyEndpoint,
                                     const char* typeText, const char* typeTextLocalised,
                                     Io* proxyIo, ProxyPasswdPrompt* prompt)
    : destHost_(stripBrackets(destHost)),
      destPort_(destPort),
      proxyEndpoint_(proxyEndpoint),
      proxyIo_(proxyIo),
      prompt_(prompt),
      typeText_(typeText),
      typeTextLocalised_(typeTextLocalised),
      negotiationTimer_(&timerHook_) {}

ProxyTcpConnector::~ProxyTcpConnector() { cancel(); }

void ProxyTcpConnector::setCredentials(const char* userName, const char* password) {
  userName_ = plat::SecureString(plat::String(userName));
  password_ = plat::SecureString(plat::String(password));
}

void ProxyTcpConnector::connect(IoConnected* callback) {
  if (proxyIo_) {
    IoConnectorBase::connect(callback);
    return;
  }
  callback_ = callback;
  proxyConnector_ = std::make_unique<TcpConnector>(proxyEndpoint_.c_str(), -1, true);
  proxyConnector_->connect(static_cast<IoConnected*>(this));
}

plat::String ProxyTcpConnector::displayName(bool localised) {
  return localised ? typeTextLocalised_ : typeText_;
}

void ProxyTcpConnector::start() {
  try {
    proxyIo_->setHandler(this, true);
    in_ = &proxyIo_->in();
    out_ = &proxyIo_->out();
    negotiationTimer_.start(negotiationMs_);
    startNegotiation();
  } catch (const plat::Exception& e) {
    failConnection(e);
  }
}

void ProxyTcpConnector::releaseProxyIo() {
  in_ = nullptr;
  out_ = nullptr;
  if (proxyIo_) {
    Io* io = proxyIo_;
    proxyIo_ = nullptr;
    io->setHandler(nullptr, false);
    io->shutdown(false, false);
  }
}

void ProxyTcpConnector::pauseReading() {
  if (proxyIo_) proxyIo_->setHandler(this, false);
}

void ProxyTcpConnector::resumeReading() {
  if (!proxyIo_) return;
  proxyIo_->setHandler(this, true);
  proxyIo_->markReadable();
}

void ProxyTcpConnector::cancel() {
  proxyConnector_.reset();
  releaseProxyIo();
  negotiationTimer_.cancel();
  startTimer_.cancel();
}

bool ProxyTcpConnector::timerExpired(plat::Timer* timer) {
  if (timer != &negotiationTimer_) return IoConnectorBase::timerExpired(timer);
  proxyLog.debug("Timed out trying to connect to proxyserver %s", proxyEndpoint_.c_str());
  ProxyError e(ProxyError::BadProtocol, proxyEndpoint_.c_str(),
               "Connecting to Proxy Server timed out");
  cancel();
  notifyFailed(e);
  return false;
}

void ProxyTcpConnector::ioConnected(IoConnector*, Io* io) {
  proxyConnector_.reset();
  releaseProxyIo();
  proxyIo_ = io;
  start();
}

void ProxyTcpConnector::ioConnectFailed(IoConnector*, const plat::Exception& e) {
  proxyConnector_.reset();
  ProxyError err(ProxyError::BadConnection, proxyEndpoint_.c_str());
  err.setCause(&e);
  cancel();
  notifyFailed(err);
}

void ProxyTcpConnector::reportProxyError(ProxyError& e) {
  proxyLog.debug("[%s] %s", e.type(), e.msg());
  cancel();
  notifyFailed(e);
}

void ProxyTcpConnector::ioReadable(Io*) {
  try {
    while (proxyIo_ && processInput()) {
    }
  } catch (const rdr::BlockException&) {
  } catch (ProxyError& e) {
    reportProxyError(e);
  } catch (const plat::Exception& e) {
    failConnection(e);
  }
}

void ProxyTcpConnector::ioShutdown(Io*) {
  // The connection deletes itself after this call.
  proxyIo_ = nullptr;
  in_ = nullptr;
  out_ = nullptr;
  rdr::EndOfStream end("ioShutdown");
  ProxyError err(ProxyError::ConnectionError, proxyEndpoint_.c_str(), "ioShutdown");
  err.setCause(&end);
  proxyLog.debug("[%s] %s", err.type(), err.msg());
  cancel();
  notifyFailed(err);
}

void ProxyTcpConnector::failConnection(const plat::Exception& e) {
  proxyLog.debug("[%s] %s", e.type(), e.msg());
  ProxyError err(ProxyError::ConnectionError, proxyEndpoint_.c_str(), e.msg());
  err.setCause(&e);
  cancel();
  notifyFailed(err);
}

void ProxyTcpConnector::tunnelEstablished() {
  negotiationTimer_.cancel();
  Io* io = proxyIo_;
  proxyIo_ = nullptr;
  in_ = nullptr;
  out_ = nullptr;
  io->setHandler(nullptr, false);
  plat::String name = endpointName(destHost_.c_str(), destPort_, 0, 0);
  Io* named = new NamedIo(io, name.c_str(), destHost_.c_str(), nullptr, nullptr);
  // A proxy on this machine makes the hop to it a loopback one, but the
  // tunnel goes on across the network: it is no secure transport.
  named->clearFlag(Io::kSecureTransport);
  named->clearFlag(Io::kLoopbackTransport);
  notifyConnected(named);
}

}  // namespace io
