// A whole handshake up to the viewer's ServerInit, served through the
// server's relay and the forked root co-process, against the same handshake
// served directly by an rfb::SConnection with the same factories: version
// 5.0 with RA4_128 (RSA-2048 and X25519, method 1), and version 3.8 with
// RA2r_128 (RSA-2048), the RA2 type the co-process offers (it offers only
// types that protect the session after the handshake, so never plain RA2).
// The time is the server side's CPU time: this thread's less the viewer's
// own processing, plus the co-process's. Both check the password with one
// table verifier instead of PAM, which would only add the same cost to
// both. The server's one RSA-2048 private-key operation per handshake, bare
// in OpenSSL, runs beside them as what a handshake cannot go below.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "RsaPair.h"
#include "SecRelay.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/CAuth.h"
#include "qvauth/CAuthUserPasswd.h"
#include "qvauth/SAuthProtoImpl.h"
#include "qvauth/SAuthUserPasswd.h"
#include "qvauth/SSessionWithPerms.h"
#include "rfb/CConnection.h"
#include "rfb/CipherSuites.h"
#include "rfb/PixelFormat.h"
#include "rfb/SConnection.h"
#include "rfb/SProtoV3.h"
#include "rfb/SProtoV5.h"
#include "rfb/SecVerifier.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/CSecTypeFactoryMgr.h"
#include "rfbsec/CSecTypeRA2.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SCipherRA4.h"
#include "rfbsec/SSecTypeFactoryMgr.h"
#include "rfbsec/SSecTypeRA2.h"
#include "svr/RootCoprocess.h"
#include "svr/RootCoprocessSec.h"

namespace {

constexpr const char* kVerifier = "BenchAuth";
constexpr uint32_t kRa2r = 13;

// What a handshake negotiates.
enum class Kind { kRa4, kRa2r };

int64_t cpuNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// alice's password is "secret".
class TableVerifier : public qvauth::UserPasswdVerifier {
 public:
  const char* name() const override { return kVerifier; }
  bool needsUserName(const qvauth::SConn&) override { return true; }
  bool needsPassword(const qvauth::SConn&) override { return true; }
  std::unique_ptr<qvauth::SSession> verify(const qvauth::SConn&, const char* user,
                                           const char* password) override {
    if (std::strcmp(user, "alice") != 0 || std::strcmp(password, "secret") != 0) return nullptr;
    return std::make_unique<qvauth::SSessionWithPerms>(user, kVerifier, qvauth::Permissions("d"));
  }
};

// The viewer's side: the server's key is taken, alice answers the prompt.
class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override { cb->verified(); }
};

class AlicePrompt : public qvauth::UserPasswdPrompt {
 public:
  void ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) override {
    cb->userPasswd("alice", "secret");
  }
};

// The viewer's own key, for RA2.
class ViewerKey : public crypto::RsaPrivateKeyStore {
 public:
  ViewerKey() : RsaPrivateKeyStore(nullptr, false, false) {}
  bool loadKey(crypto::RsaPrivateKey& key) override {
    key.assign(qtmbench::rsaPair(1).ours);
    return true;
  }
  void storeKey(const crypto::RsaPrivateKey&) override {}
};

// The landed viewer at version 5 with RA4_128 and method 1, or at 3.8 with
// RA2r; the CPU time of its own processing is counted apart.
class Viewer : private io::IoHandler, private rfb::CConnCallback {
 public:
  Viewer(int fd, Kind kind) : io_(std::make_unique<io::FdIo>(fd, true)) {
    secTypes_.registerFactory(kRa2r, &ra2_);
    conn_ = std::make_unique<rfb::CConnection>(static_cast<rfb::CConnCallback*>(this));
    conn_->accept(io_.get());
    conn_->setVersion(kind == Kind::kRa4 ? rfb::Version(5, 0) : rfb::Version(3, 8));
    conn_->startProtocol();
    io_->setHandler(this, true);
  }
  ~Viewer() override {
    io_->setHandler(nullptr, false);
    conn_.reset();
  }
  bool normal() const { return conn_->state() == rfb::CConnection::kNormal; }
  bool closed() const { return conn_->state() == rfb::CConnection::kClosed; }
  const char* reason() const { return conn_->closeReason().msg(); }
  int64_t cpu = 0;

