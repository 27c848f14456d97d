/*
 * Moves big integers between mbedtls and the wire, turns mbedtls error codes into exceptions, and
 * supplies mbedtls with random bytes. Both read functions end in finishRead, which accepts a value
 * only when all its bytes are there; bigNumWriteV writes a length and leaves the bytes to
 * bigNumWriteF. The random callback reports failures as a return code, since its caller is C code
 * that exceptions must not cross.
 */
#include "crypto/MbedTls.h"

#include <mbedtls/entropy.h>
#include <mbedtls/error.h>

#include <cstdarg>
#include <cstring>

#include "crypto/RandomStream.h"
#include "plat/MBuf.h"
#include "rdr/ByteReader.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

BigNumOverflow::BigNumOverflow(const char* text) : plat::Exception(text) {}

BigNumOverflow::~BigNumOverflow() = default;

MbedTlsException::MbedTlsException(const char* text, int code)
    : plat::Exception(text), code_(code) {
  setType("MbedTls");
  if (code != 0) {
    char buf[plat::Exception::kMsgSize];
    mbedtls_strerror(code, buf, sizeof buf);
    if (msg()[0]) append(": ");
    append(buf);
  }
}

MbedTlsException::MbedTlsException(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  setType("MbedTls");
}

MbedTlsException::~MbedTlsException() = default;

namespace {

// Returns false while the reader still waits for bytes. The checkpoint moves only after the value
// is complete and accepted. A zero is refused because the callers take a zero value as unread and
// would read the next field into it.
bool finishRead(rdr::InStream& in, mbedtls_mpi& value, rdr::ByteReader& reader) {
  rdr::ByteReader::Data d = reader.getData(false);
  if (!d.ptr) return false;
  if (mbedtls_mpi_read_binary(&value, d.ptr, static_cast<size_t>(d.length)) != 0 ||
      mbedtls_mpi_cmp_int(&value, 0) == 0) {
    reader.reset();
    throw BigNumOverflow("bigNumReadF invalid bytes");
  }
  in.setCheckpoint();
  reader.reset();
  return true;
}

}  // namespace

bool bigNumReadF(rdr::InStream& in, mbedtls_mpi& value, int32_t width, rdr::ByteReader& reader) {
  // A finished value returns at once without touching the stream, so a caller can repeat its whole
  // sequence of reads after an interruption. The value must be zero before a new read.
  if (mbedtls_mpi_cmp_int(&value, 0) != 0) return true;
  if (width <= 0) throw BigNumOverflow("bigNumReadF invalid bytes");
  reader.init(&in, width);
  return finishRead(in, value, reader);
}

bool bigNumReadV(rdr::InStream& in, mbedtls_mpi& value, rdr::ByteReader& reader, int32_t maxWidth) {
  if (mbedtls_mpi_cmp_int(&value, 0) != 0) return true;
  if (reader.idle()) {
    uint16_t len;
    try {
      len = in.readU16();
    } catch (const rdr::BlockException&) {
      // The reader is still idle here, so the next call starts again at the length.
      return false;
    }
    if (len > maxWidth) throw BigNumOverflow("bigNumReadV overflow");
    // Nothing to read makes a zero value.
    if (len == 0) throw BigNumOverflow("bigNumReadF invalid bytes");
    // Starting the reader commits the length: later calls go on with the value.
    reader.init(&in, len);
  }
  return finishRead(in, value, reader);
}

void bigNumWriteF(rdr::OutStream& out, const mbedtls_mpi& value, int32_t width) {
  // The sign is tested first, because the cast would turn a negative width into a huge size.
  if (width < 0 || mbedtls_mpi_size(&value) > static_cast<size_t>(width))
    throw BigNumOverflow("bigNumWriteF overflow");
  if (width == 0) return;
  // Values may be private key parts: the scratch copy is wiped.
  plat::MBuf buf;
  buf.setSecure(true);
  buf.assign(0, nullptr, width);
  // Pads on the left with zeros: 65537 at width 128 becomes 125 zero bytes and then 01 00 01.
  checkMbedTls(mbedtls_mpi_write_binary(&value, buf.data(), static_cast<size_t>(width)),
               "mbedtls_mpi_write_binary");
  out.writeBytes(buf.data(), width);
}

void bigNumWriteV(rdr::OutStream& out, const mbedtls_mpi& value, int32_t maxWidth,
                  int32_t minWidth) {
  // The minimum is applied last, so it wins over a smaller maximum. A value longer than the
  // resulting length is refused by bigNumWriteF, not truncated.
  int64_t len = static_cast<int64_t>(mbedtls_mpi_size(&value));
  if (len > maxWidth) len = maxWidth;
  if (len < minWidth) len = minWidth;
  if (len < 0 || len > 0xffff) throw BigNumOverflow("bigNumWriteF overflow");
  out.writeU16(static_cast<uint16_t>(len));
  bigNumWriteF(out, value, static_cast<int32_t>(len));
}

int mbedtlsRandom(void* context, unsigned char* out, size_t length) {
  constexpr int kSourceFailed = MBEDTLS_ERR_ENTROPY_SOURCE_FAILED;
  size_t done = 0;
  if (context) {
    auto* in = static_cast<rdr::InStream*>(context);
    try {
      while (done < length) {
        if (in->nUnread() == 0) in->check(true, 1);
        size_t chunk = static_cast<size_t>(in->nUnread());
        if (chunk > length - done) chunk = length - done;
        std::memcpy(out + done, in->consume(static_cast<int32_t>(chunk)), chunk);
        done += chunk;
      }
    } catch (const rdr::EndOfStream&) {
      // The rest comes from the generator.
    } catch (const plat::Exception&) {
      return kSourceFailed;
    }
  }
  if (done == length) return 0;
  try {
    RandomStream random;
    while (done < length) {
      // Pieces match the 16-byte window of RandomStream: 40 missing bytes are drawn as 16, 16 and
      // 8.
      size_t chunk = length - done > 16 ? 16 : length - done;
      random.copyBytes(out + done, static_cast<int32_t>(chunk));
      done += chunk;
    }
  } catch (const plat::Exception&) {
    return kSourceFailed;
  }
  return 0;
}

}  // namespace crypto
