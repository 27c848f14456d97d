// Whole RA4 and RA2 key exchanges (both ends in one thread) against the bare
// OpenSSL operations they are made of, on the same RSA-2048 keys.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "RsaPair.h"
#include "crypto/RsaPrivateKey.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "qvauth/SAuthProto.h"
#include "rdr/Exceptions.h"
#include "rdr/MemIoStream.h"
#include "rfb/CConnection.h"
#include "rfb/CipherSuites.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"
#include "rfb/SConnection.h"
#include "rfb/SProtoV5.h"
#include "rfb/SecVerifier.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/CipherRA4.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SCipherRA4.h"
#include "rfbsec/SecTypeRA2.h"

namespace {

qtmbench::RsaPair& rsa(int which) { return qtmbench::rsaPair(which); }

// The keys are made before any timing starts.
void makeKeys() {
  rsa(0);
  rsa(1);
}

// Messages straight onto a pipe.
class Writer : public rfb::MsgWriter {
 public:
  explicit Writer(rfb::Connection* conn) : rfb::MsgWriter(conn, nullptr) {}
  rdr::OutStream& startMsg(int type) override {
    rdr::OutStream& out = *conn_->outStream();
    out.writeU16(static_cast<uint16_t>(type));
    return out;
  }
  void endMsg(bool flush) override {
    if (flush) conn_->outStream()->flush();
  }
};

// One RA4 exchange of the suite with X25519, both ends.
void BM_Ra4Exchange(benchmark::State& state) {
  makeKeys();
  for (auto _ : state) {
    rdr::MemIoStream toClient, toServer;
    rfb::Connection serverConn(nullptr), clientConn(nullptr);
    serverConn.setOutStream(&toClient);
    clientConn.setOutStream(&toServer);
    Writer serverOut(&serverConn), clientOut(&clientConn);
    rfbsec::CipherRA4 server(rfb::cipherSuite::kRA4_128, rfbsec::CipherRA4::kServer, &rsa(0).ours);
    rfbsec::CipherRA4 client(rfb::cipherSuite::kRA4_128, rfbsec::CipherRA4::kClient, &rsa(1).ours);
    server.start(serverOut);
    for (int i = 0; i < 4 && !(server.complete() && client.complete()); i++) {
      if (toClient.hasData()) {
        toClient.readU16();
        client.processMsg(toClient, clientOut);
        toClient.setCheckpoint();
      }
      if (toServer.hasData()) {
        toServer.readU16();
        server.processMsg(toServer, serverOut);
        toServer.setCheckpoint();
      }
    }
    if (!server.complete() || !client.complete()) state.SkipWithError("exchange did not finish");
  }
}

// RSA-OAEP with SHA-256 as the exchanges use it, each call on a fresh context.
std::vector<uint8_t> osslEncrypt(EVP_PKEY* key, const uint8_t* data, size_t len) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
  EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256());
  std::vector<uint8_t> out(256);
  size_t outLen = out.size();
  EVP_PKEY_encrypt(ctx, out.data(), &outLen, data, len);
  EVP_PKEY_CTX_free(ctx);
  return out;
}

