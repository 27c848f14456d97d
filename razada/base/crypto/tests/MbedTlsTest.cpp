/*
 * Tests the helpers around mbedTLS: big numbers written to and read from rdr streams, the
 * exception that carries a library error code, and the random callback. A number travels either at
 * a fixed width or behind a 2-byte big-endian length. Small wrappers turn each outcome, a thrown
 * message included, into a string, so one comparison shows both the result and how far the stream
 * got. Reads keep their progress in a ByteReader, which must be passed again when a read is
 * resumed.
 */
#include <gtest/gtest.h>
#include <mbedtls/error.h>
#include <mbedtls/gcm.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "TrickleInStream.h"
#include "crypto/MbedTls.h"
#include "rdr/ByteReader.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

using cryptotest::toHex;

namespace {

// Owns an mbedtls_mpi for one scope. A temporary such as Mpi(65537) lives to the end of the full
// expression, long enough for the call that takes its v.
struct Mpi {
  mbedtls_mpi v;
  Mpi() { mbedtls_mpi_init(&v); }
  // Delegates to the default constructor because mbedtls_mpi_lset needs an initialised number.
  explicit Mpi(int64_t x) : Mpi() { mbedtls_mpi_lset(&v, static_cast<mbedtls_mpi_sint>(x)); }
  ~Mpi() { mbedtls_mpi_free(&v); }
  // The library pads to 8 big-endian bytes, which the loop folds back into an integer. The number
  // has to fit those 8 bytes.
  int64_t value() const {
    uint8_t b[8];
    mbedtls_mpi_write_binary(&v, b, 8);
    int64_t x = 0;
    for (uint8_t c : b) x = (x << 8) | c;
    return x;
  }
};

// On an exception the bytes already sent are appended to the message, so a test can tell a refusal
// before output from one after it.
std::string written(void (*write)(rdr::OutStream&)) {
  rdr::MemOutStream out;
  try {
    write(out);
  } catch (const plat::Exception& e) {
    return std::string(e.msg()) + " after " + toHex(out.data(), static_cast<size_t>(out.length()));
  }
  return toHex(out.data(), static_cast<size_t>(out.length()));
}

TEST(BigNumFields, Writes) {
  EXPECT_EQ(written([](rdr::OutStream& o) { crypto::bigNumWriteF(o, Mpi(65537).v, 4); }),
            "00010001");
  // 65537 is 01 00 01 and needs three bytes; at width 2 nothing is sent before the refusal.
  EXPECT_EQ(written([](rdr::OutStream& o) { crypto::bigNumWriteF(o, Mpi(65537).v, 2); }),
            "bigNumWriteF overflow after ");
  // The last argument is a least width: with 0 the length field says 3, with 4 the value is padded
  // to 00 01 00 01 and the field says 4.
  EXPECT_EQ(written([](rdr::OutStream& o) { crypto::bigNumWriteV(o, Mpi(65537).v, 256, 0); }),
            "0003010001");
  EXPECT_EQ(written([](rdr::OutStream& o) { crypto::bigNumWriteV(o, Mpi(65537).v, 256, 4); }),
            "000400010001");
  // The cut length is written before the value is found too large.
  EXPECT_EQ(written([](rdr::OutStream& o) { crypto::bigNumWriteV(o, Mpi(65537).v, 2, 0); }),
            "bigNumWriteF overflow after 0002");
}

std::string readF(const std::vector<uint8_t>& bytes, int32_t width) {
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  Mpi x;
  rdr::ByteReader reader;
  try {
    if (!crypto::bigNumReadF(in, x.v, width, reader)) return "incomplete";
  } catch (const crypto::BigNumOverflow& e) {
    return e.msg();
  }
  return std::to_string(x.value());
}

std::string readV(const std::vector<uint8_t>& bytes, int32_t maxWidth) {
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  Mpi x;
  rdr::ByteReader reader;
  try {
    if (!crypto::bigNumReadV(in, x.v, reader, maxWidth)) return "incomplete";
  } catch (const crypto::BigNumOverflow& e) {
    // A refused length stops the read right behind the 2-byte field. This also holds for length 0,
    // which ends in the invalid bytes message.
    EXPECT_EQ(in.pos(), 2) << "no value byte read";
    return e.msg();
  }
  return std::to_string(x.value());
}

TEST(BigNumFields, Reads) {
  EXPECT_EQ(readF({0, 1, 0, 1}, 4), "65537");
  EXPECT_EQ(readF({0, 0, 0, 0}, 4), "bigNumReadF invalid bytes");
  EXPECT_EQ(readV({0, 3, 1, 0, 1}, 256), "65537");
  // 0x012c is 300, above the limit of 256.
  EXPECT_EQ(readV({0x01, 0x2c, 1, 2, 3}, 256), "bigNumReadV overflow");
  EXPECT_EQ(readV({0, 0}, 256), "bigNumReadF invalid bytes");
}

TEST(BigNumFields, ReadResumesWhenTheRestArrives) {
  rdr::TrickleOptions o;
  o.chunk = 100;
  // Running out of fed bytes then means "not yet" instead of the end of the stream.
  o.blockAtEnd = true;
  rdr::TrickleInStream in("", o);
  Mpi x;
  rdr::ByteReader reader;
  // The explicit size is needed because the data begins with a zero byte. It holds length 4 and
  // half of the value.
  in.feed(std::string("\x00\x04\x01\x02", 4));
  EXPECT_FALSE(crypto::bigNumReadV(in, x.v, reader, 8));
  in.feed(std::string("\x03\x04\xff", 3));
  EXPECT_TRUE(crypto::bigNumReadV(in, x.v, reader, 8));
  EXPECT_EQ(x.value(), 0x01020304);
  EXPECT_TRUE(crypto::bigNumReadV(in, x.v, reader, 8)) << "already complete";
  EXPECT_EQ(in.readU8(), 0xff) << "nothing more was read";

  // The same reader serves a second field, this time of fixed width and into a fresh number.
  Mpi y;
  in.feed(std::string("\x00\x05", 2));
  EXPECT_FALSE(crypto::bigNumReadF(in, y.v, 4, reader));
  in.feed(std::string("\x00\x06", 2));
  EXPECT_TRUE(crypto::bigNumReadF(in, y.v, 4, reader));
  EXPECT_EQ(y.value(), 0x00050006);
}

TEST(MbedTlsException, MessageTypeAndCode) {
  char text[200];
  // The expected text comes from the library itself, so its wording is not fixed here.
  mbedtls_strerror(MBEDTLS_ERR_GCM_AUTH_FAILED, text, sizeof text);

  crypto::MbedTlsException a("mbedtls_gcm_setkey", MBEDTLS_ERR_GCM_AUTH_FAILED);
  EXPECT_EQ(std::string(a.msg()), std::string("mbedtls_gcm_setkey: ") + text);
  EXPECT_STREQ(a.type(), "MbedTls");
  EXPECT_EQ(a.code(), MBEDTLS_ERR_GCM_AUTH_FAILED);

  // An empty prefix drops the colon as well, and a code of 0 adds no library text.
  crypto::MbedTlsException bare("", MBEDTLS_ERR_GCM_AUTH_FAILED);
  EXPECT_STREQ(bare.msg(), text);
  crypto::MbedTlsException noCode("Invalid public key", 0);
  EXPECT_STREQ(noCode.msg(), "Invalid public key");
  crypto::MbedTlsException fmt(1, "bad size %d", 7);
  EXPECT_STREQ(fmt.msg(), "bad size 7");
  EXPECT_EQ(fmt.code(), 0);

  std::string longText(400, 'x');
  crypto::MbedTlsException cut(longText.c_str(), MBEDTLS_ERR_GCM_AUTH_FAILED);
  // The message is cut to leave one byte of the buffer for the terminating zero.
  EXPECT_EQ(strlen(cut.msg()), size_t(plat::Exception::kMsgSize - 1));
}

TEST(MbedtlsRandom, TakesTheContextStreamFirst) {
  uint8_t given[5] = {1, 2, 3, 4, 5};
  rdr::MemInStream in(given, sizeof given);
  uint8_t out[40] = {};
  // The stream ends after 5 of the 40 bytes, which is no error: the callback fills the rest from
  // its random source.
  ASSERT_EQ(crypto::mbedtlsRandom(&in, out, sizeof out), 0);
  EXPECT_EQ(toHex(out, 5), "0102030405");
  // The rest is random: 35 zero bytes would be a fault.
  int zeros = 0;
  // About 35/256 zero bytes are expected, so a count of 10 does not come up by chance in practice.
  for (size_t i = 5; i < sizeof out; i++) zeros += out[i] == 0;
  EXPECT_LT(zeros, 10);

  uint8_t a[32], b[32];
  ASSERT_EQ(crypto::mbedtlsRandom(nullptr, a, sizeof a), 0);
  ASSERT_EQ(crypto::mbedtlsRandom(nullptr, b, sizeof b), 0);
  EXPECT_NE(toHex(a, 32), toHex(b, 32));
}

// A context stream that fails with anything but its end fails the callback.
class FailingStream : public rdr::InStream {
 public:
  int32_t pos() const override { return 0; }

 protected:
  bool overrun(int32_t) override { throw plat::Exception("device gone"); }
};

TEST(MbedtlsRandom, ReportsAFailingSource) {
  FailingStream in;
  uint8_t out[8];
  // mbedTLS calls this from C and takes a nonzero return as failure, so the exception has to
  // arrive as a code.
  EXPECT_EQ(crypto::mbedtlsRandom(&in, out, sizeof out), -0x003C);
}

}  // namespace
