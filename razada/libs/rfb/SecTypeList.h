#pragma once

#include <cstdint>
#include <vector>

namespace rfb {

// Appends the security types a configuration text selects: comma-separated
// items, each a type name or FAMILY[:BITS[+]]. Items not understood select
// nothing; the list is not emptied first.
void parseSecTypeList(const char* text, std::vector<uint32_t>& list);

}  // namespace rfb
