// Directory entries and server-connection answers from arbitrary JSON: any
// fault is an exception of the readers, never a crash.
#include <cstddef>
#include <cstdint>

#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "plat/Json.h"

// Parses the input once as a JSON body, then gives the object to the entry reader, element by
// element and whole, and to the connection reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  plat::MBuf body;
  // The bound of 1 << 20 bytes above keeps the size within int32_t, so the cast loses nothing.
  body.assign(static_cast<int32_t>(size), data);
  try {
    plat::SharedPtr<plat::JsonObject> top =
        hostedremoteaccess::parseJsonBody(body, "application/json");
    if (plat::JsonArray* entries = top->findArray("entries")) {
      for (const auto& e : entries->elements()) {
        // Each element has its own try, so a refused one does not keep the later ones from being
        // read.
        try {
          hostedremoteaccess::ServerEntry::create(e->asObject());
        } catch (const plat::Exception&) {
        }
      }
    }
    try {
      hostedremoteaccess::ServerEntry::create(*top);
    } catch (const plat::Exception&) {
    }
    hostedremoteaccess::SvrConnInfo info;
    hostedremoteaccess::SvrConnInfo::fromJson(info, *top, 0);
  } catch (const plat::Exception&) {
  }
  (void)hostedremoteaccess::parseErrorCodes(body, "application/json");
  return 0;
}
