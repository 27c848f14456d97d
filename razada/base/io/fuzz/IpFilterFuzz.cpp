// Address-filter texts from settings: parsing never crashes, and what a
// filter prints reads back as the same filter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/IpFilter.h"
#include "io/IpInfo.h"
#include "plat/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  io::IpFilter filter(text.c_str());
  const plat::String shown = filter.toString();
  io::IpFilter again(shown.c_str());
  if (std::strcmp(again.toString().c_str(), shown.c_str()) != 0) std::abort();
  const io::IpInfo peers[] = {io::IpInfo("10.1.2.3", 0), io::IpInfo("::1", 0), io::IpInfo("fe80::1", 0)};
  for (const io::IpInfo& peer : peers)
    if (filter.check(peer) != again.check(peer)) std::abort();
  if (filter.hadBadRule() && (filter.admitsLength(4) || filter.admitsLength(16))) std::abort();
  return 0;
}
