// qtm: the CUPS back end of the server's remote printer queues. CUPS runs it
// per job with the queue's device URI "qtm:/FORMAT/UID@NAME"; it turns the
// job into job files for that user, writes the job description and hands
// its path to the user's server on the socket NAME. It reports on standard
// error, which CUPS keeps in the job's log.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "os/Accounts.h"
#include "os/AppInfo.h"
#include "os/Identity.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "print/AddRemPrinter.h"
#include "print/CupsRaster.h"

namespace {

// The jobs' folder: root's own, one private folder per job inside it, so
// that nothing a user planted can be where a job file is made.
constexpr const char* kSpoolDir = "/var/spool/qtm";

// Paths this run made, removed at the end unless handed to the server.
struct Cleanup {
  std::set<std::string> paths;
  std::string folder;
  ~Cleanup() {
    for (const std::string& p : paths)
      if (!p.empty()) ::unlink(p.c_str());
    // Left only when it holds what the server was handed.
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
};

// The spool folder: made when missing, and taken only when it is a real
// folder of root's that no one else may write. A test build may name
// another one of the same kind in QTM_SPOOL_DIR.
std::string spoolDir() {
  const char* dir = kSpoolDir;
#ifdef QTM_TEST_BUILD
  if (const char* test = std::getenv("QTM_SPOOL_DIR")) dir = test;
#endif
  // Others may pass through to their own job's folder, never list or write.
  if (::mkdir(dir, 0711) == 0)
    ::chmod(dir, 0711);
  else if (errno != EEXIST)
    throw plat::SystemExceptionFmt("mkdir(%s)", errno, dir);
  struct stat st {};
  if (::lstat(dir, &st) != 0) throw plat::SystemExceptionFmt("lstat(%s)", errno, dir);
  if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022))
    throw plat::ExceptionFmt("%s: permissions are not restrictive enough", dir);
  return dir;
}

// Job folders left empty (their files handed over and removed, or a failed
// run, which can no longer remove its folder once it is the user) go when
// they are an hour old; a job still starting has a new one.
void removeOldEmptyJobFolders(const std::string& spool) {
  DIR* d = ::opendir(spool.c_str());
  if (!d) return;
  const time_t now = ::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, "job-", 4) != 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      continue;
    if (now - st.st_mtime > 3600) ::unlinkat(::dirfd(d), e->d_name, AT_REMOVEDIR);
  }
  ::closedir(d);
}

void copyAll(int from, int to, const char* name) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n == 0) return;
    if (n < 0) throw plat::SystemExceptionFmt("read(%s)", errno, name);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0) throw plat::SystemExceptionFmt("write(%s)", errno, name);
      done += w;
    }
  }
}

// Created new, never through a link, owner only.
int createJobFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, path.c_str());
  return fd;
}

void writeText(int fd, const std::string& text, const char* name) {
  for (size_t done = 0; done < text.size();) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) throw plat::SystemExceptionFmt("write(%s)", errno, name);
    done += static_cast<size_t>(w);
  }
}

// A value of the description is one line: whoever may print on the queue
// chooses the title, and a line break in it would add sections and files.
std::string oneLine(const char* text) {
  std::string line = text ? text : "";
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return line;
}

void logGroups() {
  long max = ::sysconf(_SC_NGROUPS_MAX);
  if (max < 8) throw plat::Exception("sysconf(_SC_NGROUPS_MAX)");
  std::vector<gid_t> groups(static_cast<size_t>(max));
  int n = ::getgroups(static_cast<int>(max), groups.data());
  if (n < 0) throw plat::SystemException("getgroups()", errno);
  std::string list;
  for (int i = 0; i < n; i++) list += std::to_string(static_cast<long>(groups[i])) + ",";
  std::fprintf(stderr, "qtm: backend dropped privs to uid=%ld, euid=%ld, egid=%ld, groups=%s\n",
               static_cast<long>(::getuid()), static_cast<long>(::geteuid()),
               static_cast<long>(::getegid()), list.c_str());
}

