#pragma once

#include <sys/types.h>

#include <string>

#include "ScratchDir.h"
#include "TestDaemon.h"

namespace httptest {

// nginx-light on loopback ports, started by the test in a scratch folder
// and stopped when this ends. Serves www/ (files made by the caller) on a
// plain port, the same over TLS when given a certificate, and
// on a third port that closes connections after two requests or one idle
// second. /chunked/ answers without a length (chunked), /slow/ trickles
// 1 KiB a second, /empty answers 204. The access log names each
// request's connection and its number on it.
class NginxServer {
 public:
  // The TLS port presents the chain and key files; without them it is left out.
  explicit NginxServer(const std::string& certChain = "", const std::string& key = "");
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }
  int tlsPort() const { return tlsPort_; }
  int closingPort() const { return closingPort_; }
  std::string www() const { return dir_ + "/www"; }
  // Writes a file under www/ (folders made as needed).
  void writeFile(const std::string& path, const std::string& bytes);
  // Lines of the access log: "<connection> <request number> <method> <uri> <status>".
  std::string accessLog() const;
  std::string errorLog() const;

 private:
  plattest::ScratchDir scratch_;
  std::string dir_;
  io::test::TestDaemon daemon_;
  int port_ = 0;
  int tlsPort_ = 0;
  int closingPort_ = 0;
  bool ready_ = false;
};

}  // namespace httptest
