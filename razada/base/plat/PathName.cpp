#include "plat/PathName.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plat/StrUtil.h"

namespace plat {

namespace {

using Components = std::vector<std::string_view>;

bool isDotDot(std::string_view c) { return c == ".."; }

// The cleaned components; `absolute` tells whether the root leads them.
Components clean(const char* path, bool& absolute) {
  Components out;
  absolute = isAbsolutePath(path);
  if (!path) return out;
  const char* p = path;
  while (*p) {
    p = skipSlashes(p);
    const char* end = std::strchr(p, '/');
    if (!end) end = p + std::strlen(p);
    std::string_view c(p, end - p);
    p = end;
    if (c.empty() || c == ".") continue;
    if (isDotDot(c)) {
      if (!out.empty() && !isDotDot(out.back())) {
        out.pop_back();
        continue;
      }
      if (absolute) continue;  // nothing above the root
    }
    out.push_back(c);
  }
  return out;
}

String join(bool absolute, const Components& parts, size_t count) {
  std::string s;
  if (absolute) s = "/";
  for (size_t i = 0; i < count; i++) {
    if (i) s += '/';
    s.append(parts[i]);
  }
  if (s.empty()) s = ".";
  return String(s.c_str());
}

}  // namespace

bool isAbsolutePath(const char* path) { return path && path[0] == '/'; }

bool isNotRootPath(const char* path) { return !path || std::strcmp(path, "/") != 0; }

const char* skipSlashes(const char* path) {
  while (path && *path == '/') path++;
  return path;
}

String normalisePath(const char* path) {
  bool absolute;
  Components parts = clean(path, absolute);
  return join(absolute, parts, parts.size());
}

String dirName(const char* path) {
  bool absolute;
  Components parts = clean(path, absolute);
  if (!absolute && (parts.empty() || isDotDot(parts.back()))) {
    // "." and ".." paths have their folder one level further up.
    std::string s;
    for (auto c : parts) s.append(c).append("/");
    s += "..";
    return String(s.c_str());
  }
  return join(absolute, parts, parts.empty() ? 0 : parts.size() - 1);
}

String baseName(const char* path, const char* suffix) {
  bool absolute;
  Components parts = clean(path, absolute);
  if (parts.empty()) return String(absolute ? "/" : ".");
  if (isDotDot(parts.back())) return String(".");
  std::string_view last = parts.back();
  size_t n = suffix ? std::strlen(suffix) : 0;
  if (n && last.size() > n && strncasecmp(last.data() + last.size() - n, suffix, n) == 0)
    last.remove_suffix(n);
  return String(last.data(), static_cast<int>(last.size()));
}

String sanitiseFileName(const char* name, char replacement) {
  String out(name);
  for (char* p = out.buf(); p && *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '/') *p = replacement;
  }
  return out;
}

size_t reservedDeviceNameLength(const char* name) {
  if (!name) return 0;
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL"};
  auto matches = [name](const char* dev, size_t n) {
    return strncasecmp(name, dev, n) == 0 && (name[n] == '\0' || name[n] == '.');
  };
  for (const char* dev : kFixed)
    if (matches(dev, 3)) return 3;
  for (const char* prefix : {"COM", "LPT"}) {
    for (char d = '1'; d <= '9'; d++) {
      char dev[5] = {prefix[0], prefix[1], prefix[2], d, '\0'};
      if (matches(dev, 4)) return 4;
    }
  }
  return 0;
}

}  // namespace plat
