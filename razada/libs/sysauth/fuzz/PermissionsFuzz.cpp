// A Permissions value from a server configuration, read into a principal list
// without a name resolver. An invalid permission text may throw the
// permission class's error and nothing else; what is read writes a value that
// reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sysauth/SecurityPrincipal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A configuration value is a C text: a NUL byte ends it.
  std::string value(reinterpret_cast<const char*>(data), size);
  sysauth::SecurityPrincipalList list;
  try {
    list.parse(value.c_str());
  } catch (qvauth::Permissions::ParseException&) {
  }
  plat::String written = list.toString();
  sysauth::SecurityPrincipalList again;
  again.parse(written.get());
  if (std::strcmp(again.toString().get(), written.get()) != 0) __builtin_trap();

  for (int i = 0; i < list.size(); i++) {
    sysauth::SecurityPrincipal& p = list.at(i);
    if (list.find(p.name(), p.isGroup()) < 0) __builtin_trap();
    p.getDisplayName();
  }
  list.keepStandardGroups();
  return 0;
}
