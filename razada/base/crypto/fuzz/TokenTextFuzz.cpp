// Token and key texts from outside: a JSON web token is split, the lines of
// the input become a set of pre-shared-key entries, and both orders of a
// big-number field are read. Nothing may crash; refusals are plat::Exceptions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/Jwt.h"
#include "crypto/MbedTls.h"
#include "crypto/PskEntries.h"
#include "plat/Exception.h"
#include "plat/String.h"
#include "rdr/ByteReader.h"
#include "rdr/MemInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* token = text.c_str();  // stops at the first NUL

  crypto::Jwt jwt;
  jwt.parse(token);
  // The parts are pieces of the token, in order, with the dots between them.
  std::string joined = jwt.header() ? jwt.header() : "";
  if (jwt.payload()) joined += std::string(".") + jwt.payload();
  if (jwt.signature()) joined += std::string(".") + jwt.signature();
  if (std::strncmp(joined.c_str(), token, joined.size()) != 0 || !jwt.header()) abort();
  jwt.parse(token);

  plat::StringSet set;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    set.insert(plat::String(text.c_str() + at, static_cast<int>(nl - at)));
    at = nl + 1;
  }
  plat::MBuf own, peer, hash;
  try {
    crypto::readPskEntries(set, own, peer, &hash);
  } catch (const plat::Exception&) {
  }
  try {
    crypto::readPskEntries(set, own, peer);
  } catch (const plat::Exception&) {
  }

  mbedtls_mpi x;
  mbedtls_mpi_init(&x);
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  rdr::ByteReader reader;
  try {
    crypto::bigNumReadV(in, x, reader, 512);
    mbedtls_mpi_lset(&x, 0);
    crypto::bigNumReadF(in, x, 1 + (size % 64), reader);
  } catch (const plat::Exception&) {
  }
  mbedtls_mpi_free(&x);
  return 0;
}
