/*
 * Times AES-GCM records sealed and opened in three ways at the same message sizes: through a
 * connection's own protected streams, with direct mbedtls calls, and with raw EVP calls. A Channel
 * joins a sending viewer end and a receiving server end by two memory pipes and keys them in its
 * constructor, so the timed loop carries data only. The direct loops cut each message into records
 * of kRecord bytes and keep one nonce counter per direction. The ratios at the end compare the
 * results by benchmark name and size.
 */
#include <benchmark/benchmark.h>
#include <mbedtls/gcm.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "crypto/ByteCounter.h"
#include "plat/Exception.h"
#include "rdr/MemIoStream.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuites.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CipherAesGcm.h"

namespace {

constexpr int32_t kRecord = rfbsec::CipherAesGcm::kWriteBufSize;

// Key messages straight onto the connection's current output.
class Writer : public rfb::MsgWriter {
 public:
  explicit Writer(rfb::Connection* conn) : rfb::MsgWriter(conn, nullptr) {}
  rdr::OutStream& startMsg(int type) override {
    // The stream is fetched for each message and not kept, so a message begun after the
    // connection's output has changed goes to the new stream.
    rdr::OutStream& out = *conn_->outStream();
    // Only the type goes ahead of the body, with no length. The reader has to take this u16 itself
    // before it hands the stream to the core.
    out.writeU16(static_cast<uint16_t>(type));
    return out;
  }
  void endMsg(bool flush) override {
    if (flush) conn_->outStream()->flush();
  }
};

// One end: a connection over a pipe, its core and its record protection.
struct End : rfb::CipherCoreCallback {
  End(bool server, rdr::MemIoStream* in, rdr::MemIoStream* out)
      : conn(nullptr),
        core(rfb::cipherSuite::kRA4_128, server, this),
        protection(rfb::cipherSuite::kRA4_128, conn, server ? 1 : 0),
        writer(&conn) {
    conn.setInStream(in);
    conn.setOutStream(out);
  }
  // The outgoing side switches from inside the core's own calls. No callback here does the same
  // for incoming keys, so the Channel constructor calls incomingKeysChanged itself.
  void outgoingKeysChanged() override { protection.outgoingKeysChanged(core); }
  void checkIncomingAlgorithm(uint32_t) override {}
  rfb::MsgWriter* getWriter() override { return &writer; }
  void peerDigestVerified(crypto::Bytes) override {}

