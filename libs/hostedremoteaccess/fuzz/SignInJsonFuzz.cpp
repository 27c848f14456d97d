// The sign-in answers' readers from arbitrary JSON: the 202 factor list and
// the user record.
#include <cstddef>
#include <cstdint>

#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/SecondFactorRequest.h"
#include "hostedremoteaccess/UserData.h"
#include "plat/Json.h"

// Parses the input once and gives the same object to the second-factor reader and then to the user
// reader, trapping when a factor breaks its digit range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  plat::MBuf body;
  body.assign(static_cast<int32_t>(size), data);
  // Declared outside the try because both readers below use it.
  plat::SharedPtr<plat::JsonObject> top;
  try {
    top = hostedremoteaccess::parseJsonBody(body, "application/json");
  } catch (const plat::Exception&) {
    return 0;
  }
  try {
    hostedremoteaccess::SecondFactorRequest r =
        hostedremoteaccess::SecondFactorRequest::fromJson(*top, 1234);
    // A backup factor that was read must ask for 1 to 100 digits: 0 or 101 traps, while 1 and 100
    // pass.
    for (const auto& f : r.factors)
      if (f.type == hostedremoteaccess::SecondFactorRequest::Factor::BACKUP &&
          (f.backupDigits < 1 || f.backupDigits > 100))
        __builtin_trap();
  } catch (const plat::Exception&) {
  }
  // A separate try, so a body the factor reader refuses still reaches the user reader.
  try {
    hostedremoteaccess::UserData u =
        hostedremoteaccess::UserData::fromJson(*top, "\"e\"", "login@example.com", "A B C");
    u.setPhone("1");
    (void)u.firstName();
  } catch (const plat::Exception&) {
  }
  return 0;
}
