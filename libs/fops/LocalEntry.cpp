#include "fops/LocalEntry.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "fops/Beneath.h"
#include "loc/LocaleText.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace fops {

namespace {

plat::LogSrc vlog("getDirEntry");

constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// folder/name for logs (one '/' between them).
plat::DString childPath(const char* folder, const char* name) {
  plat::DString s;
  s.append(folder);
  if (s.empty() || s.c_str()[s.length() - 1] != '/') s.append("/");
  s.append(name);
  return s;
}

bool isDots(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The text after the last '/' that is not at the end.
std::string lastElement(const char* path) {
  size_t n = std::strlen(path);
  while (n > 1 && path[n - 1] == '/') n--;
  size_t start = n;
  while (start > 0 && path[start - 1] != '/') start--;
  return std::string(path + start, n - start);
}

void fillFromStat(DirEntry& e, const struct stat& st, const char* path, bool hidden) {
  if (S_ISDIR(st.st_mode)) {
    e.flags |= DirEntry::Directory;
  } else if (!S_ISREG(st.st_mode)) {
    throw SpecialFileException(path);
  }
  if (hidden) e.flags |= DirEntry::Hidden;
  if (!(st.st_mode & S_IWUSR)) e.flags |= DirEntry::ReadOnly;
  e.size = static_cast<uint64_t>(st.st_size);
  e.created = plat::timeFromUnix(st.st_ctim.tv_sec);
  e.accessed = plat::timeFromUnix(st.st_atim.tv_sec);
  e.modified = plat::timeFromUnix(st.st_mtim.tv_sec);
  e.osAttrs.push_back(makeUnixAttr(static_cast<uint16_t>(st.st_mode)));
}

// Marks a folder's entry from its contents, read on fd (taken over; -1 when
// the folder could not be opened): HasSubfolders at its first real folder
// (links are not followed), Unlistable when it cannot be read.
void markContents(DirEntry& e, int fd) {
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) close(fd);
    e.flags |= DirEntry::Unlistable;
    return;
  }
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (!d) {
      if (errno) e.flags |= DirEntry::Unlistable;
      break;
    }
    if (isDots(d->d_name)) continue;
    bool folder = d->d_type == DT_DIR;
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) {
      e.flags |= DirEntry::HasSubfolders;
      break;
    }
  }
  closedir(dir);
}

// A child's status as a listing sees it: a link to a file answers for the
// file; false with `skip` set for what is left out silently (a link to a
// folder); false with errno for a failure.
bool childStat(int dirFd, const char* name, unsigned char type, struct stat& st, bool& skip,
               bool confineLinks) {
  skip = false;
  if (type != DT_LNK && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (type == DT_LNK || S_ISLNK(st.st_mode)) {
    if (confineLinks) {
      // Only where it stays beneath: a link out of a shared folder shows
      // nothing of what lies outside, not even a size.
      int fd = beneathUsesOpenat2() ? openBeneath(dirFd, name, O_PATH) : -1;
      bool ok = fd >= 0 && fstat(fd, &st) == 0;
      if (fd >= 0) close(fd);
      if (!ok || S_ISDIR(st.st_mode)) {
        skip = true;
        return false;
      }
      return true;
    }
    if (fstatat(dirFd, name, &st, 0) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      skip = true;
      return false;
    }
  }
  return true;
}

DIR* openFolder(const char* path) {
  int fd = open(path, kDirOpenFlags);
  if (fd < 0) throw plat::SystemExceptionFmt("opendir(%s)", errno, path);
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int err = errno;
    close(fd);
    throw plat::SystemExceptionFmt("opendir(%s)", err, path);
  }
  return dir;
}

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) closedir(dir);
  }
};

