#include "fops/LocalFsRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "fops/Beneath.h"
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

LocalFsRoot::LocalFsRoot(const char* rootFolder, bool confine) {
  PLAT_ASSERT_THROW(plat::isAbsolutePath(rootFolder));
  size_t n = std::strlen(rootFolder);
  while (n > 1 && rootFolder[n - 1] == '/') n--;
  root_ = plat::String(rootFolder, static_cast<int>(n));
  plat::DString p;
  p.append(root_.c_str());
  if (n > 1) p.append("/");
  prefix_ = p.take();
  confined_ = confine && !isWholeFileSystem();
}

int LocalFsRoot::open(const char* relativePath, int flags, mode_t mode) const {
  const char* rel = relativePath ? relativePath : "";
  int fd;
  if (confined_) {
    // The root itself is the administrator's choice and may be a link.
    int rootFd = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, "<root>");
    fd = openBeneath(rootFd, rel, flags, mode);
    // A link out of the shared folder is a place the viewer may not go.
    int err = fd < 0 && errno == EXDEV ? EACCES : errno;
    ::close(rootFd);
    errno = err;
  } else {
    plat::String full = fullPath(rel);
    fd = ::open(full.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, full.c_str());
  }
  // Only the relative path: what the server logs and answers never shows
  // where its shared folder lies.
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, *rel ? rel : "<root>");
  return fd;
}

int LocalFsRoot::openFolder(const char* relativePath, bool make) const {
  const char* rel = relativePath ? relativePath : "";
  try {
    return open(rel, O_PATH | O_DIRECTORY);
  } catch (const plat::SystemException& e) {
    if (!make || e.err() != ENOENT) throw;
  }
  // Element by element from the root, each made when missing and opened
  // as open() would.
  std::string path;
  for (const char* p = rel;;) {
    const char* slash = std::strchr(p, '/');
    std::string element(p, slash ? static_cast<size_t>(slash - p) : std::strlen(p));
    if (!element.empty()) {
      if (!path.empty()) path += '/';
      path += element;
      int parent = open(path.size() > element.size()
                            ? path.substr(0, path.size() - element.size() - 1).c_str()
                            : "",
                        O_PATH | O_DIRECTORY);
      int made = ::mkdirat(parent, element.c_str(), 0700);
      int err = errno;
      ::close(parent);
      if (made != 0 && err != EEXIST)
        throw plat::SystemExceptionFmt("mkdir(%s)", err, logName(path.c_str()).c_str());
    }
    if (!slash) break;
    p = slash + 1;
  }
  return open(rel, O_PATH | O_DIRECTORY);
}

plat::String LocalFsRoot::logName(const char* relativePath) const {
  const char* rel = relativePath ? relativePath : "";
  if (!confined_) return fullPath(rel);
  return plat::String(*rel ? rel : "<root>");
}

int LocalFsRoot::openParent(const char* relativePath, plat::String& last) const {
  const char* rel = relativePath ? relativePath : "";
  const char* slash = std::strrchr(rel, '/');
  PLAT_ASSERT_THROW(*rel && (!slash || slash[1]));
  last = plat::String(slash ? slash + 1 : rel);
  plat::String parent = slash ? plat::String(rel, static_cast<int>(slash - rel)) : plat::String("");
  return open(parent.c_str(), O_PATH | O_DIRECTORY);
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
