#include <gtest/gtest.h>
#include <mbedtls/ssl_ciphersuites.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PeerServer.h"
#include "TestPki.h"
#include "crypto/MbedTls.h"
#include "plat/ConfigParameter.h"
#include "rdr/FdInStream.h"
#include "rdr/FdOutStream.h"
#include "rdr/MemOutStream.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/MbedTlsEngine.h"
#include "ssl/MbedTlsPrivateKey.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslException.h"
#include "ssl/SslIo.h"
#include "ssl/SslVerifier.h"

using namespace ssl;
using ssltest::PeerServer;
using ssltest::pkiFile;

namespace {

// One blocking TLS client connection driven straight through the engine.
struct Client {
  int fd;
  std::unique_ptr<rdr::FdInStream> in;
  std::unique_ptr<rdr::FdOutStream> out;
  std::unique_ptr<MbedTlsTrustManager> tm;
  std::unique_ptr<SslEngine> engine;

  explicit Client(int port, std::vector<int32_t> suites = SslIo::normalSuites(),
                  const SslCredentials* creds = nullptr, const char* host = "localhost")
      : fd(ssltest::connectLoopback(port)) {
    in = std::make_unique<rdr::FdInStream>(fd);
    in->setTimeout(60000);
    out = std::make_unique<rdr::FdOutStream>(fd);
    tm = MbedTlsTrustManager::create(ssltest::testRoots());
    engine = MbedTlsEngine::create(tm.get(), suites, {2}, host, creds);
  }
  ~Client() {
    engine.reset();
    in.reset();
    out.reset();
    if (fd >= 0) close(fd);
  }

  // "" when the handshake and the public-HTTPS checks pass, else the error.
  std::string handshake(const char* endpoint = "localhost") {
    try {
      while (!engine->handshake(*in, *out)) {
      }
      SslPublicHttpsVerifier::instance().verify(engine->peerCertificates(), endpoint);
      return "";
    } catch (const plat::Exception& e) {
      return e.msg();
    }
  }

  void send(const std::string& text) {
    engine->write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                  *out);
    out->flush();
  }

  // Everything until the end, and how it ended.
  std::string readAll(std::string* end) {
    rdr::MemOutStream plain;
    try {
      for (;;) engine->read(*in, plain);
    } catch (const SslException& e) {
      *end = e.code() == 8 ? "close notify" : e.msg();
    } catch (const plat::Exception& e) {
      *end = e.msg();
    }
    return std::string(reinterpret_cast<const char*>(plain.data()), plain.length());
  }

  // Reads until `want` bytes have come.
  std::string readSome(size_t want) {
    rdr::MemOutStream plain;
    while (static_cast<size_t>(plain.length()) < want) {
      if (in->nUnread() == 0) in->check(true, 1);
      engine->read(*in, plain);
    }
    return std::string(reinterpret_cast<const char*>(plain.data()), plain.length());
  }
};

std::vector<std::string> sServer(const std::string& leaf, std::vector<std::string> extra) {
  std::vector<std::string> argv = {"openssl",  "s_server", "-accept",  "127.0.0.1:{port}",
                                   "-cert",    pkiFile(leaf + ".crt"), "-key",
                                   pkiFile(leaf + ".key"), "-cert_chain", pkiFile("intermediate.crt")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

class EnginePeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ssltest::pkiDir(); }
};

TEST_F(EnginePeers, OpensslGoodChainAndCloseNotify) {
  PeerServer server(sServer("good", {"-www"}));
  ASSERT_TRUE(server.ready()) << server.output();
  Client c(server.port());
  ASSERT_EQ(c.handshake(), "");
  EXPECT_EQ(c.engine->peerCertificates().size(), 3u);
  EXPECT_STREQ(c.engine->peerCertificates().back()->subjectText(), "O=Qtm Test,CN=Qtm Test Root");
  EXPECT_FALSE(c.engine->clientCertificateUsed());
  c.send("GET / HTTP/1.0\r\n\r\n");
  std::string end;
  std::string page = c.readAll(&end);
  EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0), 0u) << page.substr(0, 80);
  EXPECT_EQ(end, "close notify");
  try {
    c.send("x");
    FAIL() << "write after the peer's close";
  } catch (const SslException& e) {
    EXPECT_EQ(e.code(), 8u);
  }
}

