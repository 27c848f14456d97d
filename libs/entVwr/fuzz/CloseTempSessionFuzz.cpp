// "closeTempSession" as the address book reads it from a connection
// process: three whole texts of the right kinds, written back the same, or
// a refusal; nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "entVwr/CModuleZitherAbBeckon.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  entVwr::CloseTempSession m;
  try {
    m = entVwr::readCloseTempSession(in);
  } catch (const plat::Exception&) {
    return 0;
  }
  rdr::MemOutStream out;
  entVwr::writeCloseTempSession(out, m);
  rdr::MemInStream again(out.data(), static_cast<int32_t>(out.length()));
  const entVwr::CloseTempSession back = entVwr::readCloseTempSession(again);
  if (back.teamId != m.teamId || back.reason != m.reason || back.sessionId != m.sessionId)
    std::abort();
  return 0;
}
