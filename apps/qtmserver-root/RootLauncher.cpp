#include "RootLauncher.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loc/Locales.h"
#include "os/AppInfo.h"
#include "os/Env.h"
#include "os/Folders.h"
#include "os/Identity.h"
#include "os/SocketUtil.h"
#include "os/Syslog.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "plat/StrUtil.h"
#include "product/Init.h"
#include "svr/RootCoprocess.h"

namespace {

constexpr const char* kServerName = "qtmserver";
constexpr const char* kFdVariable = "ROOT_COPROCESS_FD";
// The co-process end's number in the co-process; everything above it is
// closed there.
constexpr int kChildFd = 3;

struct LocaleVariable {
  const char* name;
  int entries;
  bool dropCodeset;
};
constexpr LocaleVariable kLocaleVariables[] = {
    {"LANG", 1, false},        {"LANGUAGE", 8, true},    {"LC_ALL", 1, false},
    {"LC_COLLATE", 1, false},  {"LC_CTYPE", 1, false},   {"LC_MESSAGES", 1, false},
    {"LC_MONETARY", 1, false}, {"LC_NUMERIC", 1, false},
};

// Whether this really is the installed program: root's alone on the whole
// path, set-user-ID and named as such. Anything else may be a copy or link
// that someone else controls.
void checkInstalled(const char* exe) {
  plat::checkPathSecure(exe, {0});
  plat::String name = plat::baseName(exe);
  if (!os::isSetuidRoot(exe) || !plat::strStartsWith(name.get(), "qtmserver-root"))
    throw plat::Exception("Bad executable path");
}

// The server program beside this one; no search anywhere else.
plat::String serverBeside(const char* exe) {
  plat::String path = plat::joinPath(plat::dirName(exe).get(), kServerName);
  struct stat st {};
  if (::stat(path.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.get(), X_OK) != 0) {
    const int err = errno ? errno : ENOENT;
    throw plat::SystemExceptionFmt("%s does not exist or is not executable", err, path.get());
  }
  return path;
}

// The server program and the print back end find the server's sockets by
// their name in /tmp, which any user may take first: root makes the folder
// the user's before the server runs. Without it the server can still run
// (it refuses a folder that is not the user's).
void claimSocketFolder(const char* exe) {
  if (!*os::getAppPathComp(true))
    os::setAppInfo(plat::baseName(exe).get(), "Tessaly", "tolmar", nullptr, nullptr);
  try {
    os::claimTmpSocketDir(::getuid(), ::getgid());
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "%s\n", e.msg());
  }
}

// Starts the co-process and answers this process's end of the pair.
int startCoprocess(const char* exe) {
  os::LaunchProcess::Params p;
  p.addArg(exe);
  p.addArg("-rootHelper");
  p.args.push_back(plat::strFormat("%u", static_cast<unsigned>(::getuid())));
  p.args.push_back(plat::strFormat("%d", kChildFd));
  p.clearEnv = true;
  p.env = RootCoprocess::keptLocale();
  p.closeFrom = kChildFd + 1;
  // Released below without waiting: the server becomes its parent.
  p.dl = 1;
  RootCoprocess step;
  os::LaunchProcess launch(p, &step);
  int childFd = kChildFd;
  const int mine = launch.makeSocketPair(childFd);
  launch.launch();
  return mine;
}

}  // namespace

std::map<plat::String, plat::String> RootCoprocess::keptLocale() {
  std::map<plat::String, plat::String> kept;
  for (const LocaleVariable& v : kLocaleVariables) {
    plat::String value = loc::cleanLocaleList(::getenv(v.name), v.entries, v.dropCodeset);
    if (value) kept.emplace(plat::String(v.name), std::move(value));
  }
  return kept;
}

void RootCoprocess::childSetup(os::LaunchProcess*, int) {
  if (::setuid(0) != 0 || ::setgid(0) != 0) std::abort();
  // Root's own group alone, not the caller's supplementary groups.
  const gid_t root = 0;
  if (::setgroups(1, &root) != 0) std::abort();
  os::checkIds(0, 0);
  ::umask(022);
}

void rootHelperMain(const char* uidText, const char* fdText) {
  if (::geteuid() != 0 || ::getuid() != 0)
    throw plat::Exception("Must be fully root in rootHelper");
  auto number = [](const char* text, long& out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return !errno && !*end && out > 0 && out <= INT_MAX;
  };
  long uid = 0, fd = 0;
  if (!number(uidText, uid) || !number(fdText, fd)) throw plat::Exception("Bad args to rootHelper");

  product::setVersionString("8.0.0 (r189)");
  product::setBuildVersion("8.0.0.189");
  const char* exe = os::getModuleFileName();
  plat::String name = plat::strFormat("%s-root", plat::baseName(exe).get());
  product::init(exe, name.get(), nullptr, "*:stderr:0", false, false);
  // Root takes its settings (KerberosServicePrincipalName, RsaPrivateKeyFile,
  // ...) only from files that nobody but root could have written.
  product::initConfigStore(nullptr, true);
  plat::setFileLogging(true);
  // Nothing the co-process starts inherits anything of its caller's.
  os::clearEnv();
  os::initSyslog(nullptr, static_cast<uid_t>(uid));
  plat::initLogging();
  std::exit(svr::runRootCoprocess(static_cast<int>(fd), static_cast<uid_t>(uid)));
}

int rootLauncherMain(int argc, char** argv) {
  try {
    if (argc < 1 || !argv || !argv[0]) throw plat::Exception("Bad argv");
    struct stat st {};
    for (int fd = 0; fd <= 2; fd++)
      if (::fstat(fd, &st) != 0) throw plat::Exception("stdio not initialised");
    plat::String exe(os::getModuleFileName());

    bool setuid = false;
    if (::geteuid() == 0 && ::getuid() != 0) {
      checkInstalled(exe.get());
      setuid = true;
    }
    if (argc == 4 && !std::strcmp(argv[1], "-rootHelper")) rootHelperMain(argv[2], argv[3]);

    plat::String server = serverBeside(exe.get());
    if (::geteuid() == 0) claimSocketFolder(exe.get());
    int coprocessEnd = -1;
    if (setuid) {
      coprocessEnd = startCoprocess(exe.get());
      const uid_t user = ::getuid();
      if (::setuid(user) != 0) throw plat::Exception("failed to drop euid");
      os::checkIds(user, os::kAnyGid);
      os::setEnv(kFdVariable, plat::strFormat("%d", coprocessEnd).get());
      os::setInheritable(coprocessEnd, true);
    } else {
      // Only a co-process started here may be named to the server.
      os::unsetEnv(kFdVariable);
    }

    // The server gets its standard descriptors and its end of the channel.
    std::set<int> keep;
    if (coprocessEnd >= 0) keep.insert(coprocessEnd);
    os::closeFdsExcept(3, keep);
    argv[0] = server.buf();
    ::execv(server.get(), argv);
    throw plat::SystemException("execv", errno);
  } catch (plat::Exception& e) {
    std::fprintf(stderr, "%s\n", e.msg());
    return 1;
  }
}
