#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plat/Exception.h"
#include "plat/ObfPasswd.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

// Stored passwords come from settings files and peers: any bytes either read
// back or fail with an exception, and what reads back writes back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    plat::SecureString pw = plat::ObfPasswd::unobfuscate(data, size);
    plat::MBuf again;
    plat::ObfPasswd::obfuscate(again, pw.get());
    plat::SecureString back = plat::ObfPasswd::unobfuscate(again);
    if (pw.isNull() != back.isNull() || (pw.get() && std::strcmp(pw.get(), back.get()) != 0))
      std::abort();
  } catch (plat::Exception&) {
  }
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    for (;;) plat::readObfPasswd(in);
  } catch (plat::Exception&) {
  }
  return 0;
}