 private:
  void ioReadable(io::Io*) override {
    const int64_t start = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    try {
      while (conn_->processMsg()) {
      }
    } catch (const plat::Exception& e) {
      conn_->closeWithError(e);
    }
    cpu += cpuNs(CLOCK_THREAD_CPUTIME_ID) - start;
  }
  void ioShutdown(io::Io*) override {}
  rfb::CSecTypeFactory* getSecTypeFactory(rfb::CConnection*) override { return &secTypes_; }
  void getSecTypes(rfb::CConnection*, qvutil::SecNums& types, bool& order) override {
    types = {kRa2r};
    order = false;
  }
  rfb::CCipherFactory* getCipherFactory(rfb::CConnection*) override { return &ciphers_; }
  qvauth::CAuthFactoryMgr* getAuthFactory(rfb::CConnection*) override { return &auth_; }
  void getCipherSuites(rfb::CConnection*, qvutil::SecNums& suites, bool& order) override {
    suites = {rfb::cipherSuite::kRA4_128};
    order = false;
  }
  void getAuthMethods(rfb::CConnection*, qvutil::SecNums& methods) override {
    methods = {qvauth::authMethodUserPasswd};
  }

  std::unique_ptr<io::FdIo> io_;
  AcceptingVerifier hostKey_;
  AlicePrompt prompt_;
  rfbsec::CCipherFactoryMgr ciphers_;
  rfbsec::CCipherRA4Factory ra4_{&ciphers_, &hostKey_, &qtmbench::rsaPair(1).ours};
  ViewerKey ownKey_;
  rfbsec::CSecTypeFactoryMgr secTypes_;
  rfbsec::CSecTypeRA2Factory ra2_{&hostKey_, &ownKey_, &prompt_};
  qvauth::CAuthFactoryMgr auth_;
  qvauth::CAuthUserPasswdFactory userPasswd_{&auth_, &prompt_};
  std::unique_ptr<rfb::CConnection> conn_;
};

// The server's key in a file of its own, for the co-process.
class KeyFile {
 public:
  KeyFile() {
    char tmpl[] = "/tmp/qtm-handshake-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir_ = tmpl;
    path_ = dir_ + "/server.privatekey";
    crypto::RsaPrivateKeyStoreFile store(path_.c_str(), nullptr, false, true);
    store.storeKey(qtmbench::rsaPair(0).ours);
  }
  ~KeyFile() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string dir_, path_;
};

// The root co-process forked on a socket pair with the table verifier
// beside the system one (and in place of it for RA2, whose factory checks
// passwords with the verifier it was made with), and the server's end of
// the channel.
class Coprocess {
 public:
  explicit Coprocess(const char* keyFile) : root(nullptr, "root", true) {
    svr::rsaPrivateKeyFileParam().setParam(keyFile, 10);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int status = 0;
      try {
        svr::RootCoprocessChannel served(fds[1], getuid());
        TableVerifier table;
        svr::RootCoprocessSec& sec = served.security();
        sec.verifiers().registerVerifier(&table, true);
        {
          rfbsec::SSecTypeRA2Factory ra2(&sec.secTypes(), table, &sec.key());
          served.serve();
        }
        sec.verifiers().registerVerifier(&table, false);
      } catch (const plat::Exception& e) {
        std::fprintf(stderr, "co-process: %s\n", e.msg());
        status = 1;
      }
      _exit(status);
    }
    close(fds[1]);
    if (clock_getcpuclockid(pid_, &clock_) != 0) std::abort();
    root.ioAccept(new io::FdIo(fds[0], true));
  }
  ~Coprocess() {
    root.reset(false);
    waitpid(pid_, nullptr, 0);
    svr::rsaPrivateKeyFileParam().unset(10);
  }
  int64_t cpu() const { return cpuNs(clock_); }

  io::MsgIpc root;

 private:
  pid_t pid_ = -1;
  clockid_t clock_{};
};

// What the co-process serves a connection with, built the same way.
struct ServerSecurity {
  TableVerifier table;
  qvauth::UserPasswdVerifierMgr verifiers;
  rfbsec::SCipherFactoryMgr ciphers;
  rfbsec::SCipherRA4Factory ra4{&ciphers, &qtmbench::rsaPair(0).ours};
  rfbsec::SSecTypeFactoryMgr secTypes;
  rfbsec::SSecTypeRA2Factory ra2{&secTypes, table, &qtmbench::rsaPair(0).ours};
  qvauth::SAuthFactoryMgr methods;
  qvauth::SAuthUserPasswdFactory userPasswd{&methods, verifiers};
  qvauth::SAuthProtoFactoryImpl authProto{methods};

