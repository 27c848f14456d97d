// A peer's candidate list as it arrives: the document is decoded, the list
// read, and each candidate written back and read again, which must give the
// same candidate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosted/Bed.h"
#include "hosted/Candidate.h"

namespace {

// Checks that candidates survive a round trip: the input is decoded and read as a list, which is
// written, encoded, decoded and read again, then compared entry by entry. Texts may be null, and
// null equals only null.
bool same(const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }

bool sameText(const plat::String& a, const plat::String& b) { return same(a.get(), b.get()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<hosted::Candidate> list;
  try {
    hosted::BedReader reader(data, size);
    hosted::BedPtr value = hosted::bedDecode(reader, nullptr, true);
    list = hosted::candidatesFromBed(value->asMap());
  } catch (const plat::Exception&) {
    // Input that is refused ends the run normally.
    return 0;
  }
  hosted::BedMap written;
  hosted::candidatesToBed(list, written);
  std::vector<uint8_t> doc = hosted::bedEncode(written);
  hosted::BedReader reader(doc.data(), doc.size());
  // Outside the try on purpose: a document written from accepted candidates must be readable, so
  // an exception here ends the run as a failure.
  std::vector<hosted::Candidate> back =
      hosted::candidatesFromBed(hosted::bedDecode(reader, nullptr, true)->asMap());
  // Checked first, as the loop indexes both lists by the same i.
  if (back.size() != list.size()) std::abort();
  for (size_t i = 0; i < list.size(); i++) {
    const hosted::Candidate& a = list[i];
    const hosted::Candidate& b = back[i];
    if (a.kind() != b.kind() || !sameText(a.address().toText(), b.address().toText()) ||
        !same(a.address().transport(), b.address().transport()))
      std::abort();
    // Both kinds are known to be equal by now, so relayed() is asked of relayed candidates only.
    if (a.kind() == hosted::Candidate::Relayed &&
        (!sameText(a.relayed().to().toText(), b.relayed().to().toText()) ||
         !sameText(a.relayed().via().toText(), b.relayed().via().toText())))
      std::abort();
  }
  return 0;
}