bool osslDecrypt(EVP_PKEY* key, const std::vector<uint8_t>& block, uint8_t* out) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_decrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
  EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256());
  size_t outLen = 256;
  bool ok = EVP_PKEY_decrypt(ctx, out, &outLen, block.data(), block.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

// A nonce each way under the other's key.
bool osslNonces(benchmark::State& state) {
  uint8_t nonce[32] = {7}, got[256];
  for (int end = 0; end < 2; end++) {
    std::vector<uint8_t> block = osslEncrypt(rsa(1 - end).ossl, nonce, sizeof nonce);
    if (!osslDecrypt(rsa(1 - end).ossl, block, got)) {
      state.SkipWithError("decrypt failed");
      return false;
    }
  }
  return true;
}

// What an RA4 exchange computes: two X25519 key pairs and both agreements,
// and two OAEP nonces.
void BM_OpenSslRa4Operations(benchmark::State& state) {
  makeKeys();
  for (auto _ : state) {
    EVP_PKEY* a = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY* b = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    for (EVP_PKEY* own : {a, b}) {
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
      EVP_PKEY_derive_init(ctx);
      EVP_PKEY_derive_set_peer(ctx, own == a ? b : a);
      uint8_t z[32];
      size_t len = sizeof z;
      EVP_PKEY_derive(ctx, z, &len);
      benchmark::DoNotOptimize(z);
      EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
    if (!osslNonces(state)) break;
  }
}

// A server connection and the landed viewer over a socket pair, for one
// handshake: the server lets every viewer in (no authentication flows).
class Granted : public rfb::SSession {
 public:
  bool hasAccess() const override { return true; }
};

class NoFlows : public qvauth::SAuthProto, public qvauth::SAuthProtoFactory {
 public:
  explicit NoFlows(qvauth::SAuthProtoCallback* cb = nullptr) : cb_(cb) {}
  void start() override { cb_->authenticated(std::make_unique<Granted>()); }
  bool processMsg(int) override { throw plat::ProtocolError("no authentication messages"); }
  std::unique_ptr<qvauth::SAuthProto> create(qvauth::SAuthProtoCallback& cb) override {
    return std::make_unique<NoFlows>(&cb);
  }

 private:
  qvauth::SAuthProtoCallback* cb_;
};

class Accepting : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override { cb->verified(); }
};

struct ServerSide : rfb::SConnCallback {
  rfbsec::SCipherFactoryMgr mgr;
  rfbsec::SCipherRA4Factory ra4{&mgr, &rsa(0).ours};
  NoFlows auth;
  ServerSide() { mgr.configured = {rfb::cipherSuite::kRA4_128}; }
  rfb::SCipherFactoryMgr* getCipherFactory(rfb::SConnection*) override { return &mgr; }
  qvauth::SAuthProtoFactory* getAuthProtoFactory(rfb::SConnection*) override { return &auth; }
};

struct ViewerSide : rfb::CConnCallback {
  Accepting verifier;
  rfbsec::CCipherFactoryMgr mgr;
  rfbsec::CCipherRA4Factory ra4{&mgr, &verifier, &rsa(1).ours};
  rfb::CCipherFactory* getCipherFactory(rfb::CConnection*) override { return &mgr; }
  void getCipherSuites(rfb::CConnection*, qvutil::SecNums& suites, bool& order) override {
    suites = {rfb::cipherSuite::kRA4_128};
    order = false;
  }
};

void registerServerVersions() {
  static rfb::SProtoV5Factory v5;
  rfb::SConnection::registerProtoFactory(5, &v5);
}

// The benchmark pumps both ends itself; the handler only makes the streams
// non-blocking.
class Idle : public io::IoHandler {
 public:
  void ioReadable(io::Io*) override {}
  void ioShutdown(io::Io*) override {}
};

// Runs processMsg while it makes progress; an error ends the connection.
template <typename Conn>
void pump(Conn& conn) {
  try {
    while (conn.processMsg()) {
    }
  } catch (const plat::Exception& e) {
    conn.closeWithError(e);
  }
}

// The server's part of complete version-5 handshakes over RA4_128 (RSA-2048,
// X25519) with the landed viewer, up to the viewer being let in: the
// viewer's own processing is not timed. The root co-process serves every
// viewer this way on one thread.
void BM_Ra4ServerHandshake(benchmark::State& state) {
  makeKeys();
  registerServerVersions();
  // The connections' keep-alive timers.
  plat::TimerManager timers(true);
  io::FdSelectManager fds(true);
  Idle idle;
  ServerSide serverSide;
  ViewerSide viewerSide;
  for (auto _ : state) {
    state.PauseTiming();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
      state.SkipWithError("socketpair");
      break;
    }
    auto serverIo = std::make_unique<io::FdIo>(pair[0], true);
    auto viewerIo = std::make_unique<io::FdIo>(pair[1], true);
    auto server = std::make_unique<rfb::SConnection>(&serverSide);
    auto viewer = std::make_unique<rfb::CConnection>(&viewerSide);
    server->accept(serverIo.get());
    viewer->accept(viewerIo.get());
    serverIo->setHandler(&idle, true);
    viewerIo->setHandler(&idle, true);
    viewer->setVersion(rfb::Version(5, 0));
    viewer->startProtocol();
    state.ResumeTiming();
    server->start();
    for (int round = 0; round < 20 && server->state() < rfb::SConnection::kClientInit; round++) {
      state.PauseTiming();
      pump(*viewer);
      state.ResumeTiming();
      pump(*server);
    }
    bool in = server->state() == rfb::SConnection::kClientInit;
    state.PauseTiming();
    serverIo->setHandler(nullptr, false);
    viewerIo->setHandler(nullptr, false);
    viewer.reset();
    server.reset();
    viewerIo.reset();
    serverIo.reset();
    state.ResumeTiming();
    if (!in) {
      state.SkipWithError("handshake did not finish");
      break;
    }
  }
}

