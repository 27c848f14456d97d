// A page file of a page-image print job as the server writes it: decoded
// whole into its page buffer, or refused with an exception.
#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "print/PageImagePdf.h"
#include "rdr/MemInStream.h"
#include "rfb/ManagedPixelBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    print::PageHeader header;
    std::unique_ptr<rfb::ManagedPixelBuffer> pb = print::readPage(in, "fuzz", &header);
    (void)pb;
  } catch (const plat::Exception&) {
  }
  return 0;
}
