#include "AppFiles.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "plat/Resources.h"

namespace host {

const char* const kAppScheme = "qtm-app";
const char* const kAppOrigin = "qtm-app://app";

namespace {

constexpr size_t kMaxPath = 1024;

struct MimeEntry {
  const char* ext;
  const char* type;
};

// Module scripts run only when served as JavaScript.
constexpr MimeEntry kMimeTypes[] = {
    {"html", "text/html"},        {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"}, {"map", "application/json"},
    {"svg", "image/svg+xml"},     {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},         {"webp", "image/webp"},
    {"ico", "image/x-icon"},      {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},          {"txt", "text/plain"},
    {"wasm", "application/wasm"},
};

bool safePath(const char* path) {
  size_t n = std::strlen(path);
  if (n == 0 || n > kMaxPath || path[0] != '/') return false;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '%') return false;
  }
  // No "." or ".." segment and no empty one but a trailing "/".
  const char* seg = path + 1;
  while (*seg) {
    const char* end = std::strchr(seg, '/');
    size_t len = end ? static_cast<size_t>(end - seg) : std::strlen(seg);
    if ((len == 0 && end) || (len == 1 && seg[0] == '.') ||
        (len == 2 && seg[0] == '.' && seg[1] == '.'))
      return false;
    if (!end) break;
    seg = end + 1;
  }
  return true;
}

}  // namespace

const char* mimeTypeFor(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  if (dot && dot[1]) {
    for (const MimeEntry& e : kMimeTypes)
      if (strcasecmp(dot + 1, e.ext) == 0) return e.type;
  }
  return "application/octet-stream";
}

bool findAppFile(const char* path, AppFile& file) {
  if (!path || !safePath(path)) return false;
  std::string name = "app";
  name += path;
  if (name.back() == '/') name += "index.html";
  plat::Resources::Entry e = plat::Resources::get(name.c_str());
  if (!e.data) return false;
  file.data = e.data;
  file.size = e.size;
  file.mimeType = mimeTypeFor(name.c_str());
  return true;
}

}  // namespace host
