// mDNS browse results as the address book's "Local network" scope takes
// them: a run of announcements and withdrawals whose names, types and
// domains are whatever the network says. Each record the scope holds names
// its service by an endpoint that reads back as the announced parts, and the
// scope stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/Timer.h"
#include "zeroconf/Endpoint.h"
#include "zeroconf/ZeroconfRecBrowser.h"

namespace {

struct NoBrowse : zeroconf::ZeroconfBrowser {};

// The next text of the input: up to a NUL byte or its end.
std::string next(const uint8_t*& p, const uint8_t* end) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
  const uint8_t* stop = nul ? nul : end;
  std::string text(reinterpret_cast<const char*>(p), size_t(stop - p));
  p = nul ? nul + 1 : end;
  return text;
}

}  // namespace

// Each result: a byte (its low bit: announced, else withdrawn), then the
// name, the type and the domain, each ended by a NUL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::TimerManager timers(true);
  zeroconf::ZeroconfRecBrowser browser(nullptr, nullptr, "");
  browser.setBrowserFactory([](zeroconf::ZeroconfBrowserCallback*, const char*, const char*) {
    return std::make_unique<NoBrowse>();
  });
  browser.setPaused(false);
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  int results = 0;
  while (p < end && results++ < 5000) {
    const bool added = (*p++ & 1) != 0;
    const std::string name = next(p, end), type = next(p, end), domain = next(p, end);
    browser.serviceFound(nullptr, added, name.c_str(), type.c_str(), domain.c_str(), 0, -1);
  }
  if (browser.size() > zeroconf::ZeroconfRecBrowser::kMaxRecords) std::abort();
  vwr::ServerRecs records;
  browser.getRecs("mdns:", records);
  for (const vwr::ServerRecPtr& rec : records) {
    const char* host = rec->host();
    if (!host || !zeroconf::isMdnsEndpoint(host)) std::abort();
    plat::String name, type, domain;
    try {
      zeroconf::parseEndpoint(host, &name, &type, &domain);
    } catch (const plat::Exception&) {
      std::abort();
    }
    if (std::strcmp(rec->props[plat::String("BrowsedName")].c_str(), name.c_str()) != 0)
      std::abort();
    if (!(rec->uuid == ab::textUuid(host))) std::abort();
  }
  return 0;
}
