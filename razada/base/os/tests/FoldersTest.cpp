#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "ScratchDir.h"
#include "os/AppInfo.h"
#include "os/DirEnum.h"
#include "os/Folders.h"
#include "plat/Exception.h"
#include "plat/PathName.h"

namespace {

using plattest::ScratchDir;

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(Folders, ModuleFileNameIsThisProgram) {
  const char* exe = os::getModuleFileName();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe[0], '/');
  EXPECT_TRUE(std::strstr(exe, "os_unit_tests")) << exe;
  EXPECT_EQ(exe, os::getModuleFileName()) << "computed once";
  EXPECT_STREQ(os::getHelperExePath(nullptr).get(), exe);
  EXPECT_STREQ(os::getHelperExeDir(nullptr).get(), plat::dirName(exe).get());
}

TEST(Folders, PathSearchStopsAtTheFirstCandidateThatExists) {
  ScratchDir dir;
  mkdir((dir / "first").c_str(), 0755);
  mkdir((dir / "second").c_str(), 0755);
  plattest::writeFile(dir / "first/tool", "data", 0644);
  plattest::writeFile(dir / "second/tool", "#!/bin/sh\n", 0755);
  plattest::writeFile(dir / "second/other", "#!/bin/sh\n", 0755);
  EnvGuard guard("PATH");
  std::string path = (dir / "first") + ":" + (dir / "second");
  setenv("PATH", path.c_str(), 1);

  EXPECT_FALSE(os::findInPath("tool", true)) << "the non-executable first one decides";
  EXPECT_STREQ(os::findInPath("other", true).get(), (dir / "second/other").c_str());
  EXPECT_FALSE(os::findInPath("other", false)) << "no search without asking";
  EXPECT_FALSE(os::findInPath(nullptr, true));
  EXPECT_STREQ(os::findInPath((dir / "second/tool").c_str(), false).get(),
               (dir / "second/tool").c_str());
  EXPECT_FALSE(os::findInPath((dir / "first/tool").c_str(), false));
}

TEST(Folders, TildeInPathFailsOnlyWhenReached) {
  ScratchDir dir;
  plattest::writeFile(dir / "tool", "#!/bin/sh\n", 0755);
  EnvGuard guard("PATH");
  std::string path = dir.path() + ":~/bin";
  setenv("PATH", path.c_str(), 1);
  EXPECT_STREQ(os::findInPath("tool", true).get(), (dir / "tool").c_str());
  try {
    os::findInPath("absent-tool", true);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "PATH contains invalid '~' character");
  }
}

TEST(Folders, HelperMissingThrowsOnlyWhenItMustExist) {
  EnvGuard guard("PATH");
  setenv("PATH", "/nonexistent-qtm", 1);
  EXPECT_FALSE(os::getHelperExePath("qtm-no-such-helper", false, true));
  try {
    os::getHelperExePath("qtm-no-such-helper", true, true);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_TRUE(std::strstr(e.msg(), "qtm-no-such-helper does not exist or is not executable"))
        << e.msg();
  }
  setenv("PATH", "/bin:/usr/bin", 1);
  plat::String sh = os::getHelperExePath("sh", true, true);
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh.get()[0], '/');
}

