#include "fops/LocalFsRoot.h"

#include <cctype>
#include <cstring>
#include <string>

#include "fops/Path.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/PathName.h"

namespace fops {

namespace {

// Linux file systems tell case apart: "/HOME/USER/x" is not below "/home/user".
plat::BoolParameter gCaseSensitive("_FopsCaseSensitive", "", true);

std::string upper(const char* s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

plat::BoolParameter& caseSensitiveParam() { return gCaseSensitive; }

LocalFsRoot::LocalFsRoot(const char* rootFolder) {
  PLAT_ASSERT_THROW(plat::isAbsolutePath(rootFolder));
  size_t n = std::strlen(rootFolder);
  while (n > 1 && rootFolder[n - 1] == '/') n--;
  root_ = plat::String(rootFolder, static_cast<int>(n));
  plat::DString p;
  p.append(root_.c_str());
  if (n > 1) p.append("/");
  prefix_ = p.take();
}

plat::String LocalFsRoot::fullPath(const char* relativePath) const {
  return joinPath(root_, relativePath);
}

bool LocalFsRoot::isWholeFileSystem() const { return std::strcmp(root_.c_str(), "/") == 0; }

plat::String LocalFsRoot::resolve(const char* full, bool mustBeInside) const {
  size_t n = std::strlen(prefix_.c_str());
  bool inside;
  if (gCaseSensitive)
    inside = std::strncmp(full, prefix_.c_str(), n) == 0;
  else
    inside = upper(full).compare(0, n, upper(prefix_.c_str())) == 0;
  if (full[0] == '/' && inside) {
    const char* rest = full + n;
    checkPath(rest, kPathAllowEmpty);
    return plat::String(rest);
  }
  if (mustBeInside) throw BadPath("Path is not absolute or not within root dir");
  return plat::String("");
}

}  // namespace fops
