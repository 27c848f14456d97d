/*
 * Feeds arbitrary bytes to the variable reader and, when they form a map, checks that writing and
 * rereading it loses nothing; a difference aborts the process.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/Exception.h"
#include "qvexpr/Variables.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

// Equal sizes let both iterators advance together. The type codes are compared too, since the
// number 5 equals true.
bool sameMaps(const qvexpr::VariableMap& a, const qvexpr::VariableMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (!(i->first == j->first) || !i->second->equals(*j->second) ||
        i->second->typeCode() != j->second->typeCode())
      return false;
  return true;
}

}  // namespace

// A map read from any bytes either fails cleanly or, written again, reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvexpr::VariableReader reader;
  try {
    rdr::MemInStream in(data, static_cast<int32_t>(size));
    qvexpr::readVariables(reader, in, 64);
  } catch (const plat::Exception&) {
    return 0;
  }
  rdr::MemOutStream out;
  qvexpr::writeVariables(reader.map, out);
  rdr::MemInStream again(out.data(), out.length());
  qvexpr::VariableReader second;
  // Outside the try: bytes the writer made must be readable, so an exception here is not caught.
  qvexpr::readVariables(second, again, 64);
  if (!sameMaps(reader.map, second.map)) std::abort();
  return 0;
}