TEST(Folders, DataFoldersFollowTheProgramsFolder) {
  os::setAppInfo("test", "Tessaly", "tolmar", nullptr, nullptr);
  os::setSysConfigDir("/etc/tolmar");
  std::vector<plat::String> dirs = os::getDataDir();
  os::setSysConfigDir(nullptr);
  plat::String app = os::getAppFolder();
  plat::String parent = plat::dirName(app.get());
  plat::String grand = plat::dirName(parent.get());
  std::vector<std::string> want = {"/etc/tolmar", app.get(), std::string(app.get()) + "/tolmar",
                                   std::string(app.get()) + "/share/tolmar",
                                   std::string(parent.get()) + "/share/tolmar"};
  if (std::strcmp(parent.get(), "/") != 0)
    want.push_back(std::string(std::strcmp(grand.get(), "/") ? grand.get() : "") + "/share/tolmar");
  ASSERT_EQ(dirs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_STREQ(dirs[i].get(), want[i].c_str()) << i;
  EXPECT_EQ(os::getDataDir().size(), want.size() - 1) << "no system folder once unset";
  EXPECT_STREQ(os::getExeSubDir().get(), (std::string(app.get()) + "/tolmar").c_str());
}

TEST(Folders, BundleQueriesAnswerNone) {
  EXPECT_FALSE(os::getBundlePath(false));
  EXPECT_THROW(os::getBundlePath(true), plat::Exception);
  EXPECT_FALSE(os::getBundleResourcePath());
  EXPECT_FALSE(os::getBundleIdentifier());
}

TEST(Folders, StandardFoldersFromUserDirsThenUsualNamesThenHome) {
  ScratchDir home;
  EnvGuard h("HOME"), x("XDG_CONFIG_HOME");
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");

  // Nothing there yet: the lookups fail and the getters give the home folder.
  EXPECT_THROW(os::getSearchPathDir(os::kDownloadsDir), plat::Exception);
  EXPECT_STREQ(os::getDownloadsDir().get(), home.path().c_str());

  mkdir((home / "Videos").c_str(), 0755);
  EXPECT_STREQ(os::getMoviesDir().get(), (home / "Videos").c_str());

  mkdir((home / ".config").c_str(), 0755);
  mkdir((home / "Fetched").c_str(), 0755);
  plattest::writeFile(home / ".config/user-dirs.dirs",
                      "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
  EXPECT_STREQ(os::getDownloadsDir().get(), (home / "Fetched").c_str());
  EXPECT_STREQ(os::getDesktopDir().get(), home.path().c_str()) << "configured but missing";
  EXPECT_STREQ(os::getDocumentsDir().get(), home.path().c_str());

  setenv("HOME", (home / "absent").c_str(), 1);
  try {
    os::getHomeDir();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "HOME dir not found");
  }
}

TEST(Folders, SetuidRootAndDiskSpace) {
  ScratchDir dir;
  plattest::writeFile(dir / "plain", "x", 0755);
  EXPECT_FALSE(os::isSetuidRoot((dir / "plain").c_str()));
  EXPECT_FALSE(os::isSetuidRoot((dir / "absent").c_str()));
  if (geteuid() == 0) {
    chmod((dir / "plain").c_str(), 04755);
    EXPECT_TRUE(os::isSetuidRoot((dir / "plain").c_str()));
    chmod((dir / "plain").c_str(), 04644);
    EXPECT_FALSE(os::isSetuidRoot((dir / "plain").c_str())) << "not executable";
  }
  uint64_t total = 0;
  uint64_t avail = os::diskSpace(dir.path().c_str(), &total);
  EXPECT_GT(total, 0u);
  EXPECT_LE(avail, total);
  EXPECT_THROW(os::diskSpace((dir / "absent").c_str()), plat::SystemException);
}

TEST(DirEnum, ListsEntriesWithFullPathsWithoutDots) {
  ScratchDir dir;
  plattest::writeFile(dir / "a", "");
  os::DirEnum e(dir.path().c_str());
  const char* name = e.next();
  ASSERT_TRUE(name);
  EXPECT_STREQ(name, "a");
  EXPECT_STREQ(e.path(), (dir / "a").c_str());
  EXPECT_EQ(e.next(), nullptr);

  plattest::writeFile(dir / "b", "");
  os::DirEnum slash((dir.path() + "/").c_str());
  std::set<std::string> seen;
  while (const char* n = slash.next()) {
    seen.insert(n);
    EXPECT_STREQ(slash.path(), (dir / n).c_str());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b"}));
}

TEST(DirEnum, MissingFolderThrows) {
  try {
    os::DirEnum e("/nonexistent-qtm-dir");
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_TRUE(std::strstr(e.msg(), "opendir(/nonexistent-qtm-dir)")) << e.msg();
  }
}

}  // namespace