void handOver(const std::string& socketPath, const std::string& description) {
  std::fprintf(stderr, "qtm: connecting to socket \"%s\"\n", socketPath.c_str());
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof sa.sun_path)
    throw plat::SystemExceptionFmt("connect(%s)", ENAMETOOLONG, socketPath.c_str());
  std::memcpy(sa.sun_path, socketPath.c_str(), socketPath.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    int err = errno;
    ::close(fd);
    throw plat::SystemExceptionFmt("connect(%s)", err, socketPath.c_str());
  }
  std::fprintf(stderr, "qtm: socket connected successfully\n");
  uint32_t n = static_cast<uint32_t>(description.size());
  unsigned char length[4] = {static_cast<unsigned char>(n >> 24),
                             static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  writeText(fd, std::string(reinterpret_cast<char*>(length), 4) + description, "socket");
  ::close(fd);
}

int runJob(int argc, char** argv) {
  Cleanup cleanup;
  const char* jobId = argv[1];
  const char* title = argv[3];
  int input = 0;
  if (argc == 7) {
    input = ::open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) throw plat::SystemExceptionFmt("open(\"%s\", O_RDONLY)", errno, argv[6]);
  }
  ::umask(077);
  const char* uri = std::getenv("DEVICE_URI");
  plat::String format, socketName;
  int64_t uid = 0;
  if (!uri || !print::parseDeviceUri(uri, &format, &uid, &socketName))
    throw plat::ExceptionFmt("invalid device-uri '%s'", uri ? uri : "");
  const std::string fmt = format.c_str();
  if (fmt != "ZRLE" && fmt != "PS" && fmt != "PDF")
    throw plat::ExceptionFmt("invalid device-uri '%s'", uri);
  os::Passwd user;
  os::getPasswd(user, false, nullptr, static_cast<uid_t>(uid));
  if (!user.found)
    throw plat::ExceptionFmt("uid %lld: account not found", static_cast<long long>(uid));
  // The job's own folder, made by root and then given to the user; the
  // job id in its name is only for people reading the folder.
  for (const char* c = jobId; *c; c++)
    if (*c == '/') throw plat::Exception("invalid job id");
  const std::string spool = spoolDir();
  removeOldEmptyJobFolders(spool);
  std::string folder = spool + "/job-" + jobId + "-XXXXXX";
  if (!::mkdtemp(folder.data()))
    throw plat::SystemExceptionFmt("mkdtemp(%s)", errno, folder.c_str());
  cleanup.folder = folder;
  if (::chown(folder.c_str(), user.pw.pw_uid, user.pw.pw_gid) != 0)
    throw plat::SystemExceptionFmt("chown(%s)", errno, folder.c_str());
  // From here on the user's rights alone: every job file is made by them.
  os::dropPrivileges(user);
  logGroups();
  const std::string base = folder + "/qtm-" + jobId;
  std::vector<std::string> files;
  std::string copy;
  if (argc == 7 || fmt != "ZRLE") {
    copy = base + ".in";
    cleanup.paths.insert(copy);
    int out = createJobFile(copy);
    copyAll(input, out, copy.c_str());
    ::close(out);
    if (input > 0) ::close(input);
    if (fmt != "ZRLE") files.push_back(copy);
  }
  if (fmt == "ZRLE")
    cupsraster::writePages(copy.empty() ? nullptr : copy.c_str(), base, files,
                           [&](const std::string& p) { cleanup.paths.insert(p); });
  std::string text = "[Document]\nName=" + oneLine(title) +
                     "\n[Device]\nDeviceName=" + oneLine(std::getenv("PRINTER")) + "\n[" + fmt +
                     "]\nCount=" + std::to_string(files.size()) + "\n";
  for (size_t i = 0; i < files.size(); i++)
    text += "File" + std::to_string(i) + "=" + files[i] + "\n";
  const std::string description = base + ".ini";
  cleanup.paths.insert(description);
  int ini = createJobFile(description);
  writeText(ini, text, description.c_str());
  ::close(ini);
  std::fputs(text.c_str(), stderr);
  std::string uidText = std::to_string(uid);
  // The server program finds its socket by the name in /tmp.
  handOver(os::tmpPipePath(socketName.c_str(), uidText.c_str(), nullptr, 0).c_str(), description);
  cleanup.paths.erase(description);
  for (const std::string& f : files) cleanup.paths.erase(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  os::setAppInfo("print", "Tessaly", "tolmar", nullptr, nullptr);
  if (argc == 1) {
    std::printf("direct qtm:/ \"Tessaly Rezuroz Printer\" \"Tessaly Rezuroz Remote Printer\"\n");
    return 0;
  }
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "Usage: qtm job user title num-copies options [filename]\n");
    return 1;
  }
  try {
    return runJob(argc, argv);
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "qtm: %s\n", e.msg());
    return 1;
  }
}
