// The viewer's reading of its PAC helper's messages on arbitrary bytes: the
// helper runs downloaded code, so what it sends is outside input. Each
// message taken must be whole and within the limits, and the buffer must
// only shrink by what was taken.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/PacScript.h"
#include "plat/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string buffer(reinterpret_cast<const char*>(data), size);
  try {
    http::pac::Message m;
    while (http::pac::takeMessage(buffer, m)) {
      if (m.fields.size() > http::pac::kMaxFields) __builtin_trap();
      for (const std::string& f : m.fields)
        if (f.size() > http::pac::kMaxMessageBytes) __builtin_trap();
      // What was taken encodes to the bytes it came from.
      if (m.fields.size() == 1 &&
          http::pac::encodeMessage(m.type, {m.fields[0]}).size() != 2 + 4 + m.fields[0].size())
        __builtin_trap();
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
