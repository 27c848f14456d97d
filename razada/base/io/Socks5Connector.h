#pragma once

#include <cstdint>

#include "io/ProxyConnector.h"

namespace io {

// The proxy's replies (RFC 1928, RFC 1929). Each reads one whole message or
// throws rdr::BlockException; a malformed one throws ProxyError.
namespace socks5 {
// The method byte the proxy chose.
uint8_t readMethodChoice(rdr::InStream& in, const char* proxyName);
// True when the user name and password were accepted.
bool readAuthReply(rdr::InStream& in, const char* proxyName);
// The reply code; on success (0) the bound address and port are consumed.
uint8_t readConnectReply(rdr::InStream& in, const char* proxyName);
// The reason word for a refused connect request; never called with 0.
const char* connectReplyReason(uint8_t reply);
}  // namespace socks5

// A TCP tunnel through a SOCKS 5 proxy, with no authentication or with user
// name and password.
class Socks5Connector : public ProxyTcpConnector, private ProxyPasswdPrompt::Callback {
 public:
  Socks5Connector(const char* destHost, int destPort, const char* proxyEndpoint, Io* proxyIo,
                  ProxyPasswdPrompt* prompt);
  ~Socks5Connector() override;

 protected:
  void startNegotiation() override;
  bool processInput() override;
  void credentialsEntered(const char* userName, const char* password) override;

 private:
  using State = bool (Socks5Connector::*)();
  bool readMethodChoice();
  bool awaitCredentials();
  bool sendUserPass();
  bool readAuthReply();
  bool sendConnectRequest();
  bool readConnectReply();
  void retryWithAuth();

  State state_;
  bool offeredAuthentication_ = false;
  bool retried_ = false;
};

}  // namespace io