  // Members are built in this order: protection and writer are given conn, so conn has to stay
  // ahead of them.
  rfb::Connection conn;
  rfb::CipherCore core;
  rfbsec::CipherAesGcm protection;
  Writer writer;
};

// A viewer writing into protected records and a server reading them, keyed
// through the real notification and digest.
struct Channel {
  Channel() : sender(false, &back, &pipe), receiver(true, &pipe, &back) {
    std::vector<uint8_t> a(32, 1), b(32, 2), secret(64, 3);
    // The two ends pass the same cookies in swapped order, since what is one end's own is the
    // other's peer value. With the same secret on both sides their keys then agree.
    sender.core.setInitialCookies(a, b, {});
    receiver.core.setInitialCookies(b, a, {});
    sender.core.establishSharedSecret(secret, {});
    receiver.core.establishSharedSecret(secret, {});
    sender.core.sendNotification(false);
    rdr::InStream* in = receiver.conn.inStream();
    // The type is read and dropped, because the order of the two messages is fixed here: first the
    // key message, then the digest.
    in->readU16();
    receiver.core.processKeyMsg(*in);
    in->setCheckpoint();
    // This has to stand between the two messages. The key message arrives on the plain pipe, while
    // the digest is read from the input that is in place after the switch, which is why the stream
    // is fetched again.
    receiver.protection.incomingKeysChanged(receiver.core);
    in = receiver.conn.inStream();
    in->readU16();
    receiver.core.processPeerDigest(*in, {});
    in->setCheckpoint();
  }
  // The pipes are declared before the ends, which hold their addresses, and so also outlive them.
  rdr::MemIoStream pipe, back;
  End sender, receiver;
};

std::vector<uint8_t> plaintext(int32_t n) {
  std::vector<uint8_t> p(static_cast<size_t>(n));
  // The cast keeps the low byte: index 9 gives 279, stored as 23. The pattern repeats every 256
  // bytes.
  for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<uint8_t>(i * 31);
  return p;
}

// Messages of one size written, flushed and read back through the record
// protection that a connection uses.
void BM_RecordProtectionRoundTrip(benchmark::State& state) {
  int32_t size = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> plain = plaintext(size), got(plain.size());
  // One channel serves all iterations, so the key set-up is not timed. The streams are fetched
  // after it is built, when the keys are already in use.
  Channel ch;
  rdr::OutStream* out = ch.sender.conn.outStream();
  rdr::InStream* in = ch.receiver.conn.inStream();
  for (auto _ : state) {
    out->writeBytes(plain.data(), size);
    // Both ends run on this thread, so the whole message must be in the pipe before the reads
    // below start.
    out->flush();
    for (int32_t at = 0; at < size;) {
      // Reads take at most 4096 bytes: a message of 8192 needs two, one of 64 a single short one.
      int32_t n = size - at < 4096 ? size - at : 4096;
      in->copyBytes(got.data() + at, n);
      in->setCheckpoint();
      at += n;
    }
    benchmark::DoNotOptimize(got.data());
  }
  // A byte counts once per round trip, although it is both sealed and opened.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// The same records sealed and opened with direct library calls.
void BM_MbedtlsGcmRoundTrip(benchmark::State& state) {
  int32_t size = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> plain = plaintext(size), sealed(plain.size()), got(plain.size());
  // The two nonces start equal and each advances once per record. If one side missed a step, the
  // next tag would not verify.
  uint8_t key[16], ivOut[12] = {}, ivIn[12] = {}, tag[16];
  std::memset(key, 0x42, sizeof key);
  mbedtls_gcm_context enc, dec;
  mbedtls_gcm_init(&enc);
  mbedtls_gcm_init(&dec);
  mbedtls_gcm_setkey(&enc, MBEDTLS_CIPHER_ID_AES, key, 128);
  mbedtls_gcm_setkey(&dec, MBEDTLS_CIPHER_ID_AES, key, 128);
  for (auto _ : state) {
    for (int32_t at = 0; at < size; at += kRecord) {
      size_t n = static_cast<size_t>(size - at < kRecord ? size - at : kRecord);
      // The record length, high byte first, is authenticated but not encrypted: 1024 bytes give 4
      // and 0.
      uint8_t aad[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
      mbedtls_gcm_crypt_and_tag(&enc, MBEDTLS_GCM_ENCRYPT, n, ivOut, sizeof ivOut, aad, 2,
                                plain.data() + at, sealed.data() + at, sizeof tag, tag);
      crypto::incrementLe(ivOut, sizeof ivOut);
      if (mbedtls_gcm_auth_decrypt(&dec, n, ivIn, sizeof ivIn, aad, 2, tag, sizeof tag,
                                   sealed.data() + at, got.data() + at) != 0)
        state.SkipWithError("decrypt failed");
      crypto::incrementLe(ivIn, sizeof ivIn);
    }
    benchmark::DoNotOptimize(got.data());
  }
  mbedtls_gcm_free(&enc);
  mbedtls_gcm_free(&dec);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// The same records sealed and opened with raw EVP calls: the yardstick.
void BM_EvpGcmRoundTrip(benchmark::State& state) {
  int32_t size = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> plain = plaintext(size), sealed(plain.size()), got(plain.size());
  uint8_t key[16], ivOut[12] = {}, ivIn[12] = {}, tag[16], none[16];
  std::memset(key, 0x42, sizeof key);
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  // Cipher and key are set once, outside the timing. Inside the loop only the nonce changes, and
  // the null arguments there keep the key already set up.
  EVP_EncryptInit_ex(enc, EVP_aes_128_gcm(), nullptr, key, nullptr);
  EVP_DecryptInit_ex(dec, EVP_aes_128_gcm(), nullptr, key, nullptr);
  for (auto _ : state) {
    for (int32_t at = 0; at < size; at += kRecord) {
      int n = size - at < kRecord ? size - at : kRecord;
      uint8_t aad[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
      int len = 0;
      EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, ivOut);
      // A null output buffer marks this input as additional data, which must go in before the
      // record's own bytes.
      EVP_EncryptUpdate(enc, nullptr, &len, aad, 2);
      EVP_EncryptUpdate(enc, sealed.data() + at, &len, plain.data() + at, n);
      EVP_EncryptFinal_ex(enc, none, &len);
      // The tag can be read only after this call. GCM writes no further bytes here, so none stays
      // unused.
      EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, tag);
      crypto::incrementLe(ivOut, sizeof ivOut);
      EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, ivIn);
      EVP_DecryptUpdate(dec, nullptr, &len, aad, 2);
      EVP_DecryptUpdate(dec, got.data() + at, &len, sealed.data() + at, n);
      // The expected tag has to be set before the final call, as that is where it is checked.
      EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, tag);
      if (EVP_DecryptFinal_ex(dec, none, &len) != 1) state.SkipWithError("decrypt failed");
      crypto::incrementLe(ivIn, sizeof ivIn);
    }
    benchmark::DoNotOptimize(got.data());
  }
  EVP_CIPHER_CTX_free(enc);
  EVP_CIPHER_CTX_free(dec);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

}  // namespace

BENCHMARK(BM_EvpGcmRoundTrip)->Arg(64)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_RecordProtectionRoundTrip)->Arg(64)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_MbedtlsGcmRoundTrip)->Arg(64)->Arg(1024)->Arg(8192)->Arg(65536);
// Against raw EVP (aim: 0.9 or more from 1 KiB up), and what the move from
// mbedtls gained.
QTM_BENCH_RATIO("BM_RecordProtectionRoundTrip/64", "BM_EvpGcmRoundTrip/64");
// Each name includes the argument, so a size used here must also be registered above.
QTM_BENCH_RATIO("BM_RecordProtectionRoundTrip/1024", "BM_EvpGcmRoundTrip/1024");
QTM_BENCH_RATIO("BM_RecordProtectionRoundTrip/8192", "BM_EvpGcmRoundTrip/8192");
QTM_BENCH_RATIO("BM_RecordProtectionRoundTrip/65536", "BM_EvpGcmRoundTrip/65536");
QTM_BENCH_RATIO("BM_RecordProtectionRoundTrip/8192", "BM_MbedtlsGcmRoundTrip/8192");
