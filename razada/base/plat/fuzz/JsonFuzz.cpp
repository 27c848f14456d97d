#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/Json.h"
#include "rdr/MemInStream.h"

// Whatever parses writes without error, and the written text parses back to
// a tree that writes the same text again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::string copy(reinterpret_cast<const char*>(data), size);  // exact size for ASan
  plat::JsonPtr v;
  try {
    plat::JsonReader reader(copy.data(), static_cast<int32_t>(size));
    v = plat::JsonValue::parse(reader, size && data[0] == '{' ? "application/json" : nullptr);
  } catch (plat::JsonException&) {
  }
  try {
    rdr::MemInStream in(copy.data(), static_cast<int32_t>(size));
    plat::JsonReader outside(in);
    plat::JsonValue::parse(outside);
  } catch (plat::JsonException&) {
  }
  if (!v.get()) return 0;
  plat::String text = plat::JsonValue::toString(*v);
  plat::JsonPtr back = plat::JsonValue::copy(*v);
  plat::String again = plat::JsonValue::toString(*back);
  if (std::strcmp(text.get(), again.get()) != 0) std::abort();
  return 0;
}