uint64_t sizeBelow(DIR* dir, plat::DString& path, bool confineLinks) {
  DirCloser closer{dir};
  uint64_t total = 0;
  std::vector<std::string> folders;
  const int fd = dirfd(dir);
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (!d) {
      if (errno) throw plat::SystemExceptionFmt("readdir(%s)", errno, path.c_str());
      break;
    }
    if (isDots(d->d_name)) continue;
    struct stat st;
    bool skip;
    if (!childStat(fd, d->d_name, d->d_type, st, skip, confineLinks)) {
      if (!skip && vlog.wants(plat::LogSrc::kDebug)) {
        plat::DString child = childPath(path.c_str(), d->d_name);
        plat::SystemExceptionFmt e("stat(%s)", errno, child.c_str());
        char text[plat::Exception::kMsgSize];
        vlog.debug("Error getting size of %s: %s", child.c_str(), plat::exceptionText(text, e, ""));
      }
      continue;
    }
    if (S_ISREG(st.st_mode))
      total += static_cast<uint64_t>(st.st_size);
    else if (S_ISDIR(st.st_mode))
      folders.emplace_back(d->d_name);
  }

  for (const std::string& name : folders) {
    const int length = path.length();
    if (length == 0 || path.c_str()[length - 1] != '/') path.append("/");
    path.append(name.c_str());
    try {
      // Opened in its folder, and a folder swapped for a link meanwhile is
      // not followed. Past the longest path, as open(2) would by the path.
      if (path.length() >= PATH_MAX)
        throw plat::SystemExceptionFmt("opendir(%s)", ENAMETOOLONG, path.c_str());
      int cfd = openat(fd, name.c_str(), kDirOpenFlags | O_NOFOLLOW);
      if (cfd < 0) throw plat::SystemExceptionFmt("opendir(%s)", errno, path.c_str());
      DIR* child = fdopendir(cfd);
      if (!child) {
        int err = errno;
        close(cfd);
        throw plat::SystemExceptionFmt("opendir(%s)", err, path.c_str());
      }
      total += sizeBelow(child, path, confineLinks);
    } catch (const plat::Exception& e) {
      char text[plat::Exception::kMsgSize];
      vlog.debug("Error getting size of %s: %s", path.c_str(), plat::exceptionText(text, e, ""));
    }
    path.truncate(length);
  }
  return total;
}

// A folder's DIR on its own descriptor, from any descriptor of the folder.
DIR* reopenFolder(int fd, const char* logPath) {
  int own = openat(fd, ".", kDirOpenFlags);
  if (own < 0) throw plat::SystemExceptionFmt("opendir(%s)", errno, logPath);
  DIR* dir = fdopendir(own);
  if (!dir) {
    int err = errno;
    close(own);
    throw plat::SystemExceptionFmt("opendir(%s)", err, logPath);
  }
  return dir;
}

std::vector<DirEntry> listOpenDir(DIR* dir, const char* logPath, bool includeFolders,
                                  bool includeFiles, bool confineLinks) {
  DirCloser closer{dir};
  const int fd = dirfd(dir);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (!d) {
      if (errno) throw plat::SystemExceptionFmt("readdir(%s)", errno, logPath);
      break;
    }
    const char* name = d->d_name;
    if (isDots(name)) continue;
    try {
      struct stat st;
      bool skip;
      if (!childStat(fd, name, d->d_type, st, skip, confineLinks)) {
        if (skip) continue;
        throw plat::SystemExceptionFmt("stat(%s)", errno, childPath(logPath, name).c_str());
      }
      bool folder = S_ISDIR(st.st_mode);
      if (folder ? !includeFolders : !includeFiles) continue;
      DirEntry e(name, 0);
      if (!folder && !S_ISREG(st.st_mode)) continue;  // sockets, devices, pipes
      fillFromStat(e, st, name, name[0] == '.');
      if (folder) markContents(e, openat(fd, name, kDirOpenFlags | O_NOFOLLOW));
      entries.push_back(std::move(e));
    } catch (const plat::Exception& e) {
      char text[plat::Exception::kMsgSize];
      vlog.debug("Error for '%s': %s", childPath(logPath, name).c_str(),
                 plat::exceptionText(text, e, ""));
    }
  }
  return entries;
}

// Empties the folder fd (taken over) without following links.
void removeContents(int fd, plat::DString& path) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int err = errno;
    close(fd);
    throw plat::SystemExceptionFmt("opendir(%s)", err, path.c_str());
  }
  DirCloser closer{dir};
  const int dfd = dirfd(dir);
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (!d) {
      if (errno) throw plat::SystemExceptionFmt("readdir(%s)", errno, path.c_str());
      break;
    }
    if (isDots(d->d_name)) continue;
    removeEntryAt(dfd, d->d_name, childPath(path.c_str(), d->d_name).c_str());
  }
}

}  // namespace

SpecialFileException::SpecialFileException(const char* path) {
  appendf("%s is a special file", path);
}

SpecialFileException::~SpecialFileException() = default;

void readMetadata(DirEntry& entry, const char* absolutePath) {
  PLAT_ASSERT_THROW(absolutePath && absolutePath[0] == '/');
  struct stat st;
  if (stat(absolutePath, &st) != 0) throw plat::SystemExceptionFmt("stat(%s)", errno, absolutePath);
  fillFromStat(entry, st, absolutePath, lastElement(absolutePath)[0] == '.');
}

