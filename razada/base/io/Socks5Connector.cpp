#include "io/Socks5Connector.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "io/IoMessages.h"
#include "plat/Assert.h"
#include "plat/String.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {

plat::String fillTextArgs(const char* fmt, const char* a, const char* b);

namespace socks5 {

uint8_t readMethodChoice(rdr::InStream& in, const char* proxyName) {
  if (in.readU8() != 0x05) throw ProxyError(ProxyError::BadProtocol, proxyName);
  return in.readU8();
}

bool readAuthReply(rdr::InStream& in, const char* proxyName) {
  if (in.readU8() != 0x01) throw ProxyError(ProxyError::BadProtocol, proxyName);
  return in.readU8() == 0x00;
}

uint8_t readConnectReply(rdr::InStream& in, const char* proxyName) {
  if (in.readU8() != 0x05) throw ProxyError(ProxyError::BadProtocol, proxyName);
  uint8_t reply = in.readU8();
  if (reply != 0x00) return reply;
  in.readU8();  // reserved
  switch (in.readU8()) {
    case 0x01:
      in.skip(4);
      break;
    case 0x04:
      in.skip(16);
      break;
    default:
      // A bound name is never expected from a CONNECT.
      throw ProxyError(ProxyError::BadProtocol, proxyName);
  }
  in.skip(2);
  return 0;
}

const char* connectReplyReason(uint8_t reply) {
  switch (reply) {
    case 0x02:
    case 0x08:
      return ProxyError::ConnectDenied;
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
      return ProxyError::ConnectFailed;
    default:
      return ProxyError::BadProtocol;
  }
}

}  // namespace socks5

Socks5Connector::Socks5Connector(const char* destHost, int destPort, const char* proxyEndpoint,
                                 Io* proxyIo, ProxyPasswdPrompt* prompt)
    : ProxyTcpConnector(destHost, destPort, proxyEndpoint,
                        plat::String(plat::Exception(1, "Direct TCP via SOCKS5 proxy %s", proxyEndpoint).msg()).c_str(),
                        fillTextArgs(ioText("io_socks5_connection_type"), proxyEndpoint, nullptr).c_str(),
                        proxyIo, prompt),
      state_(&Socks5Connector::readMethodChoice) {}

Socks5Connector::~Socks5Connector() {
  if (prompt_) prompt_->cancelPrompt(this);
}

void Socks5Connector::startNegotiation() {
  const bool auth = prompt_ || (!userName_.isNull() && !password_.isNull()) || retried_;
  if (auth) {
    const uint8_t greeting[] = {0x05, 0x02, 0x02, 0x00};
    out_->writeBytes(greeting, sizeof greeting);
  } else {
    const uint8_t greeting[] = {0x05, 0x01, 0x00};
    out_->writeBytes(greeting, sizeof greeting);
  }
  offeredAuthentication_ = auth;
  out_->flush();
}

bool Socks5Connector::processInput() {
  PLAT_ASSERTF(state_, "stateFn");
  in_->setCheckpoint();
  rdr::InStream* in = in_;
  try {
    if (!(this->*state_)()) return false;
  } catch (const rdr::BlockException&) {
    // The connector may have let go of the stream meanwhile; only a live one rewinds.
    if (in_ == in && in_) in_->rewind();
    return false;
  }
  if (in_) in_->setCheckpoint();
  return in_ != nullptr;
}

void Socks5Connector::retryWithAuth() {
  retried_ = true;
  state_ = &Socks5Connector::readMethodChoice;
  releaseProxyIo();
  connect(callback_);
}

bool Socks5Connector::readMethodChoice() {
  const uint8_t method = socks5::readMethodChoice(*in_, proxyEndpoint_.c_str());
  in_->setCheckpoint();
  switch (method) {
    case 0xFF:
      if (!offeredAuthentication_ && !retried_) {
        retryWithAuth();
        return false;
      }
      throw ProxyError(ProxyError::AuthenticationUnsupported, proxyEndpoint_.c_str());
    case 0x00:
      state_ = &Socks5Connector::sendConnectRequest;
      return true;
    case 0x02:
      if (!userName_.isNull() && !password_.isNull()) {
        state_ = &Socks5Connector::sendUserPass;
        return true;
      }
      if (prompt_) {
        stopTimer();
        state_ = &Socks5Connector::awaitCredentials;
        prompt_->askCredentials(true, true, proxyEndpoint_.c_str(), this);
        return state_ != &Socks5Connector::awaitCredentials;
      }
      throw ProxyError(ProxyError::AuthenticationRequired, proxyEndpoint_.c_str(),
                       "UserPass authentication selected by proxy but no password supplied");
    default:
      throw ProxyError(ProxyError::AuthenticationUnsupported, proxyEndpoint_.c_str());
  }
}