  ServerSecurity() {
    verifiers.registerVerifier(&table, true);
    ciphers.allow256 = true;
    ciphers.rejectUnprotected = true;
    ciphers.configured = {rfb::cipherSuite::kRA4_128};
    // The co-process's options.
    secTypes.allow256 = true;
    secTypes.protectedOnly = true;
    secTypes.offered = {kRa2r};
    secTypes.verifierNames = {plat::String(kVerifier)};
    qvauth::SAuthFlows::Flow flow(1);
    flow[0].method = qvauth::authMethodUserPasswd;
    flow[0].name = plat::String(kVerifier);
    methods.flows.append(std::move(flow));
  }
  ~ServerSecurity() { verifiers.registerVerifier(&table, false); }
};

// The server connection serving the handshake itself, then ServerInit as
// the relay does after the hand-over.
class DirectServer : private io::IoHandler, private rfb::SConnCallback {
 public:
  DirectServer(io::Io* io, ServerSecurity& security) : io_(io), security_(security) {
    static rfb::SProtoV3Factory v3;
    static rfb::SProtoV5Factory v5;
    rfb::SConnection::registerProtoFactory(3, &v3);
    rfb::SConnection::registerProtoFactory(5, &v5);
    conn_ = std::make_unique<rfb::SConnection>(static_cast<rfb::SConnCallback*>(this));
    conn_->accept(io_);
    conn_->setFramebuffer(rfb::Rect(0, 0, 64, 48));
    conn_->setServerPixelFormat(rfb::PixelFormat::rgb888());
    conn_->setDesktopNameField("direct");
    conn_->setKeepAliveInterval(0);
    conn_->start();
    io_->setHandler(this, true);
  }
  ~DirectServer() override {
    conn_.reset();
    io_->setHandler(nullptr, false);
    io_->shutdown(false, false);
  }

 private:
  void ioReadable(io::Io*) override {
    try {
      while (conn_->processMsg()) {
      }
    } catch (const plat::Exception& e) {
      conn_->closeWithError(e);
    }
  }
  void ioShutdown(io::Io*) override {}
  rfb::SSecTypeFactory* getSecTypeFactory(rfb::SConnection*) override {
    return &security_.secTypes;
  }
  rfb::SCipherFactoryMgr* getCipherFactory(rfb::SConnection*) override {
    return &security_.ciphers;
  }
  qvauth::SAuthProtoFactory* getAuthProtoFactory(rfb::SConnection*) override {
    return &security_.authProto;
  }
  bool rekeyAfterAuth(rfb::SConnection*) override { return true; }

  io::Io* io_;
  ServerSecurity& security_;
  std::unique_ptr<rfb::SConnection> conn_;
};

qtmserverdouble::SecOffer relayOffer(Kind kind) {
  qtmserverdouble::SecOffer offer;
  offer.verifierNames = {kVerifier};
  if (kind == Kind::kRa4)
    offer.suites = {rfb::cipherSuite::kRA4_128};
  else
    offer.secTypes = {kRa2r};
  offer.flows = {{{qvauth::authMethodUserPasswd, kVerifier}}};
  return offer;
}

// One handshake: the viewer is made untimed, the server side is made,
// serves and goes; this thread's CPU time for it, less the viewer's.
template <typename MakeServer>
int64_t handshake(benchmark::State& state, Kind kind, io::FdSelectManager& loop, MakeServer make,
                  qtmserverdouble::ChannelPump* pump = nullptr) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  Viewer viewer(fds[1], kind);
  const int64_t start = cpuNs(CLOCK_THREAD_CPUTIME_ID);
  {
    auto server = make(new io::FdIo(fds[0], true));
    for (int i = 0; i < 2000 && !viewer.normal() && !viewer.closed(); i++) {
      if (pump) pump->drain();
      loop.runOnce(50);
    }
  }
  const int64_t spent = cpuNs(CLOCK_THREAD_CPUTIME_ID) - start - viewer.cpu;
  if (!viewer.normal()) {
    std::fprintf(stderr, "handshake: %s\n", viewer.reason());
    state.SkipWithError("the viewer did not reach ServerInit");
    return -1;
  }
  return spent;
}

void prepare() {
  qtmbench::rsaPair(0);
  qtmbench::rsaPair(1);
}

