/*
 * Exercises the per-user folder that holds local sockets, the paths built in it, and the wrappers
 * for descriptors, sockets and buffer sizes. The folder tests set the application info and
 * XDG_RUNTIME_DIR first, because the folder's path is derived from both, then compare what is on
 * disk by owner, mode and inode. Tests with several users need root: they fork children that
 * switch to unused-looking numeric uids, and skip otherwise. Application info, environment and the
 * DSCP value are process-wide, so tests that change them put them back or set their own.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "io/IpInfo.h"
#include "os/AppInfo.h"
#include "os/SocketUtil.h"
#include "os/SocketUtilDetail.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"

namespace {

// Each test gets its own socket folder name, in a runtime folder of its
// own, removed afterwards.
class SocketDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps test processes running side by side out of each other's folders.
    comp_ = "qtmsock" + std::to_string(::getpid());
    os::setAppInfo("qtmconnect", "Tessaly", comp_.c_str(), nullptr, nullptr);
    // A runtime folder open to others is not accepted by the code under test, so the mode is set
    // explicitly.
    ASSERT_EQ(::chmod(runtime_.path().c_str(), 0700), 0);
    if (const char* was = ::getenv("XDG_RUNTIME_DIR")) saved_ = was;
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    // Computed only now, since the path depends on both the component name and the variable just
    // set.
    dir_ = os::socketDirPath().c_str();
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    [[maybe_unused]] int r = ::system(cmd.c_str());
    // An empty saved value stands for a variable that was unset, so it is removed and not set to
    // an empty text.
    if (saved_.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
  }
  plattest::ScratchDir runtime_;
  std::string comp_, dir_, saved_;
};

TEST_F(SocketDirTest, NamedPipePathForms) {
  // The fourth argument is the number after the name: 77 is appended, 0 is left out, and -1 means
  // the caller's own pid. The last one is an index, left out at -1; with index 2 the 0 is written
  // after all, giving ".0.2". A given application name replaces the one from the application info.
  const std::string base = runtime_.path() + "/" + comp_;
  EXPECT_EQ(std::string(os::namedPipePath("launchpipe", nullptr, nullptr, 77, -1).get()),
            base + "/qtmconnect.launchpipe.77");
  EXPECT_EQ(std::string(os::namedPipePath("launchpipe", nullptr, nullptr, 0, -1).get()),
            base + "/qtmconnect.launchpipe");
  EXPECT_EQ(std::string(os::namedPipePath("launchpipe", nullptr, nullptr, 0, 2).get()),
            base + "/qtmconnect.launchpipe.0.2");
  EXPECT_EQ(std::string(os::namedPipePath("x", nullptr, "other", -1, -1).get()),
            base + "/other.x." + std::to_string(::getpid()));
}

TEST_F(SocketDirTest, FolderIsCreatedPrivate) {
  plat::String dir = os::socketDir();
  struct stat st;
  // lstat does not follow links, so a link to a proper folder would fail the directory check.
  ASSERT_EQ(::lstat(dir.get(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

// Root (the co-process, a back end) may name another user's folder first:
// it makes it that user's, since one of root's would shut the user out.
TEST_F(SocketDirTest, RootMakesAnotherUsersFolderForThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // The user is passed as a decimal uid in text form, and the path must differ from the caller's
  // own.
  const std::string other = os::socketDirPath("65532").c_str();
  ASSERT_NE(other, dir_);
  plat::String dir = os::socketDir("65532");
  struct stat st;
  ASSERT_EQ(::lstat(dir.get(), &st), 0);
  EXPECT_EQ(std::string(dir.get()), other);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, 65532u);
  // Taken again as it is, and root's own stays root's.
  EXPECT_NO_THROW(os::socketDir("65532"));
  ::rmdir(other.c_str());
  // Having made a folder for somebody else must not change whose folder root gets for itself.
  ASSERT_EQ(::lstat(os::socketDir().get(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(SocketDirTest, ExistingFolderOpenToOthersIsRefused) {
  ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
  // mkdir's mode is cut by the umask, so a separate chmod is needed to really open the folder.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  EXPECT_THROW(os::socketDir(), plat::SystemException);
  // Building a pipe path goes through the same check, so no path inside a refused folder is handed
  // out.
  EXPECT_THROW(os::namedPipePath("n"), plat::SystemException);
}

TEST_F(SocketDirTest, LinkInPlaceOfTheFolderIsRefused) {
  std::string target = dir_ + ".target";
  // The target is private and owned by the caller, which leaves the link itself as the only ground
  // for refusal.
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(target.c_str(), dir_.c_str()), 0);
  EXPECT_THROW(os::socketDir(), plat::SystemException);
  ::unlink(dir_.c_str());
  ::rmdir(target.c_str());
}

// Where a second user's programs keep their sockets, while a third user
// has planted a folder at that user's name in /tmp first: in the user's
// runtime folder, else in the home; the folder in /tmp, refused, only for
// an account with neither. Run as uid 65533 in a child.
TEST(SocketFolderOfAUser, LiesWhereNoOtherUserCanMakeItFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play two other users";
  // One uid plays the user whose folder is wanted, the other the user who got to the name in /tmp
  // first.
  constexpr uid_t kUser = 65533, kPlanter = 65532;
  const std::string comp = "qtmsockuser" + std::to_string(::getpid());
  os::setAppInfo("qtmconnect", "Tessaly", comp.c_str(), nullptr, nullptr);
  plattest::ScratchDir scratch;
  // The children run under another uid and must be able to pass through the scratch folder to
  // reach what lies in it.
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  // The owner and mode are set after mkdir: the folder starts out as root's, and the umask may
  // have taken bits from its mode.
  const auto folder = [&](const std::string& name, uid_t owner, mode_t mode) {
    const std::string path = scratch / name;
    EXPECT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
  };
  const std::string runtime = folder("run", kUser, 0700);
  const std::string othersRuntime = folder("run-planter", kPlanter, 0700);
  const std::string openRuntime = folder("run-open", kUser, 0777);
  const std::string home = folder("home", kUser, 0755);
  // The name the code would use in /tmp for this user, already taken by a private folder of the
  // other uid.
  const std::string planted = "/tmp/." + comp + "-" + std::to_string(kUser);
  ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
  ASSERT_EQ(::chown(planted.c_str(), kPlanter, kPlanter), 0);
  const std::string refused = "refused socketDir(" + planted + "): owned by another user";
  // Each case gives the child its environment and the start of the answer expected. A runtime
  // folder counts only if it belongs to the user and is closed to others, then comes the home. For
  // example, "run-planter" belongs to 65532, so the answer lies under the home, while "run-open"
  // with a home that does not exist leaves only the planted folder, which is refused.
  struct Case {
    const char* name;
    const char* runtime;  // XDG_RUNTIME_DIR, or none
    const char* home;
    bool runUser;  // a /run/user/65533 of the user's (in a mount namespace of its own)
    std::string expected;
  } cases[] = {
      {"runtime folder", runtime.c_str(), home.c_str(), false, runtime + "/" + comp},
      {"logind's runtime folder", nullptr, home.c_str(), true, "/run/user/65533/" + comp},
      {"the home", nullptr, home.c_str(), false, home + "/." + comp + "/run"},
      {"another user's runtime folder", othersRuntime.c_str(), home.c_str(), false,
       home + "/." + comp + "/run"},
      {"a runtime folder open to others", openRuntime.c_str(), "/nonexistent", false, refused},
      {"neither", nullptr, "/nonexistent", false, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Carries the child's answer back as text, either a path or the reason there is none.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(out[0]);
      std::string said;
      // The mount namespace gives the child a /run of its own. Mounts are made private first,
      // since on a shared tree the tmpfs would also appear over the real /run.
      if (c.runUser && (::unshare(CLONE_NEWNS) != 0 ||
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                        ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
                        ::mkdir("/run/user", 0755) != 0 || ::mkdir("/run/user/65533", 0700) != 0 ||
                        ::chown("/run/user/65533", kUser, kUser) != 0))
        said = "no /run/user/65533";
      if (c.runtime)
        ::setenv("XDG_RUNTIME_DIR", c.runtime, 1);
      else
        ::unsetenv("XDG_RUNTIME_DIR");
      ::setenv("HOME", c.home, 1);
      // The order matters: groups and gid go first, because changing them needs the privilege that
      // is lost with the uid. Setting the saved ids too leaves no way back to root.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0 ||
          ::setresuid(kUser, kUser, kUser) != 0)
        said = "no second user";
      // A failed preparation has already put its reason in the text; it is sent as it is, and the
      // parent's comparison then shows it.
      if (said.empty()) {
        try {
          const std::string path = os::socketDir().get();
          struct stat st {};
          // A path counts only if the folder behind it is the user's and has mode 0700; otherwise
          // the text gets a prefix that matches no expected answer.
          said =
              ::lstat(path.c_str(), &st) == 0 && st.st_uid == kUser && (st.st_mode & 0777) == 0700
                  ? path
                  : "not private: " + path;
        } catch (const plat::Exception& e) {
          said = std::string("refused ") + e.msg();
        }
      }
      [[maybe_unused]] ssize_t n = ::write(out[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    // Reads until end of file, which comes only because the parent has closed its own copy of the
    // write end.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    ::close(out[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only the beginning is compared, so a refusal may carry more text after the part that
    // matters.
    EXPECT_EQ(said.substr(0, c.expected.size()), c.expected) << said;
  }
  ::rmdir(planted.c_str());
  os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

// Root, which starts the user's server, makes the user's folder in /tmp
// (which the server program finds by name) the user's, whatever another
// user put there first: that is moved aside whole, the user's own folder
// kept.
TEST(TmpSocketFolder, RootClaimsItForTheUserWhateverStandsThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kUser = 65533, kPlanter = 65532;
  const std::string comp = "qtmsockclaim" + std::to_string(::getpid());
  os::setAppInfo("qtmserver-root", "Tessaly", comp.c_str(), nullptr, nullptr);
  const std::string path = "/tmp/." + comp + "-" + std::to_string(kUser);
  // Makes sure that what the cases plant by hand stands at the very name the code will claim.
  ASSERT_STREQ(os::tmpSocketDirPath(std::to_string(kUser).c_str()).get(), path.c_str());
  const std::string target = path + "-target";
  // Each plant sets up one state of the name before the claim. Only a real folder that is the
  // user's own and closed to others may be kept; the link is moved aside even though its target is
  // the user's.
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool kept;  // the user's own folder, with what it held
  } cases[] = {
      {"nothing", [] {}, false},
      {"another user's folder",
       [&] {
         ::mkdir(path.c_str(), 0700);
         plattest::writeFile(path + "/print.sock", "planted");
         ::chown(path.c_str(), kPlanter, kPlanter);
       },
       false},
      {"a link to the user's folder",
       [&] {
         ::mkdir(target.c_str(), 0700);
         ::chown(target.c_str(), kUser, kUser);
         ::symlink(target.c_str(), path.c_str());
       },
       false},
      {"a file", [&] { plattest::writeFile(path, "planted"); }, false},
      {"the user's folder open to others",
       [&] {
         ::mkdir(path.c_str(), 0777);
         ::chmod(path.c_str(), 0777);
         ::chown(path.c_str(), kUser, kUser);
       },
       false},
      {"the user's own",
       [&] {
         ::mkdir(path.c_str(), 0700);
         plattest::writeFile(path + "/print.sock", "mine");
         ::chown(path.c_str(), kUser, kUser);
       },
       true},
  };
  // Lists what the claim moved out of the way, recognised by the ".taken-" that follows the
  // folder's own name.
  const auto taken = [&] {
    std::vector<std::string> names;
    if (DIR* d = ::opendir("/tmp")) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind("." + comp + "-" + std::to_string(kUser) + ".taken-", 0) ==
            0)
          names.push_back(std::string("/tmp/") + e->d_name);
      ::closedir(d);
    }
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    struct stat before {};
    // Remembers the inode of whatever stands there, for a link that of the link and not of its
    // target.
    const bool was = ::lstat(path.c_str(), &before) == 0;
    EXPECT_NO_THROW(os::claimTmpSocketDir(kUser, kUser));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kUser);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::vector<std::string> aside = taken();
    if (c.kept) {
      // The same inode shows that the user's folder was left in place and not replaced by a copy.
      EXPECT_EQ(st.st_ino, before.st_ino);
      EXPECT_EQ(plattest::readFile(path + "/print.sock"), "mine");
      EXPECT_TRUE(aside.empty());
    } else {
      EXPECT_EQ(::access((path + "/print.sock").c_str(), F_OK), -1) << "a new, empty folder";
      // One thing was moved if something stood there, none in the "nothing" case.
      ASSERT_EQ(aside.size(), was ? 1u : 0u);
      if (was) {
        struct stat moved {};
        EXPECT_EQ(::lstat(aside[0].c_str(), &moved), 0);
        // An unchanged inode means that it was renamed, not copied and deleted.
        EXPECT_EQ(moved.st_ino, before.st_ino) << "moved aside whole";
      }
    }
    // The cases share one path, so everything is removed before the next one plants its own. For a
    // moved link, remove_all takes away the link and not what it points to.
    for (const std::string& a : aside) std::filesystem::remove_all(a);
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(target);
  }
  os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

// Another user who makes the folder again as soon as it is gone, in a
// loop, keeps it from the user no longer than one claim: the user's folder
// takes the name in the same step as what stood there leaves it.
TEST(TmpSocketFolder, AUserPlantingAgainAndAgainDoesNotKeepItFromTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kUser = 65533, kPlanter = 65532;
  const std::string comp = "qtmsockrace" + std::to_string(::getpid());
  os::setAppInfo("qtmserver-root", "Tessaly", comp.c_str(), nullptr, nullptr);
  const std::string path = "/tmp/." + comp + "-" + std::to_string(kUser);
  // The prefix match also catches folders that were moved aside, since their names begin with the
  // same path.
  const auto tidy = [&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/tmp", ec))
      if (e.path().string().rfind(path, 0) == 0) std::filesystem::remove_all(e.path(), ec);
  };
  // Tells the parent when the first folder is planted, so the claim is sure to meet one.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t planter = ::fork();
  if (planter == 0) {
    ::close(ready[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kPlanter, kPlanter, kPlanter) != 0 ||
        ::setresuid(kPlanter, kPlanter, kPlanter) != 0)
      ::_exit(1);
    bool told = false;
    // Runs without a pause until it is killed: whenever the name is free for a moment, the next
    // mkdir takes it.
    for (;;) {
      if (::mkdir(path.c_str(), 0700) == 0 && !told) {
        told = ::write(ready[1], "p", 1) == 1;
        ::close(ready[1]);
      }
    }
  }
  ::close(ready[1]);
  char planted = 0;
  // If the child could not change its uid it exits without writing, and the read returns 0 instead
  // of hanging.
  ASSERT_EQ(::read(ready[0], &planted, 1), 1) << "waited for the planter's first folder";
  ::close(ready[0]);
  std::string error;
  // The exception is kept as text and checked later, so that the planter is killed first whatever
  // the claim does.
  try {
    os::claimTmpSocketDir(kUser, kUser);
  } catch (const plat::Exception& e) {
    error = e.msg();
  }
  struct stat st {};
  // Looked at while the planter is still running, so the result has to hold against its further
  // attempts.
  const bool there = ::lstat(path.c_str(), &st) == 0;
  ::kill(planter, SIGKILL);
  ::waitpid(planter, nullptr, 0);
  EXPECT_EQ(error, "");
  ASSERT_TRUE(there);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  tidy();
  os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

// Returns a listening descriptor that the caller closes. Closing it does not remove the socket
// file, which is how the tests get a stale socket.
int listenAt(const std::string& path) {
  int fd = os::socketNoInherit(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  plat::strCopy(sa.sun_path, path.c_str(), sizeof sa.sun_path);
  // Checked with EXPECT because the ASSERT macros return without a value, which a function
  // returning int does not allow.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

TEST_F(SocketDirTest, CleanKeepsLiveSocketsAndRemovesStaleOnesOnly) {
  // Five entries that differ in one point each: a socket with a listener, one without, a plain
  // file, a socket of another name, and a link.
  plat::String live = os::namedPipePath("svc", nullptr, nullptr, 1, -1);
  plat::String stale = os::namedPipePath("svc", nullptr, nullptr, 2, -1);
  plat::String file = os::namedPipePath("svc", nullptr, nullptr, 3, -1);
  plat::String other = os::namedPipePath("other", nullptr, nullptr, 4, -1);
  int liveFd = listenAt(live.get());
  ::close(listenAt(stale.get()));
  ::close(listenAt(other.get()));
  ::close(::open(file.get(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  // A link to a stale socket elsewhere is neither followed nor removed.
  std::string outside = "/tmp/qtmsock-outside-" + std::to_string(::getpid());
  ::close(listenAt(outside));
  plat::String link = os::namedPipePath("svc", nullptr, nullptr, 5, -1);
  ASSERT_EQ(::symlink(outside.c_str(), link.get()), 0);

  // Only the entry without a listener that is a socket, has the right name and is no link may go.
  os::cleanNamedPipes("svc", "qtmconnect");
  EXPECT_EQ(::access(live.get(), F_OK), 0);
  EXPECT_NE(::access(stale.get(), F_OK), 0);
  EXPECT_EQ(::access(file.get(), F_OK), 0) << "only sockets are removed";
  EXPECT_EQ(::access(other.get(), F_OK), 0) << "other names stay";
  struct stat st;
  // lstat checks the link itself, and the next check makes sure that its target outside the folder
  // is still there too.
  EXPECT_EQ(::lstat(link.get(), &st), 0);
  EXPECT_EQ(::lstat(outside.c_str(), &st), 0);
  ::unlink(outside.c_str());
  ::close(liveFd);
}

// Application and name are compared with the first two parts, and null accepts anything. "app" has
// no second part, so it cannot match a given name.
TEST(NamedPipeMatches, ByApplicationAndName) {
  EXPECT_TRUE(os::namedPipeMatches("app.name.12", "name", "app"));
  EXPECT_FALSE(os::namedPipeMatches("app.name.12", "other", "app"));
  EXPECT_FALSE(os::namedPipeMatches("app.name.12", nullptr, "x"));
  EXPECT_TRUE(os::namedPipeMatches("anything", nullptr, nullptr));
  EXPECT_FALSE(os::namedPipeMatches("app", "name", nullptr));
}

// Null means the caller's effective uid. A negative number wraps to the unsigned type: -2 becomes
// 4294967294, which is 0xFFFFFFFE.
TEST(ParseUid, Forms) {
  EXPECT_EQ(os::parseUid(nullptr), ::geteuid());
  EXPECT_EQ(os::parseUid("-2"), 0xFFFFFFFEu);
  EXPECT_EQ(os::parseUid("501"), 501u);
  EXPECT_THROW(os::parseUid("x1"), plat::Exception);
}

TEST(Descriptors, EverythingIsCloseOnExec) {
  int fds[2];
  os::pipeNoInherit(fds);
  EXPECT_FALSE(os::getInheritable(fds[0]));
  EXPECT_FALSE(os::getInheritable(fds[1]));
  int d = os::dupNoInherit(fds[0]);
  EXPECT_FALSE(os::getInheritable(d));
  // Plain dup2 clears close-on-exec on the new descriptor, so the wrapper has to see to the flag
  // itself.
  int d2 = os::dup2NoInherit(fds[1], d);
  EXPECT_EQ(d2, d);
  EXPECT_FALSE(os::getInheritable(d2));
  // With equal descriptors plain dup2 succeeds and does nothing; the wrapper must report an error
  // instead.
  EXPECT_THROW(os::dup2NoInherit(d, d), plat::SystemException);
  os::setInheritable(d, true);
  EXPECT_TRUE(os::getInheritable(d));
  ::close(d);
  ::close(fds[0]);
  ::close(fds[1]);
  int s = os::socketNoInherit(AF_INET, SOCK_STREAM, 0);
  EXPECT_FALSE(os::getInheritable(s));
  EXPECT_TRUE(os::isSocket(s));
  EXPECT_EQ(os::socketType(s), SOCK_STREAM);
  ::close(s);
  os::socketPairNoInherit(fds);
  EXPECT_FALSE(os::getInheritable(fds[0]));
  EXPECT_EQ(os::socketFamily(fds[0]), AF_UNIX);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Sockets, BindConnectAcceptOnLoopback) {
  // Port 0 lets the system pick a free port, so that parallel runs do not collide.
  int listener = os::bindSocket(io::IpInfo(0, true, AF_INET), SOCK_STREAM);
  ASSERT_EQ(::listen(listener, 4), 0);
  // Without this the accept on an empty queue would block instead of returning -1.
  os::setBlocking(listener, false);
  EXPECT_EQ(os::acceptSocket(listener), -1) << "nothing waiting";
  // Reads the address back from the listener to learn which port was picked.
  io::IpInfo where(listener, true);
  int client = os::connectSocket(where, SOCK_STREAM, true);
  int accepted = os::acceptSocket(listener);
  ASSERT_GE(accepted, 0);
  EXPECT_FALSE(os::getInheritable(accepted));
  EXPECT_FALSE(os::getInheritable(client));
  ::close(accepted);
  ::close(client);
  ::close(listener);
  try {
    // The same port again, now that its listener is closed; the exception must carry the system's
    // error number.
    os::connectSocket(where, SOCK_STREAM, true);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ECONNREFUSED);
  }
}

TEST(Sockets, DscpMarksDatagramSocketsOnly) {
  // The value is applied to sockets bound after this call, and only to datagram ones.
  os::setDscp(46);
  int udp = os::bindSocket(io::IpInfo(0, true, AF_INET), SOCK_DGRAM);
  int tcp = os::bindSocket(io::IpInfo(0, true, AF_INET), SOCK_STREAM);
  int udp6 = os::bindSocket(io::IpInfo(0, true, AF_INET6), SOCK_DGRAM);
  int tos = 0;
  socklen_t len = sizeof tos;
  ASSERT_EQ(::getsockopt(udp, IPPROTO_IP, IP_TOS, &tos, &len), 0);
  // DSCP fills the upper six bits of the byte, so 46 is read back as 46 << 2 = 184.
  EXPECT_EQ(tos, 184);
  ASSERT_EQ(::getsockopt(tcp, IPPROTO_IP, IP_TOS, &tos, &len), 0);
  EXPECT_EQ(tos, 0);
  // IPv6 keeps the same byte under an option of its own, the traffic class.
  ASSERT_EQ(::getsockopt(udp6, IPPROTO_IPV6, IPV6_TCLASS, &tos, &len), 0);
  EXPECT_EQ(tos, 184);
  // The setting is process-wide; a socket bound after the reset must be unmarked again.
  os::setDscp(0);
  int plain = os::bindSocket(io::IpInfo(0, true, AF_INET), SOCK_DGRAM);
  ASSERT_EQ(::getsockopt(plain, IPPROTO_IP, IP_TOS, &tos, &len), 0);
  EXPECT_EQ(tos, 0);
  for (int fd : {udp, tcp, udp6, plain}) ::close(fd);
}

TEST(SocketLayer, LimitIsLoweredToWhatSelectCanWatch) {
  os::initSocketLayer();
  struct rlimit lim;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  // On Linux an fd_set covers descriptors 0 to 1023, so 1024 is the highest usable limit. A limit
  // that was already lower passes as well.
  EXPECT_LE(lim.rlim_cur, 1024u);
}

TEST(GrowBuffer, BacksOffByFourFifthsOnNoBuffers) {
  int current = 1000;
  std::vector<int> tried;
  // The getter and setter play the part of the socket options: they return 0 or an errno value,
  // and the setter refuses sizes above 2000000.
  auto get = [&](int& v) {
    v = current;
    return 0;
  };
  auto set = [&](int v) {
    tried.push_back(v);
    if (v > 2000000) return ENOBUFS;
    current = v;
    return 0;
  };
  // Integer steps of size / 5 * 4: 4194304, 3355440, 2684352 and 2147480 are refused, and 1717984
  // is the first to fit. Dividing first rounds down, so the expected value is written the same
  // way.
  EXPECT_EQ(os::detail::growBuffer(4 << 20, "SO_RCVBUF", get, set),
            4194304 / 5 * 4 / 5 * 4 / 5 * 4 / 5 * 4);
  EXPECT_EQ(tried.front(), 4 << 20);
  EXPECT_EQ(tried[1], (4 << 20) / 5 * 4);
}

TEST(GrowBuffer, LargerCurrentSizeIsKeptAndRefusalStopsAtIt) {
  int current = 8000;
  int sets = 0;
  auto get = [&](int& v) {
    v = current;
    return 0;
  };
  auto refuse = [&](int) {
    sets++;
    return ENOMEM;
  };
  // The buffer already has 8000 and must not shrink to 4000, so the setter is not called at all.
  EXPECT_EQ(os::detail::growBuffer(4000, "SO_SNDBUF", get, refuse), 8000);
  EXPECT_EQ(sets, 0);
  // 10000 is refused once; the next step would be 8000, no more than the buffer already has, so
  // trying again gains nothing and the present size is returned.
  EXPECT_EQ(os::detail::growBuffer(10000, "SO_SNDBUF", get, refuse), 8000);
  EXPECT_EQ(sets, 1);
  // Only a shortage of memory or buffers leads to a smaller try; other errors are thrown.
  auto broken = [](int) { return EINVAL; };
  EXPECT_THROW(os::detail::growBuffer(10000, "SO_SNDBUF", get, broken), plat::SystemException);
}

TEST(GrowBuffer, RealSocket) {
  int fd = os::socketNoInherit(AF_INET, SOCK_DGRAM, 0);
  // The system may cap or round the size, so only a positive result is expected here.
  const int size = os::setReceiveBufferSize(fd, 256 * 1024);
  EXPECT_GT(size, 0);
  ::close(fd);
}

}  // namespace