bool Socks5Connector::awaitCredentials() {
  in_->readU8();
  throw plat::Exception("unexpected data");
}

void Socks5Connector::credentialsEntered(const char* userName, const char* password) {
  prompt_ = nullptr;
  setCredentials(userName, password);
  state_ = &Socks5Connector::sendUserPass;
  if (proxyIo_) proxyIo_->markReadable();
  restartTimer();
}

bool Socks5Connector::sendUserPass() {
  if (userName_.isNull() || userName_.length() == 0)
    throw ProxyError(ProxyError::AuthenticationFailed, proxyEndpoint_.c_str(), "Username not provided");
  if (password_.isNull() || password_.length() == 0)
    throw ProxyError(ProxyError::AuthenticationFailed, proxyEndpoint_.c_str(), "Password not provided");
  const size_t userLen = std::min<size_t>(userName_.length(), 255);
  const size_t passLen = std::min<size_t>(password_.length(), 255);
  uint8_t msg[3 + 255 + 255];
  size_t n = 0;
  msg[n++] = 0x01;
  msg[n++] = static_cast<uint8_t>(userLen);
  std::memcpy(msg + n, userName_.c_str(), userLen);
  n += userLen;
  msg[n++] = static_cast<uint8_t>(passLen);
  std::memcpy(msg + n, password_.c_str(), passLen);
  n += passLen;
  out_->writeBytes(msg, static_cast<int32_t>(n));
  // The connection's buffer wipes it once sent.
  out_->wipeWhenSent();
  out_->flush();
  volatile uint8_t* wipe = msg;
  for (size_t i = 0; i < n; ++i) wipe[i] = 0;
  userName_.reset();
  password_.reset();
  state_ = &Socks5Connector::readAuthReply;
  return true;
}

bool Socks5Connector::readAuthReply() {
  if (!socks5::readAuthReply(*in_, proxyEndpoint_.c_str()))
    throw ProxyError(ProxyError::AuthenticationFailed, proxyEndpoint_.c_str());
  state_ = &Socks5Connector::sendConnectRequest;
  return true;
}

bool Socks5Connector::sendConnectRequest() {
  uint8_t msg[4 + 1 + 255 + 2];
  size_t n = 0;
  msg[n++] = 0x05;
  msg[n++] = 0x01;
  msg[n++] = 0x00;
  const char* host = destHost_.c_str();
  in6_addr a6{};
  in_addr a4{};
  if (inet_pton(AF_INET6, host, &a6) == 1) {
    msg[n++] = 0x04;
    std::memcpy(msg + n, &a6, 16);
    n += 16;
  } else if (inet_pton(AF_INET, host, &a4) == 1) {
    msg[n++] = 0x01;
    std::memcpy(msg + n, &a4, 4);
    n += 4;
  } else {
    // The proxy resolves names itself.
    const size_t len = std::min<size_t>(std::strlen(host), 255);
    msg[n++] = 0x03;
    msg[n++] = static_cast<uint8_t>(len);
    std::memcpy(msg + n, host, len);
    n += len;
  }
  msg[n++] = static_cast<uint8_t>((destPort_ >> 8) & 0xFF);
  msg[n++] = static_cast<uint8_t>(destPort_ & 0xFF);
  out_->writeBytes(msg, static_cast<int32_t>(n));
  out_->flush();
  state_ = &Socks5Connector::readConnectReply;
  return true;
}

bool Socks5Connector::readConnectReply() {
  const uint8_t reply = socks5::readConnectReply(*in_, proxyEndpoint_.c_str());
  if (reply == 0x00) {
    in_->setCheckpoint();
    tunnelEstablished();
    return false;
  }
  if (reply == 0x02 && !offeredAuthentication_ && !retried_) {
    retryWithAuth();
    return false;
  }
  throw ProxyError(socks5::connectReplyReason(reply), proxyEndpoint_.c_str());
}

}  // namespace io
