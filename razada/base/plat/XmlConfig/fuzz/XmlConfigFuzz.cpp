#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "XmlConfig/XmlConfig.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"

// A document imports or is refused with an exception of the platform family
// that leaves the configuration alone; what imports exports to a document
// that imports again into the same text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  plat::Configuration config("Fuzz");
  config.setLogChanges(false);
  plat::BoolParameter kept("Kept", "stays on failure", true, false, &config);
  try {
    plat::XmlConfig::fromXml(config, text.c_str(), nullptr);
  } catch (const plat::Exception&) {
    if (config.firstParam() != &kept || kept.next() != nullptr) abort();
    return 0;
  }
  plat::String first = plat::XmlConfig::toXml(config, true, true, nullptr);
  plat::Configuration again("Again");
  again.setLogChanges(false);
  plat::XmlConfig::fromXml(again, first.get(), nullptr);
  plat::String second = plat::XmlConfig::toXml(again, true, true, nullptr);
  if (std::strcmp(first.get(), second.get()) != 0) abort();
  return 0;
}