TEST_F(EnginePeers, OpensslRejectedCertificates) {
  struct Case {
    const char* leaf;
    const char* expected;
  } cases[] = {
      {"wronghost", "SSL Error: SSL certificate does not match intended host"},
      {"expired", "X.509 Error: Certificate expired"},
      {"sha1", "X.509 Error: Signature does not meet minimum strength requirements"},
      {"rsa1024", "X.509 Error: Signature does not meet minimum strength requirements"},
      {"clientauth", "X.509 Error: Certificate usage not correct"},
      {"noeku", "X.509 Error: Certificate usage not correct: missing serverAuth ext usage"},
      {"unknown", "X.509 Error: Unknown issuer or bad signature"},
      {"selfsigned", "X.509 Error: Self-signed certificate not trusted"},
  };
  for (const Case& k : cases) {
    PeerServer server(sServer(k.leaf, {"-www", "-cipher", "ALL:@SECLEVEL=0"}));
    ASSERT_TRUE(server.ready()) << server.output();
    Client c(server.port());
    EXPECT_EQ(c.handshake(), k.expected) << k.leaf;
  }
}

TEST_F(EnginePeers, OpensslTls11OnlyFails) {
  PeerServer server(sServer("good", {"-www", "-tls1_1", "-cipher", "ALL:@SECLEVEL=0"}));
  ASSERT_TRUE(server.ready()) << server.output();
  Client c(server.port());
  std::string error = c.handshake();
  EXPECT_EQ(error.rfind("ssl_handshake: ", 0), 0u) << error;
}

TEST_F(EnginePeers, OpensslClientCertificate) {
  SslCredentials creds{
      MbedTlsCertificate::fromPem(ssltest::readText(pkiFile("client.crt")).c_str()),
      MbedTlsPrivateKey::load(ssltest::readText(pkiFile("client.key")).c_str(), nullptr)};
  {
    PeerServer server(sServer("good", {"-www", "-Verify", "1", "-CAfile", pkiFile("root.crt")}));
    ASSERT_TRUE(server.ready()) << server.output();
    {
      Client with(server.port(), SslIo::normalSuites(), &creds);
      EXPECT_EQ(with.handshake(), "");
      EXPECT_TRUE(with.engine->clientCertificateUsed());
      with.send("GET / HTTP/1.0\r\n\r\n");
      std::string end;
      EXPECT_NE(with.readAll(&end).find("CN=client"), std::string::npos);
    }

    Client without(server.port());
    std::string error = without.handshake();
    if (error.empty()) {
      // TLS 1.2 servers may only say so after the client's Finished.
      without.send("GET / HTTP/1.0\r\n\r\n");
      without.readAll(&error);
    }
    EXPECT_NE(error, "close notify");
    EXPECT_FALSE(error.empty());
  }
  PeerServer optional(sServer("good", {"-www", "-verify", "1", "-CAfile", pkiFile("root.crt")}));
  ASSERT_TRUE(optional.ready()) << optional.output();
  Client none(optional.port());
  EXPECT_EQ(none.handshake(), "");
  EXPECT_FALSE(none.engine->clientCertificateUsed());
}

// Each suite of each profile, forced by offering it alone, against a server
// that has an RSA and an ECDSA certificate and allows everything.
TEST_F(EnginePeers, OpensslEverySuiteOfTheProfiles) {
  PeerServer server(sServer("good", {"-www", "-cipher", "ALL:@SECLEVEL=0", "-dcert",
                                     pkiFile("good-ec.crt"), "-dkey", pkiFile("good-ec.key"),
                                     "-dcert_chain", pkiFile("intermediate.crt")}));
  ASSERT_TRUE(server.ready()) << server.output();
  int tried = 0;
  for (const std::vector<int32_t>* profile : {&SslIo::normalSuites(), &SslIo::highSuites()}) {
    for (int32_t id : *profile) {
      const mbedtls_ssl_ciphersuite_t* info = mbedtls_ssl_ciphersuite_from_id(id);
      if (!info) continue;  // not built into the library: never offered
      // OpenSSL has no static-ECDH suites, and this one no 3DES.
      bool staticEcdh = info->key_exchange == MBEDTLS_KEY_EXCHANGE_ECDH_RSA ||
                        info->key_exchange == MBEDTLS_KEY_EXCHANGE_ECDH_ECDSA ||
                        info->cipher == MBEDTLS_CIPHER_DES_EDE3_CBC;
      Client c(server.port(), {id});
      std::string error = c.handshake();
      if (staticEcdh) {
        EXPECT_FALSE(error.empty()) << info->name;
        continue;
      }
      EXPECT_EQ(error, "") << info->name;
      if (!error.empty()) continue;
      EXPECT_STREQ(static_cast<MbedTlsEngine&>(*c.engine).cipherSuite(), info->name);
      c.send("GET / HTTP/1.0\r\n\r\n");
      std::string end;
      EXPECT_EQ(c.readAll(&end).rfind("HTTP/1.0 200 ok", 0), 0u) << info->name;
      tried++;
    }
  }
  EXPECT_GE(tried, 20);
}

