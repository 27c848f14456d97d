/*
 * Runs a TLS client over streams that the caller passes in. handshake is called until it returns
 * true; after that write and read carry data, and closeNotify ends the connection. Each of these
 * calls lends its streams to is_ and os_ for its own duration, where sendCb and recvCb find them
 * when mbedtls wants bytes moved. The handshake goes one library step at a time, so that
 * checkServerCertificate can judge the peer between two steps. Lack of input is no error: the call
 * returns and is repeated later, with the protocol state kept in ssl_.
 */
#include "ssl/MbedTlsEngine.h"

#include <mbedtls/debug.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl_internal.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "crypto/MbedTls.h"
#include "io/Endpoint.h"
#include "io/IpInfo.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/MbedTlsPrivateKey.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslException.h"
#include "ssl/SslVerifier.h"

namespace ssl {

namespace {

plat::LogSrc vlog("SslEngine");

plat::IntParameter gTlsLogging("_TlsLogging", "", 0, true, nullptr, 0, 2147483647);

// The largest plaintext of one record.
constexpr int32_t kMaxRecord = 16384;

// Names of the library's dumps that hold key material.
const char* const kSecretDumps[] = {"secret", "key block", "ecdh: z", "dhm: k", "psk", "pms"};

// A line of a buffer or number dump: "0010:  ab cd ..." or " ab cd ...".
bool isDumpLine(const char* text) {
  if (text[0] == ' ') return true;
  // A short text ends the loop at its NUL, which is no hex digit, so nothing behind the terminator
  // is read.
  for (int i = 0; i < 4; i++)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return text[4] == ':';
}

bool isHeader(const char* text) {
  return std::strncmp(text, "dumping '", 9) == 0 || std::strncmp(text, "value of '", 10) == 0;
}

// Several flags may be set at once and the first match wins: a chain both expired and untrusted is
// reported as expired. Whatever is not listed, a missing certificate included, becomes the general
// bad certificate alert.
uint8_t alertFor(uint32_t flags) {
  if (flags & MBEDTLS_X509_BADCERT_EXPIRED) return MBEDTLS_SSL_ALERT_MSG_CERT_EXPIRED;
  if (flags & MBEDTLS_X509_BADCERT_NOT_TRUSTED) return MBEDTLS_SSL_ALERT_MSG_UNKNOWN_CA;
  if (flags & (MBEDTLS_X509_BADCERT_KEY_USAGE | MBEDTLS_X509_BADCERT_EXT_KEY_USAGE))
    return MBEDTLS_SSL_ALERT_MSG_UNSUPPORTED_CERT;
  return MBEDTLS_SSL_ALERT_MSG_BAD_CERT;
}

}  // namespace

SslEngine::~SslEngine() = default;

plat::IntParameter& MbedTlsEngine::tlsLogging() { return gTlsLogging; }

// The old pointers are saved before the body replaces them. Null is a meaningful value: without
// os_ sendCb drops its output, and without is_ recvCb asserts.
MbedTlsEngine::StreamScope::StreamScope(MbedTlsEngine* e, rdr::InStream* in, rdr::OutStream* out)
    : engine(e), savedIn(e->is_), savedOut(e->os_) {
  e->is_ = in;
  e->os_ = out;
}

// Runs on exceptions too, so the engine keeps no pointer to a stream of a call that has ended.
MbedTlsEngine::StreamScope::~StreamScope() {
  engine->is_ = savedIn;
  engine->os_ = savedOut;
}

MbedTlsEngine::MbedTlsEngine() {
  mbedtls_ssl_init(&ssl_);
  mbedtls_ssl_config_init(&conf_);
}

MbedTlsEngine::~MbedTlsEngine() {
  // ssl_ refers to conf_, so it is freed first.
  mbedtls_ssl_free(&ssl_);
  mbedtls_ssl_config_free(&conf_);
}

std::unique_ptr<SslEngine> MbedTlsEngine::create(SslTrustManager* trustManager,
                                                 const std::vector<int32_t>& suites,
                                                 const std::vector<int32_t>& versions,
                                                 const char* serverEndpoint,
                                                 const SslCredentials* credentials) {
  auto* mbedtlsTm = dynamic_cast<MbedTlsTrustManager*>(trustManager);
  // The cast gives null for a missing trust manager as well as for one of another kind; both stop
  // here.
  PLAT_ASSERT(mbedtlsTm);
  std::unique_ptr<MbedTlsEngine> engine(new MbedTlsEngine());
  engine->setup(mbedtlsTm, suites, versions, serverEndpoint, credentials);
  return engine;
}

void MbedTlsEngine::setup(MbedTlsTrustManager* tm, const std::vector<int32_t>& suites,
                          const std::vector<int32_t>& versions, const char* serverEndpoint,
                          const SslCredentials* credentials) {
  // Held as a plain pointer, so the trust manager must outlive the engine.
  trustManager_ = tm;
  // The defaults fill the whole configuration and therefore come before the single settings, which
  // they would overwrite.
  crypto::checkMbedTls(mbedtls_ssl_config_defaults(&conf_, MBEDTLS_SSL_IS_CLIENT,
                                                   MBEDTLS_SSL_TRANSPORT_STREAM,
                                                   MBEDTLS_SSL_PRESET_DEFAULT),
                       "ssl_config_defaults");
  // The library parses the chain and checks key usage against the suite;
  // trust is decided by the trust manager once the chain has arrived.
  mbedtls_ssl_conf_authmode(&conf_, MBEDTLS_SSL_VERIFY_OPTIONAL);
  mbedtls_ssl_conf_rng(&conf_, crypto::mbedtlsRandom, nullptr);
  mbedtls_ssl_conf_dbg(&conf_, debugCb, this);
  mbedtls_ssl_conf_cert_profile(&conf_, &MbedTlsTrustManager::profile());
  // The threshold is one value for the whole library, so the engine set up last decides it for the
  // others too. At 0 no debug lines arrive.
  mbedtls_debug_set_threshold(gTlsLogging.value());

  suites_.assign(suites.begin(), suites.end());
  // The library expects a list ended by 0 and keeps only the pointer, so suites_ must not change
  // after this.
  suites_.push_back(0);
  mbedtls_ssl_conf_ciphersuites(&conf_, suites_.data());
  versions_ = versions;
  int minMinor = 3;
  // Minor version 1 is TLS 1.0 and 3 is TLS 1.2. Versions {0, 2} give min(3, 1) = 1, an empty list
  // stays at 3. The library knows only a range, so {0, 2} would also let it agree on TLS 1.1;
  // handshake checks the outcome against versions_.
  for (int32_t v : versions_) minMinor = std::min(minMinor, v < 3 ? v + 1 : 3);
  mbedtls_ssl_conf_max_version(&conf_, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
  mbedtls_ssl_conf_min_version(&conf_, MBEDTLS_SSL_MAJOR_VERSION_3, minMinor);

  // Credentials without a private key are passed over entirely, and credentials_ stays empty.
  if (credentials && credentials->privateKey) {
    auto* cert = dynamic_cast<MbedTlsCertificate*>(credentials->certificate.get());
    PLAT_ASSERTF(cert, "%s is null", "MbedTlsCertificate");
    auto* key = dynamic_cast<MbedTlsPrivateKey*>(credentials->privateKey.get());
    PLAT_ASSERTF(key, "%s is null", "MbedTlsPrivateKey");
    // conf_ stores only pointers to the certificate and key contexts, so credentials_ holds on to
    // both objects for the engine's life.
    credentials_ = *credentials;
    crypto::checkMbedTls(
        mbedtls_ssl_conf_own_cert(&conf_, const_cast<mbedtls_x509_crt*>(&cert->crt()),
                                  const_cast<mbedtls_pk_context*>(&key->context())),
        "ssl_conf_own_cert");
  }

  crypto::checkMbedTls(mbedtls_ssl_setup(&ssl_, &conf_), "ssl_setup");
  mbedtls_ssl_set_bio(&ssl_, this, sendCb, recvCb, nullptr);

  if (serverEndpoint) {
    plat::String host = endpointHost(serverEndpoint);
    plat::String bare = io::stripBrackets(host.c_str());
    // A server name is a DNS name: an address literal is never sent.
    bool numeric = false;
    // The exception is the test: an address that IpInfo cannot build is taken for a name.
    try {
      io::IpInfo address(bare.c_str(), 0);
      numeric = true;
    } catch (const plat::Exception&) {
    }
    if (bare.c_str()[0] && !numeric)
      crypto::checkMbedTls(mbedtls_ssl_set_hostname(&ssl_, bare.c_str()), "ssl_set_hostname");
  }
}

int MbedTlsEngine::sendCb(void* ctx, const unsigned char* buf, size_t len) {
  auto* self = static_cast<MbedTlsEngine*>(ctx);
  // read runs without an output stream, yet the library may want to send an alert during it.
  // Reporting the bytes as sent lets it carry on.
  if (!self->os_) {
    vlog.debug("Discarding peer alert");
    return static_cast<int>(len);
  }
  // Exceptions must not pass through the C library's frames, so a failed write becomes an error
  // code.
  try {
    self->os_->writeBytes(buf, static_cast<int32_t>(len));
    return static_cast<int>(len);
  } catch (const plat::Exception& e) {
    vlog.debug("Write failed: %s", e.msg());
    return MBEDTLS_ERR_NET_SEND_FAILED;
  }
}

int MbedTlsEngine::recvCb(void* ctx, unsigned char* buf, size_t len) {
  auto* this_ = static_cast<MbedTlsEngine*>(ctx);
  PLAT_ASSERT(this_->is_);
  rdr::InStream& in = *this_->is_;
  try {
    // WANT_READ makes the library stop where it is; the same step goes on at the next call.
    if (in.nUnread() == 0 && !in.check(false, 1)) return MBEDTLS_ERR_SSL_WANT_READ;
  } catch (const rdr::EndOfStream&) {
    // The library takes 0 as the end of the connection and reports it as CONN_EOF.
    return 0;
  } catch (const plat::Exception& e) {
    vlog.debug("Read failed: %s", e.msg());
    return MBEDTLS_ERR_NET_RECV_FAILED;
  }
  // Fewer bytes than asked for are fine, as the library calls again for the rest.
  size_t n = std::min(static_cast<size_t>(in.nUnread()), len);
  std::memcpy(buf, in.consume(static_cast<int32_t>(n)), n);
  in.setCheckpoint();
  return static_cast<int>(n);
}

void MbedTlsEngine::debugCb(void* ctx, int level, const char*, int, const char* text) {
  static_cast<MbedTlsEngine*>(ctx)->debugLine(level, text);
}

void MbedTlsEngine::debugLine(int level, const char* text) {
  size_t len = std::strlen(text);
  if (len && text[len - 1] == '\n') len--;
  // The library may put the context's address before the message.
  const char* msg = text;
  // For "0x55d0: => handshake" msg moves on to "=> handshake". Without ": " after the digits it
  // stays at the start of the text.
  if (msg[0] == '0' && msg[1] == 'x') {
    const char* p = msg + 2;
    while (std::isxdigit(static_cast<unsigned char>(*p))) p++;
    if (p[0] == ':' && p[1] == ' ') msg = p + 2;
  }
  const char* body = std::strstr(msg, "dumping '");
  if (!body) body = std::strstr(msg, "value of '");
  if (body && isHeader(body)) {
    // A dump's header names what follows.
    hiding_ = false;
    // A header such as "dumping 'premaster secret'" matches "secret": the header itself is logged,
    // the rows after it are dropped.
    for (const char* word : kSecretDumps)
      if (plat::strCaseFind(body, word)) hiding_ = true;
  } else if (isDumpLine(msg)) {
    if (hiding_) return;
  } else {
    // An ordinary line ends the dump, so hiding stops with it.
    hiding_ = false;
  }
  vlog.debug("DEBUG<%d> %.*s", level, static_cast<int>(len), text);
}

void MbedTlsEngine::checkServerCertificate() {
  // Called after each successful step, this does its work once, at the first state past the
  // Certificate message.
  if (certChecked_ || ssl_.state <= MBEDTLS_SSL_SERVER_CERTIFICATE) return;
  certChecked_ = true;
  mbedtls_x509_crt* peer = ssl_.session_negotiate ? ssl_.session_negotiate->peer_cert : nullptr;
  // Stays in force when the server sent no certificate, so that case fails like a bad chain.
  uint32_t flags = MBEDTLS_X509_BADCERT_MISSING;
  if (peer) {
    flags = trustManager_->verifyLibraryChain(peer);
    // Of the library's own findings only those about the suite's use of
    // the key count; its clock and name check are not ours.
    flags |= ssl_.session_negotiate->verify_result &
             (MBEDTLS_X509_BADCERT_KEY_USAGE | MBEDTLS_X509_BADCERT_EXT_KEY_USAGE |
              MBEDTLS_X509_BADCERT_NS_CERT_TYPE | MBEDTLS_X509_BADCERT_BAD_KEY);
  }
  // The chain is taken even when flags are set, because the error raised below carries it.
  SslCertChain chain = trustManager_->takeChain();
  if (peerCerts_.empty()) peerCerts_ = chain;
  if (!flags) return;
  // The alert goes out through sendCb into os_ and is flushed before the throw, or it would stay
  // in the buffer. Whether sending works is not checked, as the verify error follows either way.
  mbedtls_ssl_send_alert_message(&ssl_, MBEDTLS_SSL_ALERT_LEVEL_FATAL, alertFor(flags));
  if (os_) os_->flush();
  MbedTlsTrustManager::raiseVerifyError(flags, peerCerts_);
}

bool MbedTlsEngine::handshake(rdr::InStream& in, rdr::OutStream& out) {
  StreamScope scope(this, &in, &out);
  while (ssl_.state != MBEDTLS_SSL_HANDSHAKE_OVER) {
    int rc = mbedtls_ssl_handshake_step(&ssl_);
    if (ssl_.client_auth) clientAuthAsked_ = true;
    if (rc == MBEDTLS_ERR_SSL_WANT_READ) {
      // The server cannot answer a message that still sits in the buffer, so flush before asking
      // the caller for more input.
      out.flush();
      return false;
    }
    if (rc == MBEDTLS_ERR_SSL_CONN_EOF) throw SslException(kConnectionClosed, nullptr);
    if (rc == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
      MbedTlsTrustManager::raiseVerifyError(ssl_.session_negotiate
                                                ? ssl_.session_negotiate->verify_result
                                                : 0,
                                            peerCerts_);
    if (rc != 0) throw crypto::MbedTlsException("ssl_handshake", rc);
    checkServerCertificate();
    // A blocking transport must see each flight before the next read.
    out.flush();
  }

  // Back to the numbering of versions_: minor version 3 becomes 2 and 1 becomes 0.
  int version = ssl_.minor_ver >= 3 ? 2 : ssl_.minor_ver - 1;
  bool protocolOk = std::find(versions_.begin(), versions_.end(), version) != versions_.end() ||
                    (versions_.empty() && version == 2);
  int suite = mbedtls_ssl_get_ciphersuite_id(mbedtls_ssl_get_ciphersuite(&ssl_));
  // The closing 0 of suites_ is left out of the search, so it can never count as an agreed suite.
  bool cipherOk = std::find(suites_.begin(), suites_.end() - 1, suite) != suites_.end() - 1;
  PLAT_ASSERT(protocolOk && cipherOk);
  PLAT_ASSERT(certChecked_ && !peerCerts_.empty());
  vlog.debug("Established TLS 1.%d connection using %s%s", ssl_.minor_ver - 1,
             mbedtls_ssl_get_ciphersuite(&ssl_),
             ssl_.session && ssl_.session->encrypt_then_mac ? " (EtM)" : "");
  out.flush();
  return true;
}

void MbedTlsEngine::write(const uint8_t* data, int32_t length, rdr::OutStream& out) {
  if (closed_) throw SslException(kConnectionClosed, nullptr);
  StreamScope scope(this, nullptr, &out);
  // One library call takes at most a record and returns how much it took: with records of 16384,
  // 40000 bytes go as 16384, 16384 and 7232. Flushing is left to the caller.
  while (length > 0) {
    int rc = mbedtls_ssl_write(&ssl_, data, static_cast<size_t>(length));
    if (rc <= 0) throw crypto::MbedTlsException("ssl_write", rc);
    data += rc;
    length -= rc;
  }
}

void MbedTlsEngine::read(rdr::InStream& in, rdr::OutStream& plain) {
  PLAT_ASSERT(!closed_);
  StreamScope scope(this, &in, nullptr);
  // Decrypts until the input runs dry or plain has no space left. The flush at the top also passes
  // on what the previous round produced.
  for (;;) {
    plain.flush();
    int32_t amount = plain.space();
    if (amount == 0) return;
    if (amount > kMaxRecord) amount = kMaxRecord;
    int32_t window = static_cast<int32_t>(plain.getEnd() - plain.getPtr());
    if (window == 0) window = plain.makeRoom(1);
    // The library writes straight into the stream's buffer, so n is bound by the free stretch
    // there too. With 20000 bytes of space and a window of 4000, n is 4000; the rest of the record
    // waits in the library for the next round.
    int32_t n = std::min(amount, window);
    int rc = mbedtls_ssl_read(&ssl_, plain.getPtr(), static_cast<size_t>(n));
    if (rc > 0) {
      plain.setPtr(plain.getPtr() + rc);
      continue;
    }
    if (rc == MBEDTLS_ERR_SSL_WANT_READ) return;
    // Only a close notify counts as a proper end. A transport that just stops is reported as
    // truncated below, since data may be lacking.
    if (rc == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
      closed_ = true;
      throw SslException(kConnectionClosed, nullptr);
    }
    if (rc == 0 || rc == MBEDTLS_ERR_SSL_CONN_EOF) {
      closed_ = true;
      throw rdr::EndOfStream("SSL connection truncated");
    }
    throw crypto::MbedTlsException("ssl_read", rc);
  }
}

void MbedTlsEngine::closeNotify(rdr::OutStream& out) {
  // Set before sending, so that even after a failure here write throws and read asserts.
  closed_ = true;
  StreamScope scope(this, nullptr, &out);
  int rc = mbedtls_ssl_close_notify(&ssl_);
  if (rc != 0) throw crypto::MbedTlsException("ssl_close_notify", rc);
  out.flush();
}

const SslCertChain& MbedTlsEngine::peerCertificates() {
  // Callable only once the server's chain has been taken during the handshake.
  PLAT_ASSERT(peerCerts_.size());
  return peerCerts_;
}

const char* MbedTlsEngine::cipherSuite() const {
  return ssl_.state == MBEDTLS_SSL_HANDSHAKE_OVER ? mbedtls_ssl_get_ciphersuite(&ssl_) : nullptr;
}

}  // namespace ssl
