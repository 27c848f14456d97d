// Chat extension bodies as a peer may send them, one after another: every
// input ends in bodies read or a refusal, and whatever was read writes back
// to the same bytes' meaning.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ChatExtension.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    while (!in.atEnd()) {
      rfbext::ChatBody body;
      if (!rfbext::ChatBody::read(in, body)) break;
      if (body.text.size() > rfbext::ChatBody::kMaxText ||
          body.name.size() > rfbext::ChatBody::kMaxName)
        std::abort();
      rdr::MemOutStream out;
      body.write(out);
      rdr::MemInStream again(out.data(), out.length());
      rfbext::ChatBody back;
      if (!rfbext::ChatBody::read(again, back) || !(back == body) || !again.atEnd()) std::abort();
    }
  } catch (plat::Exception&) {
  }
  return 0;
}
