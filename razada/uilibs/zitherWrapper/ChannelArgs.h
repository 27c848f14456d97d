#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "zitherWrapper/DataTypesVariant.h"

// Reading the arguments of calls from the interface. Each refuses a value
// it cannot take with an exception, which the callback channel turns into
// the error reply: the interface never reaches an assertion.
namespace ztw {

// An argument of the right kind but out of range, or a list of the wrong
// length.
class BadArgument : public plat::Exception {
 public:
  explicit BadArgument(const char* fmt, ...) PLAT_PRINTF(2, 3);
  ~BadArgument() override;
};

// The value as a list of exactly `count` elements.
const DataTypesVariant::List& listOf(const DataTypesVariant& value, size_t count);
// A double truncated toward zero; not-a-number, infinities and values whose
// whole part lies outside [min, max] are refused.
int32_t truncated(const DataTypesVariant& value, int32_t min = INT32_MIN, int32_t max = INT32_MAX);
// A window id: int32 or int64, zero or more.
int64_t windowIdOf(const DataTypesVariant& value);
// The map's value under the key; a missing key reads as null.
const DataTypesVariant& member(const DataTypesVariant& map, const char* key);

}  // namespace ztw
