/*
 * Turns a configuration text into security type numbers by splitting it at commas and trying each
 * item first as a type name, then as a family with an optional key size.
 */
#include "rfb/SecTypeList.h"

#include <cstring>
#include <string>

#include "plat/NumParse.h"
#include "rfb/SecTypes.h"

namespace rfb {

namespace {

void parseItem(const std::string& item, std::vector<uint32_t>& list) {
  if (uint32_t number = secTypeNum(item.c_str())) {
    list.push_back(number);
    return;
  }
  std::string family = item;
  int32_t bits = 0;
  // Zero bits with min set lets a bare family name select all its members.
  bool min = true;
  size_t colon = item.find(':');
  if (colon != std::string::npos) {
    family = item.substr(0, colon);
    std::string size = item.substr(colon + 1);
    if (size.empty()) return;
    const char* cursor = size.c_str();
    if (!plat::parseInt(bits, cursor)) return;
    size_t rest = std::strlen(cursor);
    min = rest > 0 && cursor[rest - 1] == '+';
  }
  const uint32_t* members = secTypeFamilyMembers(family.c_str());
  if (!members) return;
  for (; *members; ++members) {
    int memberBits = secTypeBits(*members);
    // "RA2:128" appends 13 and 5, "RA2:128+" appends 13, 133, 5, 129. Nothing removes duplicates,
    // so "RA2_128,RA2" lists 5 twice.
    if (memberBits == bits || (min && memberBits > bits)) list.push_back(*members);
  }
}

}  // namespace

void parseSecTypeList(const char* text, std::vector<uint32_t>& list) {
  if (!text) return;
  std::string copy(text);
  size_t start = 0;
  for (;;) {
    size_t comma = copy.find(',', start);
    parseItem(copy.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
              list);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

}  // namespace rfb
