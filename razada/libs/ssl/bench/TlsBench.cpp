// TLS handshake latency and bulk throughput over loopback: the mbedtls
// engine against OpenSSL's libssl as client, both talking to the same
// in-process libssl server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "rdr/FdInStream.h"
#include "rdr/FdOutStream.h"
#include "rdr/MemOutStream.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/MbedTlsEngine.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslVerifier.h"

namespace {

// Shared by both ends: a client sends exactly this much per round and the server answers once per
// this much, so differing sizes would leave a client waiting for its answer.
constexpr int kChunk = 256 * 1024;
const char kSuite[] = "ECDHE-RSA-AES128-GCM-SHA256";
// The registered number of the suite named in kSuite, so both clients are measured with the same
// cipher.
const std::vector<int32_t> kMbedSuite = {0xC02F};

// A self-signed server certificate for localhost, made at start.
struct Identity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string pem;
  Identity() {
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, relative to the start of the run.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer equals subject, so the certificate is its own root and both clients can trust it
    // directly.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The alternative name satisfies the host check and serverAuth the usage check in
    // SslPublicHttpsVerifier; CA:TRUE marks the certificate as an authority, as it also serves as
    // the root.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost"},
                              {NID_ext_key_usage, "serverAuth"},
                              {NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // The signature covers the fields and extensions, so it comes after all of them.
    X509_sign(cert, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data;
    long n = BIO_get_mem_data(bio, &data);
    // The data pointer refers to the BIO's own memory, so the text is copied before the BIO is
    // freed.
    pem.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
  }
};

Identity& identity() {
  static Identity id;
  return id;
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  // Without this, small writes such as handshake messages could be held back by Nagle's algorithm
  // and distort the timings.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Each connection: handshake, then answer every received chunk of kChunk
// bytes with one byte, until the client closes.
class Server {
 public:
  Server() {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_use_certificate(ctx_, identity().cert);
    SSL_CTX_use_PrivateKey(ctx_, identity().key);
    // Neither cached sessions nor tickets, so each connection pays for a full handshake.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the system picks a free one; getsockname below reads it back.
    bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lfd_, 64);
    socklen_t len = sizeof a;
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because run() uses the context and the listening socket at once.
    thread_ = std::thread([this] { run(); });
  }
  ~Server() {
    // The flag is set before the dummy connection, which wakes the thread out of accept4. The
    // socket and context are released only after the join, when run() no longer uses them.
    stop_ = true;
    int fd = connectTo(port_);
    if (fd >= 0) close(fd);
    thread_.join();
    close(lfd_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }

 private:
  void run() {
    std::vector<char> buf(65536);
    while (!stop_) {
      int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
      // The flag is read again after accept4 returns, so the destructor's wake-up connection is
      // closed without a handshake.
      if (fd < 0 || stop_) {
        if (fd >= 0) close(fd);
        continue;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // Connections are served one at a time on this thread: the next client's handshake waits
      // until the current client has closed.
      if (SSL_accept(ssl) == 1) {
        long got = 0;
        for (;;) {
          int n = SSL_read(ssl, buf.data(), static_cast<int>(buf.size()));
          if (n <= 0) break;
          got += n;
          // Reads do not line up with chunks: the buffer holds 65536 bytes, so 262144 bytes take
          // at least four reads. Any surplus stays in the count for the next chunk.
          while (got >= kChunk) {
            got -= kChunk;
            char ack = 1;
            SSL_write(ssl, &ack, 1);
          }
        }
      }
      SSL_free(ssl);
      close(fd);
    }
  }

  SSL_CTX* ctx_;
  int lfd_;
  int port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Server& server() {
  static Server s;
  return s;
}

// Blocking during the handshake; afterwards it answers "nothing now" when
// the socket has nothing, as the loop's streams do.
struct PollingInStream : rdr::FdInStream {
  using rdr::FdInStream::FdInStream;
  bool wait = true;
  // With wait set, poll blocks without limit; otherwise it returns at once, and 0 reports that
  // nothing has arrived. The base class is called only once poll has returned nonzero, so its read
  // need not block.
  int32_t fillBuffer(uint8_t* dest, int32_t maxLength) override {
    pollfd p{fd(), POLLIN, 0};
    if (poll(&p, 1, wait ? -1 : 0) == 0) return 0;
    return rdr::FdInStream::fillBuffer(dest, maxLength);
  }
};

// Our client: the engine over descriptor streams.
struct MbedClient {
  // Must stay ahead of the streams: members are initialised in declaration order, and both streams
  // take this descriptor.
  int fd;
  PollingInStream in;
  rdr::FdOutStream out;
  std::unique_ptr<ssl::SslEngine> engine;
  explicit MbedClient(ssl::MbedTlsTrustManager* tm)
      : fd(connectTo(server().port())), in(fd), out(fd) {
    engine = ssl::MbedTlsEngine::create(tm, kMbedSuite, {2}, "localhost", nullptr);
    while (!engine->handshake(in, out)) {
    }
    // Part of the measured handshake, to match the OpenSSL client, which checks chain and host
    // name inside SSL_connect.
    ssl::SslPublicHttpsVerifier::instance().verify(engine->peerCertificates(), "localhost");
    // From here on read() must be able to return empty-handed; the bulk loop does its own waiting.
    in.wait = false;
  }
  ~MbedClient() {
    // The server may already have gone, and an exception must not leave a destructor.
    try {
      engine->closeNotify(out);
    } catch (...) {
    }
    close(fd);
  }
};

std::unique_ptr<ssl::MbedTlsTrustManager> trust() {
  auto roots = std::make_unique<ssl::SslCertLookupCustom>();
  roots->add(ssl::MbedTlsCertificate::fromPem(identity().pem.c_str()));
  return ssl::MbedTlsTrustManager::create(std::move(roots));
}

SSL_CTX* openSslClientContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(ctx, kSuite);
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), identity().cert);
  // Makes SSL_connect fail on an untrusted chain or a wrong host name; by default a client carries
  // on.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  return ctx;
}

// On failure the descriptor is already closed and null is returned, so the caller must close it
// only when it gets a connection.
SSL* openSslConnect(SSL_CTX* ctx, int* fd) {
  *fd = connectTo(server().port());
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, *fd);
  SSL_set_tlsext_host_name(ssl, "localhost");
  // The call above only sends the name to the server; this one has the certificate checked against
  // it.
  SSL_set1_host(ssl, "localhost");
  if (SSL_connect(ssl) != 1) {
    SSL_free(ssl);
    close(*fd);
    return nullptr;
  }
  return ssl;
}

void BM_MbedTlsHandshake(benchmark::State& state) {
  auto tm = trust();
  for (auto _ : state) {
    // Each round covers connecting, handshake, verification and, at the end of the scope, the
    // close.
    MbedClient c(tm.get());
    benchmark::DoNotOptimize(c.engine.get());
  }
}
// Wall-clock time is used because part of the work happens on the server's thread, which the
// client's CPU time would miss.
BENCHMARK(BM_MbedTlsHandshake)->UseRealTime();

void BM_OpenSslHandshake(benchmark::State& state) {
  SSL_CTX* ctx = openSslClientContext();
  for (auto _ : state) {
    int fd;
    SSL* ssl = openSslConnect(ctx, &fd);
    if (!ssl) {
      state.SkipWithError("handshake failed");
      break;
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
  }
  SSL_CTX_free(ctx);
}
BENCHMARK(BM_OpenSslHandshake)->UseRealTime();

void BM_MbedTlsBulk(benchmark::State& state) {
  auto tm = trust();
  // Connected before the loop, so the handshake is not part of the throughput.
  MbedClient c(tm.get());
  std::vector<uint8_t> data(kChunk, 0x5a);
  rdr::MemOutStream sink;
  for (auto _ : state) {
    c.engine->write(data.data(), kChunk, c.out);
    c.out.flush();
    // The server's one-byte answer.
    int32_t before = sink.length();
    while (sink.length() == before) {
      pollfd p{c.fd, POLLIN, 0};
      // Polls only when the stream holds no unread bytes; bytes already buffered would not wake
      // poll, and the loop could hang.
      if (c.in.nUnread() == 0) poll(&p, 1, -1);
      c.engine->read(c.in, sink);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
}
BENCHMARK(BM_MbedTlsBulk)->UseRealTime();

void BM_OpenSslBulk(benchmark::State& state) {
  SSL_CTX* ctx = openSslClientContext();
  int fd;
  SSL* ssl = openSslConnect(ctx, &fd);
  std::vector<uint8_t> data(kChunk, 0x5a);
  for (auto _ : state) {
    if (!ssl) {
      state.SkipWithError("handshake failed");
      break;
    }
    SSL_write(ssl, data.data(), kChunk);
    char ack;
    SSL_read(ssl, &ack, 1);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
  // Closing matters beyond this benchmark: the server handles one connection at a time, and a
  // later client would otherwise wait.
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
  }
  SSL_CTX_free(ctx);
}
BENCHMARK(BM_OpenSslBulk)->UseRealTime();

QTM_BENCH_RATIO("BM_MbedTlsHandshake/real_time", "BM_OpenSslHandshake/real_time");
QTM_BENCH_RATIO("BM_MbedTlsBulk/real_time", "BM_OpenSslBulk/real_time");

}  // namespace