DirEntry getDirEntry(const char* absolutePath, const char* name) {
  std::string last;
  if (!name) {
    last = lastElement(absolutePath ? absolutePath : "");
    name = last.c_str();
  }
  DirEntry e(name, 0);
  readMetadata(e, absolutePath);
  if (e.isDir()) markContents(e, open(absolutePath, kDirOpenFlags));
  return e;
}

std::vector<DirEntry> listDir(const char* absoluteFolder, bool includeFolders, bool includeFiles) {
  return listOpenDir(openFolder(absoluteFolder), absoluteFolder, includeFolders, includeFiles,
                     false);
}

uint64_t dirSize(const char* absoluteFolder) {
  DIR* dir = openFolder(absoluteFolder);
  plat::DString path;
  path.append(absoluteFolder);
  return sizeBelow(dir, path, false);
}

DirEntry getDirEntryAt(int fd, const char* name) {
  DirEntry e(name, 0);
  struct stat st;
  if (fstat(fd, &st) != 0) throw plat::SystemExceptionFmt("stat(%s)", errno, name);
  fillFromStat(e, st, name, name[0] == '.');
  if (e.isDir()) markContents(e, openat(fd, ".", kDirOpenFlags));
  return e;
}

std::vector<DirEntry> listDirAt(int dirFd, const char* logPath, bool includeFolders,
                                bool includeFiles, bool confineLinks) {
  return listOpenDir(reopenFolder(dirFd, logPath), logPath, includeFolders, includeFiles,
                     confineLinks);
}

uint64_t dirSizeAt(int dirFd, const char* logPath, bool confineLinks) {
  DIR* dir = reopenFolder(dirFd, logPath);
  plat::DString path;
  path.append(logPath);
  return sizeBelow(dir, path, confineLinks);
}

void removeEntryAt(int dirFd, const char* name, const char* logPath) {
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    throw plat::SystemExceptionFmt("lstat(%s)", errno, logPath);
  if (S_ISDIR(st.st_mode)) {
    int fd = openat(dirFd, name, kDirOpenFlags | O_NOFOLLOW);
    if (fd < 0) throw plat::SystemExceptionFmt("opendir(%s)", errno, logPath);
    plat::DString path;
    path.append(logPath);
    removeContents(fd, path);
    if (unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
      throw plat::SystemExceptionFmt("rmdir(%s)", errno, logPath);
  } else if (unlinkat(dirFd, name, 0) != 0) {
    throw plat::SystemExceptionFmt("unlink(%s)", errno, logPath);
  }
}

ErrorRecord listingError(const plat::SystemException& e) {
  switch (e.err()) {
    case ENOENT:
    case ENOTDIR:
      return ErrorRecord(e.msg(), "NotFound");
    case EACCES:
      return ErrorRecord(e.msg(), "AccessDenied");
    case EAGAIN:
      return ErrorRecord(e.msg(), "NotReady");
    default:
      return ErrorRecord(e);
  }
}

void sortEntries(std::vector<DirEntry>& entries) {
  // A key per name, made once: comparing texts by collation at every step
  // of the sort costs several times the listing itself.
  struct Item {
    std::string key;
    DirEntry* entry;
  };
  std::vector<Item> items;
  items.reserve(entries.size());
  for (DirEntry& e : entries) items.push_back({loc::sortKey(e.name.get()), &e});
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.entry->isDir() != b.entry->isDir()) return a.entry->isDir();
    return a.key < b.key;
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (Item& i : items) sorted.push_back(std::move(*i.entry));
  entries.swap(sorted);
}

int renameNoReplace(const char* from, const char* to) {
  return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

int renameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to) {
  if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    // link(2) never replaces: it fails with EEXIST as the flag would.
    if (::linkat(fromDir, from, toDir, to, 0) != 0) return errno;
    if (::unlinkat(fromDir, from, 0) != 0) {
      int err = errno;
      ::unlinkat(toDir, to, 0);
      return err;
    }
    return 0;
  }
  // A folder may replace only an empty folder; the one made here holds
  // the name, so nothing of anyone else's is ever replaced.
  if (::mkdirat(toDir, to, 0700) != 0) return errno;
  if (::renameat(fromDir, from, toDir, to) != 0) {
    int err = errno;
    ::unlinkat(toDir, to, AT_REMOVEDIR);
    return err;
  }
  return 0;
}

}  // namespace fops
