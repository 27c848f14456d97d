#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/ConfigFile.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

// Reads name=value text into a map; false when the text is refused.
bool readText(const void* data, size_t size, plat::ConfigMap& map) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    plat::readConfigMap(in, map);
    return true;
  } catch (plat::Exception&) {
    return false;
  }
}

std::string writeText(const plat::ConfigMap& map) {
  rdr::MemOutStream out;
  plat::writeConfigMap(out, map);
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

}  // namespace

// A file read and written once is a fixed point: reading and writing it again
// gives the same bytes and the same entries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string buf(reinterpret_cast<const char*>(data), size);
  plat::ConfigMap first;
  if (!readText(buf.data(), buf.size(), first)) return 0;
  std::string once = writeText(first);

  plat::ConfigMap second;
  if (!readText(once.data(), once.size(), second)) std::abort();
  std::string twice = writeText(second);
  if (once != twice) std::abort();
  if (first.size() != second.size()) std::abort();
  for (auto a = first.begin(), b = second.begin(); a != first.end(); ++a, ++b) {
    if (std::strcmp(a->first.get(), b->first.get()) != 0) std::abort();
    if (!(a->second == b->second)) std::abort();
  }
  return 0;
}
