#pragma once

// qtmserver-root installed for real, for the tests that start it as a test
// user: root-owned and set-user-ID in a fresh folder (through its install
// step, with the server double beside it as "qtmserver"), and the files its
// co-process reads and writes as root made private to the test.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/File.h"

namespace launchertest {

// The user the tests start the launcher as.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

// This process's mount namespace before the tests made their own.
inline int hostMounts() {
  static const int fd = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  return fd;
}

// A mount namespace of this process's own, entered once.
inline bool enterPrivateMounts() {
  static const bool entered = hostMounts() >= 0 && ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

// The components "qtmserver-root" and "qtmserver-double" of the build (the
// session's programs come with the first) installed into a new folder, with
// the double's record file the test user's. Needs root; error() says what
// failed.
class InstalledLauncher {
 public:
  InstalledLauncher(const char* cmake, const char* buildDir) {
    char buf[PATH_MAX];
    const std::string build = ::realpath(buildDir, buf) ? buf : buildDir;
    // A place that only root controls, all the way from "/".
    std::string parent = build;
    try {
      plat::checkPathSecure(parent.c_str(), {0});
    } catch (plat::Exception&) {
      parent = "/run";
    }
    // A test build's launcher takes its sanitizers' options (a log file
    // among them) from whoever runs it, also at euid 0. So it is installed
    // in a folder of root's alone, over which this test's own mount
    // namespace lays a tmpfs that the test's users may enter. Elsewhere the
    // folder is empty, and the kernel honours no set-user-ID bit on a mount
    // of another namespace, not even through /proc/<pid>/root.
    if (!enterPrivateMounts()) {
      error_ = "no mount namespace of the test's own";
      return;
    }
    std::string tmpl = parent + "/qtmserver-root-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      error_ = "mkdtemp in " + parent;
      return;
    }
    dir_ = tmpl;
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NODEV, "mode=0755") != 0) {
      error_ = "no tmpfs on " + dir_;
      return;
    }
    mounted_ = true;
    for (const char* component : {"qtmserver-root", "qtmserver-double"}) {
      const std::string line = "'" + std::string(cmake) + "' --install '" + build +
                               "' --component " + component + " --prefix '" + dir_ + "' >/dev/null";
      if (std::system(line.c_str()) != 0) {
        error_ = std::string("installing ") + component;
        return;
      }
    }
    struct stat st {};
    if (::stat(launcher().c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 07777) != 04755) {
      error_ = "not installed root's and set-user-ID";
      return;
    }
    // The double runs as the test user: its record must be the user's.
    const std::string record = dir_ + "/qtmserver.record";
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::fchown(fd, kUser, kGroup) != 0) error_ = "no record file of the user's";
    if (fd >= 0) ::close(fd);
  }
  ~InstalledLauncher() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  InstalledLauncher(const InstalledLauncher&) = delete;
  InstalledLauncher& operator=(const InstalledLauncher&) = delete;

  // Empty once installed.
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  std::string launcher() const { return dir_ + "/qtmserver-root"; }
  std::string record() const { return dir_ + "/qtmserver.record"; }

 private:
  std::string dir_;
  std::string error_;
  bool mounted_ = false;
};

// The files the co-process reads and writes as root, made private to this
// test: root's home folder (the key file), PAM's services ("qtmserver" over
// the scripted module: alice's password is "secret") and the blocklist.
class PrivateRootFiles {
 public:
  explicit PrivateRootFiles(const char* pamModule) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return;
    const passwd* root = ::getpwuid(0);
    home_ = root && root->pw_dir ? root->pw_dir : "/root";
    ::mkdir("/run/qtmserver-auth", 0700);
    for (const std::string& at :
         {home_, std::string("/etc/pam.d"), std::string("/run/qtmserver-auth")}) {
      if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "mode=0755") != 0) return;
      mounted_.push_back(at);
    }
    std::ofstream("/etc/pam.d/qtmserver") << "auth required " << pamModule << "\n"
                                          << "account required " << pamModule << "\n";
    ok_ = true;
  }
  ~PrivateRootFiles() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
      ::umount2(it->c_str(), MNT_DETACH);
  }
  PrivateRootFiles(const PrivateRootFiles&) = delete;
  PrivateRootFiles& operator=(const PrivateRootFiles&) = delete;

  bool ok() const { return ok_; }
  const std::string& home() const { return home_; }
  // The computer's key, or the one of the server that `uid` started.
  std::string keyFile(uid_t uid = 0) const {
    const std::string own = uid ? "-" + std::to_string(uid) : "";
    return home_ + "/.tolmar/rsaKeys/qtmserver-root-root" + own + ".privatekey";
  }

 private:
  std::string home_;
  std::vector<std::string> mounted_;
  bool ok_ = false;
};

}  // namespace launchertest