void BM_DirectHandshake(benchmark::State& state, Kind kind) {
  prepare();
  plat::TimerManager timers(true);
  io::FdSelectManager loop(true);
  ServerSecurity security;
  auto make = [&](io::Io* io) { return std::make_unique<DirectServer>(io, security); };
  for (auto _ : state) {
    const int64_t ns = handshake(state, kind, loop, make);
    if (ns < 0) break;
    state.SetIterationTime(static_cast<double>(ns) * 1e-9);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_DirectHandshake, Ra4, Kind::kRa4)->UseManualTime();
BENCHMARK_CAPTURE(BM_DirectHandshake, Ra2r, Kind::kRa2r)->UseManualTime();

void BM_RelayedHandshake(benchmark::State& state, Kind kind) {
  prepare();
  KeyFile keyFile;
  // Forked before this thread's loop exists.
  Coprocess coprocess(keyFile.path());
  plat::TimerManager timers(true);
  io::FdSelectManager loop(true);
  // The relays wait for no answer: the co-process's messages come on the loop.
  qtmserverdouble::ChannelPump pump(coprocess.root);
  int n = 0;
  auto make = [&](io::Io* io) {
    return std::make_unique<qtmserverdouble::RelayedViewer>(
        io, coprocess.root, "v" + std::to_string(n++), relayOffer(kind),
        [](const std::vector<std::string>&) {});
  };
  // The co-process's part runs from the end of the last handshake to the
  // end of this one, so that what it does after an outcome (freeing that
  // connection) counts too. The first, untimed, loads the key.
  if (handshake(state, kind, loop, make, &pump) < 0) return;
  int64_t lastCoprocess = coprocess.cpu();
  for (auto _ : state) {
    const int64_t ns = handshake(state, kind, loop, make, &pump);
    if (ns < 0) break;
    const int64_t now = coprocess.cpu();
    state.SetIterationTime(static_cast<double>(ns + now - lastCoprocess) * 1e-9);
    lastCoprocess = now;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_RelayedHandshake, Ra4, Kind::kRa4)->UseManualTime();
BENCHMARK_CAPTURE(BM_RelayedHandshake, Ra2r, Kind::kRa2r)->UseManualTime();

// The server's private-key operation in a handshake: the viewer's nonce,
// RSA-OAEP with SHA-256 under RSA-2048, decrypted by OpenSSL on a fresh
// context as the exchanges do.
void BM_RsaPrivateDecrypt(benchmark::State& state) {
  prepare();
  EVP_PKEY* key = qtmbench::rsaPair(0).ossl;
  auto context = [key](bool decrypt) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (decrypt ? EVP_PKEY_decrypt_init(ctx) != 1 : EVP_PKEY_encrypt_init(ctx) != 1) std::abort();
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256());
    return ctx;
  };
  const uint8_t nonce[16] = {7};
  std::vector<uint8_t> block(256);
  size_t blockLen = block.size();
  EVP_PKEY_CTX* enc = context(false);
  if (EVP_PKEY_encrypt(enc, block.data(), &blockLen, nonce, sizeof nonce) != 1) std::abort();
  EVP_PKEY_CTX_free(enc);
  uint8_t out[256];
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = context(true);
    size_t outLen = sizeof out;
    if (EVP_PKEY_decrypt(ctx, out, &outLen, block.data(), blockLen) != 1 || outLen != sizeof nonce)
      state.SkipWithError("decrypt failed");
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RsaPrivateDecrypt);

// Aim: the relay adds under 10% to the server side's CPU time.
QTM_BENCH_RATIO("BM_RelayedHandshake/Ra4/manual_time", "BM_DirectHandshake/Ra4/manual_time");
QTM_BENCH_RATIO("BM_RelayedHandshake/Ra2r/manual_time", "BM_DirectHandshake/Ra2r/manual_time");
// Handshakes per second against bare private-key operations per second.
QTM_BENCH_RATIO("BM_RelayedHandshake/Ra4/manual_time", "BM_RsaPrivateDecrypt");
QTM_BENCH_RATIO("BM_RelayedHandshake/Ra2r/manual_time", "BM_RsaPrivateDecrypt");
QTM_BENCH_RATIO("BM_DirectHandshake/Ra4/manual_time", "BM_RsaPrivateDecrypt");
QTM_BENCH_RATIO("BM_DirectHandshake/Ra2r/manual_time", "BM_RsaPrivateDecrypt");

}  // namespace