TEST_F(EnginePeers, GnutlsHttpServer) {
  PeerServer server({"gnutls-serv", "--port={port}", "--http",
                     "--x509certfile=" + pkiFile("good-ec-chain.pem"),
                     "--x509keyfile=" + pkiFile("good-ec.key")});
  ASSERT_TRUE(server.ready()) << server.output();
  for (const std::vector<int32_t>* profile : {&SslIo::normalSuites(), &SslIo::highSuites()}) {
    Client c(server.port(), *profile);
    ASSERT_EQ(c.handshake(), "");
    c.send("GET / HTTP/1.0\r\n\r\n");
    std::string end;
    std::string page = c.readAll(&end);
    EXPECT_EQ(page.rfind("HTTP/1.0 200", 0), 0u) << page << end;
  }
}

TEST_F(EnginePeers, TruncatedTransport) {
  PeerServer server(sServer("good", {"-rev"}));
  ASSERT_TRUE(server.ready()) << server.output();
  Client c(server.port());
  ASSERT_EQ(c.handshake(), "");
  // The transport ends without a close notify.
  server.kill();
  std::string end;
  EXPECT_EQ(c.readAll(&end), "");
  EXPECT_EQ(end, "SSL connection truncated");
}

TEST_F(EnginePeers, HandshakeThroughAOneByteRelay) {
  PeerServer server(sServer("good", {"-www"}));
  ASSERT_TRUE(server.ready()) << server.output();
  ssltest::ByteRelay relay(server.port());
  Client c(relay.port());
  ASSERT_EQ(c.handshake(), "");
  c.send("GET / HTTP/1.0\r\n\r\n");
  std::string end;
  EXPECT_EQ(c.readAll(&end).rfind("HTTP/1.0 200 ok", 0), 0u);
  EXPECT_EQ(end, "close notify");
}

TEST_F(EnginePeers, DebugLogNeverShowsTheMasterSecret) {
  std::string keylog = pkiFile("keylog.txt");
  PeerServer server(sServer("good", {"-www", "-keylogfile", keylog}));
  ASSERT_TRUE(server.ready()) << server.output();
  MbedTlsEngine::tlsLogging().setInt(4, 100);
  std::string all;
  {
    plat::test::LogCapture capture("SslEngine");
    Client c(server.port());
    ASSERT_EQ(c.handshake(), "");
    for (const std::string& t : capture.textsFrom("SslEngine")) all += t + "\n";
  }
  MbedTlsEngine::tlsLogging().unset(100);
  EXPECT_NE(all.find("DEBUG<"), std::string::npos);
  std::string secrets = ssltest::readText(keylog);
  size_t at = secrets.rfind("CLIENT_RANDOM ");
  ASSERT_NE(at, std::string::npos) << secrets;
  std::string master = secrets.substr(at + 14 + 65, 96);
  // The log writes bytes as "xx xx ...": look for the first 8 of them.
  std::string spaced;
  for (int i = 0; i < 8; i++) spaced += master.substr(i * 2, 2) + " ";
  for (char& ch : spaced) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  size_t leak = all.find(spaced.substr(0, 23));
  EXPECT_EQ(leak, std::string::npos) << all.substr(leak < 600 ? 0 : leak - 600, 700);
  EXPECT_NE(all.find("dumping 'master secret'"), std::string::npos);
}

}  // namespace
