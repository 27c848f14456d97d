#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat::test {

// The VmFlags of the mapping of /proc/self/smaps holding p ("" when none
// does), with a space before and after each flag.
inline std::string vmFlagsOf(const void* p) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  FILE* f = std::fopen("/proc/self/smaps", "r");
  if (!f) return "";
  char line[512];
  bool inside = false;
  std::string flags;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long start = 0, end = 0;
    char dash = 0;
    if (std::sscanf(line, "%lx%c%lx", &start, &dash, &end) == 3 && dash == '-') {
      inside = at >= start && at < end;
      continue;
    }
    if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      flags = line + 8;
      while (!flags.empty() && (flags.back() == '\n' || flags.back() == ' ')) flags.pop_back();
      flags += ' ';
      break;
    }
  }
  std::fclose(f);
  return flags;
}

inline bool hasVmFlag(const void* p, const char* flag) {
  return vmFlagsOf(p).find(std::string(" ") + flag + " ") != std::string::npos;
}

// Whether n bytes at p are all zero; reads memory the sanitizer build holds
// poisoned (a secure heap's free blocks).
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
inline bool
allZero(const void* p, size_t n) {
  const volatile uint8_t* b = static_cast<const volatile uint8_t*>(p);
  for (size_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

}  // namespace plat::test
