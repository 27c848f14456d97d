#include "plat/unix/StackTrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plat/DString.h"

namespace os {

void getStackTrace(std::vector<plat::String>& lines) {
  void* frames[63];
  int n = ::backtrace(frames, 63);
  // Leave out this function's frame (and any of the capture machinery above it).
  int first = 1;
  for (int i = 0; i < n && i < 4; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) && info.dli_saddr == reinterpret_cast<void*>(&getStackTrace)) {
      first = i + 1;
      break;
    }
  }
  for (int i = first; i < n; ++i) {
    Dl_info info{};
    const char* module = "???";
    const char* symbol = nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(frames[i]);
    uintptr_t offset = 0;
    if (::dladdr(frames[i], &info)) {
      if (info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        module = slash ? slash + 1 : info.dli_fname;
      }
      if (info.dli_sname) {
        symbol = info.dli_sname;
        offset = addr - reinterpret_cast<uintptr_t>(info.dli_saddr);
      } else if (info.dli_fbase) {
        offset = addr - reinterpret_cast<uintptr_t>(info.dli_fbase);
      }
    }
    int status = -1;
    char* demangled = symbol ? abi::__cxa_demangle(symbol, nullptr, nullptr, &status) : nullptr;
    plat::DString line;
    line.appendf("%-3d %-24s 0x%016lx %s + %lu", i - first, module, static_cast<unsigned long>(addr),
                 demangled ? demangled : symbol ? symbol : "???", static_cast<unsigned long>(offset));
    std::free(demangled);
    lines.push_back(line.take());
  }
}

}  // namespace os
