// One share entry as a peer sends it: read, its name validated, and what
// passes written back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ft/FileMetadata.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  ft::FileMetadata entry;
  try {
    entry.read(in);
    entry.validateName();
  } catch (const plat::Exception&) {
    return 0;
  }
  rdr::MemOutStream out;
  entry.write(out);
  const size_t used = static_cast<size_t>(in.pos());
  if (static_cast<size_t>(out.length()) != used || std::memcmp(out.data(), data, used) != 0)
    std::abort();
  return 0;
}
