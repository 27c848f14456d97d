#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestDaemon.h"
#include "plat/Json.h"

namespace hosted::test {

// The loopback cloud service double (tests/clouddouble; its README lists the
// addresses, files and control calls) in a process of its own, on free ports
// and in a scratch folder that stop() removes.
class CloudDouble {
 public:
  struct Options {
    // Addresses it listens on; the first names it in URIs. Empty: 127.0.0.1.
    std::vector<std::string> hosts;
    // "none", "optional" or "required": whether TLS asks for a client
    // certificate (one that chains to the test root).
    std::string clientCert = "none";
  };

  CloudDouble();
  explicit CloudDouble(Options options);
  ~CloudDouble();
  CloudDouble(const CloudDouble&) = delete;
  CloudDouble& operator=(const CloudDouble&) = delete;

  // Throws std::runtime_error (with the double's last error lines) when it
  // does not come up.
  void start();
  void stop();
  bool running() const { return daemon_.running(); }

  const std::string& dir() const {
    static const std::string none;
    return dir_ ? dir_->path() : none;
  }
  const std::string& host() const { return host_; }
  int httpsPort() const { return httpsPort_; }
  int httpPort() const { return httpPort_; }
  // "https://HOST:PORT" and "http://HOST:PORT".
  std::string httpsBase() const;
  std::string httpBase() const;
  // Base URI of a bootstrap server (region "r1" or "r2"; configuration n is
  // at the base, "/" and n), over HTTPS or plain HTTP.
  std::string bootstrapUri(const std::string& region = "r1") const;
  std::string plainBootstrapUri(const std::string& region = "r1") const;
  std::string regionUri(const std::string& region = "r1") const;
  std::string discoveryUri() const;
  // "auth", "directory", "graphql" or "presence".
  std::string accountUri(const std::string& service) const;
  // The connection broker and rendezvous services ("https://HOST:P/broker",
  // ".../rendezvous"; requests add "/1.6/..."), the STUN/TURN server's UDP
  // port and the data relay's TCP port, both on host(). The double picks the
  // two ports itself; start() reads them.
  std::string brokerUri() const;
  std::string rendezvousUri() const;
  int udpPort() const { return udpPort_; }
  int relayPort() const { return relayPort_; }
  // "CloudConfig.pkg": the test root as vendor certificate, a built-in
  // bootstrap configuration pointing here; the other one adds "client.certificate"
  // and "client.key".
  std::string packagePath() const { return dir() + "/CloudConfig.pkg"; }
  std::string clientPackagePath() const { return dir() + "/CloudConfig-client.pkg"; }
  // A PEM file of the test PKI: "root", "intermediate", "leaf", "leaf-chain",
  // "leaf-key", "client", "client-chain", "client-key"; after the control
  // call "pki" also those of "untrusted", "expired" and "other-host".
  std::string pkiFile(const std::string& name) const { return dir() + "/pki/" + name + ".pem"; }
  std::string controlPath() const { return dir() + "/control.sock"; }

  // One control call: a JSON object with "op" and its members; answers the
  // reply object. Throws std::runtime_error when the double refuses it.
  plat::SharedPtr<plat::JsonObject> control(const std::string& request);
  // The recorded requests (of one path when given), oldest first.
  plat::SharedPtr<plat::JsonArray> requests(const std::string& path = "");

 private:
  std::string lastErrors() const;

  Options options_;
  std::string host_;
  std::optional<plattest::ScratchDir> dir_;
  int httpsPort_ = 0;
  int httpPort_ = 0;
  int udpPort_ = 0;
  int relayPort_ = 0;
  io::test::TestDaemon daemon_;
};

}  // namespace hosted::test
