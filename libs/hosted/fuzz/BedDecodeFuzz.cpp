// One BED document as a peer sends it. The first byte's bit 0 sets the
// top-level checks. What decodes must re-encode to bytes that decode to the
// same bytes again, and its text form must be made without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hosted/Bed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool topLevel = data[0] & 1;
  hosted::BedPtr value;
  try {
    hosted::BedReader reader(data + 1, size - 1);
    value = hosted::bedDecode(reader, hosted::kBedContentType, topLevel);
  } catch (const plat::Exception&) {
    return 0;
  }
  std::vector<uint8_t> once = hosted::bedEncode(*value);
  hosted::BedReader again(once.data(), once.size());
  hosted::BedPtr back = hosted::bedDecode(again, nullptr, false);
  if (hosted::bedEncode(*back) != once) std::abort();
  (void)value->text();
  return 0;
}
