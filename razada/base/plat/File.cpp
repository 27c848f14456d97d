#include "plat/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/DirEnum.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogDestFile.h"
#include "plat/PathName.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"

namespace plat {

namespace {

// Links followed before a path counts as looping.
constexpr int kMaxLinkDepth = 32;

bool isMissing(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

// Folders.

bool mkDir(const char* path, bool priv, bool makeExistingPrivate) {
  if (::mkdir(path, priv ? 0700 : 0777) == 0) return true;
  int err = errno;
  if (!isDirectory(path)) throw SystemExceptionFmt("mkDir(%s)", err, path);
  if (priv && makeExistingPrivate) fileMakePrivate(path);
  return false;
}

bool mkDirs(const char* path, bool priv, bool makeExistingPrivate) {
  try {
    return mkDir(path, priv, makeExistingPrivate);
  } catch (SystemException& e) {
    if (e.err() != ENOENT || std::strcmp(path, "/") == 0) throw;
  }
  String parent = dirName(path);
  if (std::strcmp(parent.c_str(), path) == 0) throw SystemExceptionFmt("mkDir(%s)", ENOENT, path);
  mkDirs(parent.get(), priv, false);
  return mkDir(path, priv, makeExistingPrivate);
}

bool mkDirMatchParent(const char* path, bool priv) {
  if (!mkDir(path, true, false)) return false;
  String parent = dirName(path);
  struct stat st {};
  if (::stat(parent.get(), &st) != 0) throw SystemException("mkDirMatchParent/stat", errno);
  if (::chown(path, st.st_uid, st.st_gid) != 0)
    throw SystemException("mkDirMatchParent/chown", errno);
  if (::chmod(path, st.st_mode & (priv ? 07700 : 07755)) != 0)
    throw SystemException("mkDirMatchParent/chmod", errno);
  return true;
}

namespace {

bool removeTree(const char* path) {
  DIR* dir = ::opendir(path);
  if (dir) {
    while (struct dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      String child = joinPath(path, e->d_name);
      struct stat st {};
      if (::lstat(child.get(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        removeTree(child.get());
      else
        ::unlink(child.get());
    }
    ::closedir(dir);
  }
  return ::rmdir(path) == 0;
}

}  // namespace

void rmDir(const char* path, bool recursive) {
  if (!rmDirNoThrow(path, recursive)) throw SystemExceptionFmt("rmDir(%s)", errno, path);
}

bool rmDirNoThrow(const char* path, bool recursive) {
  if (recursive) return removeTree(path);
  return ::rmdir(path) == 0;
}

void chDir(const char* path) {
  if (!chDirNoThrow(path)) throw SystemExceptionFmt("chDir(%s)", errno, path);
}

bool chDirNoThrow(const char* path) { return ::chdir(path) == 0; }

String getCwd() {
  for (size_t size = 1024;; size *= 2) {
    String buf = String::adopt(new char[size]);
    if (::getcwd(buf.buf(), size)) return buf;
    if (errno != ERANGE || size >= (size_t(1) << 24)) throw SystemException("getcwd", errno);
  }
}

bool isDirectory(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Files.

bool fileExists(const char* path) {
  struct stat st {};
  if (::stat(path, &st) == 0) return true;
  if (isMissing(errno)) return false;
  throw SystemExceptionFmt("fileExists(%s)", errno, path);
}

bool pathExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

int64_t fileGetSize(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) throw SystemExceptionFmt("fileGetSize(%s)", errno, path);
  return st.st_size;
}

int64_t fileGetTime(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) throw SystemExceptionFmt("fileGetTime(%s)", errno, path);
  return timeFromUnix(st.st_mtime);
}

void fileSetTime(const char* path, int64_t modTime, int64_t accessTime) {
  struct timeval tv[2];
  tv[1] = timeToTimeval(modTime);
  tv[0] = accessTime ? timeToTimeval(accessTime) : tv[1];
  if (::utimes(path, tv) != 0) throw SystemExceptionFmt("fileSetTime(%s)", errno, path);
}

int fileOpenFd(const char* path, int flags, mode_t perms) {
  int fd = fileOpenFdNoThrow(path, flags, perms);
  if (fd < 0) throw SystemExceptionFmt("fileOpenFd(%s)", errno, path);
  return fd;
}

int fileOpenFdNoThrow(const char* path, int flags, mode_t perms) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, perms);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FILE* fileFdOpen(const char* path, int flags, const char* mode, mode_t perms) {
  int fd = fileOpenFdNoThrow(path, flags, perms);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  if (!f) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

void fileRemove(const char* path) {
  if (!fileRemoveNoThrow(path)) throw SystemExceptionFmt("fileRemove(%s)", errno, path);
}

bool fileRemoveNoThrow(const char* path) { return ::remove(path) == 0; }

void fileRename(const char* oldPath, const char* newPath) {
  if (!fileRenameNoThrow(oldPath, newPath))
    throw SystemExceptionFmt("fileRename(%s,%s)", errno, oldPath, newPath);
}

bool fileRenameNoThrow(const char* oldPath, const char* newPath) {
  return ::rename(oldPath, newPath) == 0;
}

void fileMakePrivate(int fd, const char* path) {
  struct stat st {};
  if (fd >= 0) {
    if (::fstat(fd, &st) != 0) throw SystemException("fileMakePrivate/fstat", errno);
  } else if (::stat(path, &st) != 0) {
    throw SystemExceptionFmt("fileMakePrivate/stat(%s)", errno, path);
  }
  uid_t me = ::geteuid();
  if (st.st_uid != me) {
    if (fd >= 0) {
      if (::fchown(fd, me, static_cast<gid_t>(-1)) != 0)
        throw SystemException("fileMakePrivate/fchown", errno);
    } else if (::chown(path, me, static_cast<gid_t>(-1)) != 0) {
      throw SystemExceptionFmt("fileMakePrivate/chown(%s)", errno, path);
    }
  }
  if (st.st_mode & 077) {
    mode_t mode = st.st_mode & 07700;
    if (fd >= 0) {
      if (::fchmod(fd, mode) != 0) throw SystemException("fileMakePrivate/fchmod", errno);
    } else if (::chmod(path, mode) != 0) {
      throw SystemExceptionFmt("fileMakePrivate/chmod(%s)", errno, path);
    }
  }
}

void fileMakePrivate(FILE* file, const char* path) {
  fileMakePrivate(file ? ::fileno(file) : -1, path);
}

void fileMakePrivate(const char* path) { fileMakePrivate(-1, path); }

void fileMakeSticky(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) throw SystemExceptionFmt("fileMakeSticky/stat(%s)", errno, path);
  if (st.st_mode & S_ISVTX) return;
  if (::chmod(path, (st.st_mode & 07777) | S_ISVTX) != 0)
    throw SystemExceptionFmt("fileMakeSticky/chmod(%s)", errno, path);
}

bool fileCopyPerms(const char* path, int fd, mode_t keep) {
  struct stat st {};
  if (::stat(path, &st) != 0) {
    if (isMissing(errno)) return false;
    throw SystemExceptionFmt("fileCopyPerms/stat(%s)", errno, path);
  }
  if (::fchmod(fd, st.st_mode & 07777 & keep) != 0)
    throw SystemException("fileCopyPerms/fchmod", errno);
  return true;
}

bool fileCopyPerms(const char* path, FILE* file, mode_t keep) {
  return fileCopyPerms(path, ::fileno(file), keep);
}

bool fileIsSameAsFd(int fd, const char* path) {
  struct stat a {
  }, b{};
  if (::fstat(fd, &a) != 0) throw SystemException("fileIsSameAsFd/fstat", errno);
  if (::stat(path, &b) != 0) {
    if (isMissing(errno)) return false;
    throw SystemExceptionFmt("fileIsSameAsFd/stat(%s)", errno, path);
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool fileLock(FILE* file, bool wait) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  int r;
  do {
    r = ::fcntl(::fileno(file), wait ? F_SETLKW : F_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  throw SystemException("fileLock", errno);
}

void fileUnlock(FILE* file) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(::fileno(file), F_SETLK, &fl) != 0) throw SystemException("fileUnlock", errno);
}

size_t fileRead(FILE* file, void* buf, size_t n) {
  size_t got = std::fread(buf, 1, n, file);
  if (got) return got;
  if (std::ferror(file)) throw StdlibException("reading from file failed");
  throw rdr::EndOfStream("End of file");
}

int64_t fileTell(FILE* file) {
  int64_t pos = fileTellNoThrow(file);
  if (pos < 0) throw SystemException("fileTell", errno);
  return pos;
}

int64_t fileTellNoThrow(FILE* file) { return ::ftello(file); }

void fileSeek(FILE* file, int64_t offset, int whence) {
  if (!fileSeekNoThrow(file, offset, whence)) throw SystemException("fileSeek", errno);
}

bool fileSeekNoThrow(FILE* file, int64_t offset, int whence) {
  return ::fseeko(file, offset, whence) == 0;
}

int64_t fileLength(FILE* file) {
  int64_t pos = fileTell(file);
  fileSeek(file, 0, SEEK_END);
  int64_t length = fileTell(file);
  fileSeek(file, pos, SEEK_SET);
  return length;
}

void fileTruncate(FILE* file, int64_t length) {
  std::fflush(file);
  int r;
  do {
    r = ::ftruncate(::fileno(file), length);
  } while (r != 0 && errno == EINTR);
  if (r != 0) throw SystemException("fileTruncate()", errno);
}

// Paths and names.

String joinPath(const char* folder, const char* name, bool keepAbsoluteName) {
  if (keepAbsoluteName && name && name[0] == '/') return String(name);
  size_t n = strLen(folder);
  if (n && folder[n - 1] == '/') return strFormat("%s%s", folder, name ? name : "");
  return strFormat("%s%c%s", folder ? folder : "", '/', name ? name : "");
}

String absolutePath(const char* path) {
  String joined = path[0] == '/' ? String(path) : joinPath(getCwd().get(), path);
  String normal = normalisePath(joined.get());
  return realPath(path, normal.get());
}

String realPath(const char* displayPath, const char* path, int depth) {
  PLAT_ASSERT(path[0] == '/');
  if (depth > kMaxLinkDepth) throw SystemExceptionFmt("realpath(%s)", ELOOP, displayPath);
  size_t len = std::strlen(path);
  String prefix(path);
  char* buf = prefix.buf();
  // Walk "/a", "/a/b", ... cutting the copy at each following "/".
  size_t end = 1;
  while (end <= len) {
    while (end < len && path[end] != '/') ++end;
    if (end == 1 && len == 1) break;  // the root itself
    buf[end] = 0;
    struct stat st {};
    if (::lstat(buf, &st) != 0) throw SystemExceptionFmt("realpath(%s)", errno, displayPath);
    bool more = end < len;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = ::readlink(buf, target, sizeof target);
      if (n < 0) throw SystemExceptionFmt("realpath(%s)", errno, displayPath);
      if (static_cast<size_t>(n) >= sizeof target)
        throw SystemExceptionFmt("realpath(%s)", EIO, displayPath);
      target[n] = 0;
      String holder = dirName(buf);
      String next = joinPath(holder.get(), target, true);
      if (more) next = strFormat("%s/%s", next.get(), path + end + 1);
      String normal = normalisePath(next.get());
      return realPath(displayPath, normal.get(), depth + 1);
    }
    if (more && !S_ISDIR(st.st_mode))
      throw SystemExceptionFmt("realpath(%s)", ENOTDIR, displayPath);
    if (!more) break;
    buf[end] = '/';
    ++end;
  }
  return String(path);
}

String findFile(const std::vector<String>& folders, const char* name) {
  for (const String& folder : folders) {
    String path = joinPath(folder.get(), name);
    if (pathExists(path.get())) return path;
  }
  return String();
}

String findFileInTree(const char* folder, const char* name) {
  try {
    os::DirEnum dir(folder);
    while (const char* entry = dir.next()) {
      String path(dir.path());
      if (isDirectory(path.get())) {
        String found = findFileInTree(path.get(), name);
        if (found) return found;
      }
      if (std::strcmp(entry, name) == 0 && pathExists(path.get())) return path;
    }
  } catch (Exception&) {
  }
  return String();
}

String makeUniqueFileName(const char* folder, const char* name, const char* before,
                          const char* after, int maxAttempts) {
  String clean = sanitiseFileName(name, '-');
  const char* dot = std::strrchr(clean.c_str(), '.');
  String base(clean.c_str(), dot ? static_cast<int>(dot - clean.c_str()) : -1);
  const char* ext = dot ? dot + 1 : nullptr;
  for (int n = 0; n <= maxAttempts; ++n) {
    DString candidate;
    candidate.appendf("%s/%s", folder, base.c_str());
    if (n > 0) candidate.appendf("%s%d%s", before ? before : "", n, after ? after : "");
    if (ext) candidate.appendf(".%s", ext);
    if (!fileExists(candidate.c_str())) return candidate.take();
  }
  throw Exception("Too many files with same name");
}

void checkPathSecure(const char* path, const std::vector<uid_t>& owners) {
  PLAT_ASSERT(path[0] == '/');
  auto check = [&owners](const char* prefix) {
    struct stat st {
    }, lst{};
    if (::stat(prefix, &st) != 0) throw SystemExceptionFmt("stat(%s)", errno, prefix);
    if (::lstat(prefix, &lst) != 0) throw SystemExceptionFmt("lstat(%s)", errno, prefix);
    auto allowed = [&owners](uid_t uid) {
      for (uid_t o : owners)
        if (o == uid) return true;
      return false;
    };
    // The owner seen through a link and the link's own: neither may be
    // anyone the caller does not trust, and nobody else may write.
    if (!allowed(st.st_uid) || !allowed(lst.st_uid) || (st.st_mode & 022))
      throw ExceptionFmt("%s: permissions are not restrictive enough", prefix);
  };
  check("/");
  const size_t len = std::strlen(path);
  for (size_t i = 2; i <= len; ++i) {
    if (i == len || path[i] == '/') check(String(path, static_cast<int>(i)).get());
  }
}

String secureRealPath(const char* path, const char* mustHold) {
  PLAT_ASSERT(path[0] == '/');
  if (mustHold && !fileExists(path))
    throw ExceptionFmt("%s must be created and point to %s", path, mustHold);
  String resolved = absolutePath(path);
  // Only the super-user is trusted with anything on the way.
  checkPathSecure(resolved.get(), {0});
  return resolved;
}

String expandEnv(const char* text, const EnvTable* table, bool failOnUnset, bool useEnv) {
  DString out;
  const char* p = text;
  while (*p) {
    const char* dollar = std::strchr(p, '$');
    if (!dollar) {
      out.append(p);
      break;
    }
    out.append(p, static_cast<int>(dollar - p));
    p = dollar + 1;
    String name;
    bool braced = false;
    if (*p == '{') {
      braced = true;
      const char* close = std::strchr(p + 1, '}');
      if (close) {
        name = String(p + 1, static_cast<int>(close - p - 1));
        p = close + 1;
      } else {
        name = String(p + 1);
        p += std::strlen(p);
      }
    } else if (*p == '$') {
      name = String("$");
      ++p;
    } else {
      const char* start = p;
      while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
             *p == '_')
        ++p;
      name = String(start, static_cast<int>(p - start));
    }
    if (name.get()[0] == 0) {
      if (braced) out.append("$");
      continue;
    }
    if (std::strcmp(name.get(), "$") == 0) {
      out.append("$");
      continue;
    }
    if (table) {
      auto it = table->find(name);
      if (it != table->end()) {
        out.append(it->second.get());
        continue;
      }
    }
    const char* value = useEnv ? ::getenv(name.get()) : nullptr;
    if (value) {
      out.append(value);
    } else if (failOnUnset) {
      throw ExceptionFmt("unknown environment variable: %s", name.get());
    }
  }
  String result = out.take();
  return result ? std::move(result) : String("");
}

const char* tempDir() {
  // The caller of a set-user-ID program would otherwise choose where it
  // creates files.
  if (isSetUidProgram()) return "/tmp";
  const char* dir = ::getenv("TMPDIR");
  if (!dir || !*dir) dir = ::getenv("TMP");
  if (!dir || !*dir) dir = "/tmp";
  return dir;
}

}  // namespace plat
