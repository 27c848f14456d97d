// A listing page of the cloud address book ("/directory/1.0/addressbook"),
// as both kinds of records read it: whatever the body, a page reads or
// throws, and every record read has its entry's tag and copies whole.
#include <cstddef>
#include <cstdint>

#include "hostedremoteaccess/SyncOperations.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"

using namespace hostedremoteaccess;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(SyncOperations::kMaxListBytes)) return 0;
  plat::MBuf body;
  body.assign(static_cast<int32_t>(size), data);
  for (auto* decode : {&serverRecFromJson, &labelFromJson}) {
    int skipped = 0;
    try {
      for (const vwr::SyncablePtr& record :
           readListingPage(body, "application/json", decode, skipped)) {
        if (!record->getField("Sequence")) __builtin_trap();
        // A record read can be copied and compared, as the queue does.
        if (!record->clone()->equals(*record)) __builtin_trap();
      }
    } catch (const plat::Exception&) {
    }
  }
  return 0;
}
