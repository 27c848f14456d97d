#include "fops/Path.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/PathName.h"
#include "plat/Utf8.h"

namespace fops {

BadPath::BadPath(const char* text) : plat::Exception(text) { setType("BadPath"); }

BadPath::~BadPath() = default;

namespace {

void checkElement(const char* element, size_t length, unsigned flags, bool knownUtf8 = false) {
  if (length == 0) {
    if (flags & kPathAllowEmpty) return;
    throw BadPath("Invalid path: empty");
  }
  if (!knownUtf8 && !plat::isValidUtf8(element, element + length))
    throw BadPath("Invalid path: bad UTF-8");
  if (std::memchr(element, '/', length)) throw BadPath("Invalid path: element contains /");
  if ((flags & kPathNoBackslash) && std::memchr(element, '\\', length))
    throw BadPath("Invalid path: element contains \\");
  if (element[0] == '.' && (length == 1 || (length == 2 && element[1] == '.')))
    throw BadPath("Invalid path: . or ..");
}

}  // namespace

void checkPath(const char* path, unsigned flags) {
  if (!path) throw BadPath("Invalid path: null");
  if (path[0] == '/') throw BadPath("Invalid path: starts with /");
  for (const char* p = path;;) {
    const char* slash = std::strchr(p, '/');
    size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    checkElement(p, n, flags);
    if (!slash) break;
    p = slash + 1;
  }
}

void checkPathElement(const char* element, unsigned flags) {
  checkElement(element ? element : "", element ? std::strlen(element) : 0, flags);
}

void checkPathElementUtf8(const char* element, size_t length, unsigned flags) {
  checkElement(element ? element : "", element ? length : 0, flags, true);
}

plat::String joinPath(const plat::String& folder, const char* name) {
  const char* f = folder.c_str();
  if (!name || !*name) return plat::String(f);
  size_t fl = std::strlen(f);
  plat::DString s;
  s.append(f);
  if (fl == 0 || f[fl - 1] != '/') s.append("/");
  s.append(name);
  return s.take();
}

plat::String composePath(const char* parent, const char* name) {
  PLAT_ASSERT_THROW(name && name[0] != '/');
  if (!parent || !*parent) return plat::String(name);
  PLAT_ASSERT_THROW(parent[0] != '/');
  plat::DString s;
  s.append(parent);
  s.append("/");
  s.append(name);
  return s.take();
}

plat::String numberedName(const char* folder, const char* name, int n) {
  plat::DString s;
  s.appendf("%s/", folder);
  s.append(numberedElement(name, n).c_str());
  return s.take();
}

plat::String numberedElement(const char* name, int n) {
  plat::String clean = plat::sanitiseFileName(name, '-');
  const char* dot = std::strrchr(clean.c_str(), '.');
  plat::DString s;
  s.append(dot ? plat::String(clean.c_str(), static_cast<int>(dot - clean.c_str())).c_str()
               : clean.c_str());
  if (n > 0) s.appendf("(%d)", n);
  if (dot) s.append(dot);
  return s.take();
}

}  // namespace fops
