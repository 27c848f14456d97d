// The lookups on received bytes: the first byte is the key's length, then
// the key, then the document. Finding the encoded value and decoding the
// map must agree on whether the key is there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hosted/Bed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t keyLength = data[0] < size - 1 ? data[0] : size - 1;
  std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
  const uint8_t* doc = data + 1 + keyLength;
  size_t docSize = size - 1 - keyLength;
  bool found = false;
  try {
    auto range = hosted::bedFindEncodedValue(doc, docSize, key);
    if (range.first >= range.second || range.second > docSize) std::abort();
    found = true;
  } catch (const plat::Exception&) {
  }
  try {
    hosted::BedReader reader(doc, docSize);
    hosted::BedPtr value = hosted::bedDecode(reader, nullptr, true);
    const hosted::BedMap& map = value->asMap();
    if (found != (map.find(key) != map.end())) std::abort();
    try {
      map.get(key);
      (void)map.getSeqOrEmpty(key);
    } catch (const hosted::BedException&) {
    }
    (void)hosted::bedToText(doc, docSize, nullptr);
  } catch (const plat::Exception&) {
  }
  return 0;
}
