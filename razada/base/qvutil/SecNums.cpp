#include "qvutil/SecNums.h"

#include <algorithm>

#include "plat/Assert.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qvutil {

void SecNums::read(rdr::InStream& in) {
  values_.clear();
  uint16_t count = in.readU16();
  // The count is at most 65535, so the list's size is bounded by the wire.
  values_.reserve(count);
  for (uint16_t i = 0; i < count; i++) values_.push_back(in.readU16());
}

void SecNums::write(rdr::OutStream& out) const {
  PLAT_ASSERT(size() < 65536);
  out.writeU16(static_cast<uint16_t>(values_.size()));
  for (uint32_t v : values_) out.writeU16(static_cast<uint16_t>(v));
}

bool SecNums::contains(uint32_t value) const {
  return std::find(values_.begin(), values_.end(), value) != values_.end();
}

void SecNums::remove(uint32_t value) { std::erase(values_, value); }

}  // namespace qvutil