// What the server computes in an RA4 handshake: its X25519 key pair and
// agreement, the viewer's nonce decrypted with its RSA key, and its own
// nonce encrypted to the viewer's key.
void BM_OpenSslRa4ServerOperations(benchmark::State& state) {
  makeKeys();
  uint8_t nonce[32] = {7}, got[256];
  std::vector<uint8_t> fromViewer = osslEncrypt(rsa(0).ossl, nonce, sizeof nonce);
  EVP_PKEY* viewerEc = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  for (auto _ : state) {
    EVP_PKEY* own = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, viewerEc);
    uint8_t z[32];
    size_t len = sizeof z;
    EVP_PKEY_derive(ctx, z, &len);
    benchmark::DoNotOptimize(z);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(own);
    if (!osslDecrypt(rsa(0).ossl, fromViewer, got)) {
      state.SkipWithError("decrypt failed");
      break;
    }
    benchmark::DoNotOptimize(osslEncrypt(rsa(1).ossl, nonce, sizeof nonce));
  }
  EVP_PKEY_free(viewerEc);
}

// One RA2 exchange with 128-bit session keys, both ends.
void BM_Ra2Exchange(benchmark::State& state) {
  makeKeys();
  for (auto _ : state) {
    rdr::MemIoStream toClient, toServer;
    rfbsec::SecTypeRA2 client(13, rfbsec::SecTypeRA2::kClient, &toClient, &toServer, &rsa(1).ours);
    rfbsec::SecTypeRA2 server(13, rfbsec::SecTypeRA2::kServer, &toServer, &toClient, &rsa(0).ours);
    for (int i = 0; i < 8 && !(client.complete() && server.complete()); i++) {
      for (rfbsec::SecTypeRA2* end : {&server, &client}) {
        try {
          if (!end->complete()) end->step();
        } catch (const rdr::BlockException&) {
        }
      }
    }
    if (!server.complete() || !client.complete()) state.SkipWithError("exchange did not finish");
  }
}

// What an RA2 exchange computes: two OAEP nonces.
void BM_OpenSslRa2Operations(benchmark::State& state) {
  makeKeys();
  for (auto _ : state)
    if (!osslNonces(state)) break;
}

}  // namespace

BENCHMARK(BM_Ra4Exchange);
BENCHMARK(BM_OpenSslRa4Operations);
BENCHMARK(BM_Ra4ServerHandshake);
BENCHMARK(BM_OpenSslRa4ServerOperations);
BENCHMARK(BM_Ra2Exchange);
BENCHMARK(BM_OpenSslRa2Operations);
// Aim: within 1.2x of the bare operations' CPU time, a ratio of 0.83 or more.
QTM_BENCH_RATIO("BM_Ra4Exchange", "BM_OpenSslRa4Operations");
QTM_BENCH_RATIO("BM_Ra2Exchange", "BM_OpenSslRa2Operations");
// Aim: within 1.3x of the bare operations, a ratio of 0.77 or more.
QTM_BENCH_RATIO("BM_Ra4ServerHandshake", "BM_OpenSslRa4ServerOperations");
