#include "plat/FlagNames.h"

#include <string>

#include "plat/DString.h"

namespace plat {

String flagNames(const FlagName* table, size_t count, uint64_t value) {
  if (value == 0) return String("<none>");
  std::string s;
  for (size_t i = 0; i < count; i++) {
    const FlagName& f = table[i];
    if (f.mask == 0 || (value & f.mask) != f.mask) continue;
    if (!s.empty()) s += ' ';
    s += f.name;
    value &= ~f.mask;
  }
  if (value) {
    if (!s.empty()) s += ' ';
    s += strFormat("0x%lx", static_cast<unsigned long>(value)).c_str();
  }
  return String(s.c_str());
}

}  // namespace plat
