// Finding the server program and describing its launches, with the checks
// that keep a service-mode launch (run as root) to files only root controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ScratchDir.h"
#include "os/Folders.h"
#include "plat/Exception.h"
#include "plat/PathName.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"

namespace {

using ::testing::HasSubstr;

// Tests the path from a program name to a launch description: the name is looked up beside the
// application and then in the install folder, the path found is kept, and the current mode adds
// its option and decides on elevation. For service mode the file must also pass rootOnlyWritable,
// which looks at the file and its folders. The tests build small executables in scratch folders
// and vary owners, permission bits and links. Some refusals can only be set up as root, so the
// checks differ with the user running them.
std::vector<std::string> argsOf(const os::LaunchProcess::Params& p) {
  std::vector<std::string> out;
  for (const plat::String& a : p.args) out.emplace_back(a.c_str());
  return out;
}

// Puts the mode, the install folder and the program back afterwards.
class ServerProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    score::currentMode = score::kModeUser;
    score::setServerInstallDir(nullptr);
    score::clearServerProgram();
  }
  // An executable file in the scratch folder.
  std::string program(const std::string& name) {
    const std::string path = dir_ / name;
    plattest::writeFile(path, "#!/bin/sh\n", 0755);
    return path;
  }
  plattest::ScratchDir dir_;
};

TEST_F(ServerProgramTest, LaunchDescriptionForEachMode) {
  struct Case {
    score::Mode mode;
    std::vector<plat::String> extra;
    std::vector<std::string> args;
    bool elevate;
  };
  const Case cases[] = {
      {score::kModeUser, {plat::String("-configHelper")}, {"/s/qtmserver", "-configHelper"}, false},
      {score::kModeService,
       {plat::String("-configHelper")},
       {"/s/qtmserver", "-service", "-configHelper"},
       true},
      {score::kModeVirtual,
       {plat::String("-configHelper")},
       {"/s/qtmserver", "-virtual", "-configHelper"},
       false},
      {score::kModeService,
       {plat::String("-service"), plat::String("-stop")},
       {"/s/qtmserver", "-service", "-service", "-stop"},
       true},
      {score::kModeUser, {}, {"/s/qtmserver"}, false},
  };
  for (const Case& c : cases) {
    // The path need not exist, even for service mode: this function only describes a launch, and
    // the file is checked on the way through getServerLaunchParams. The mode's option goes first
    // and the extras follow unchanged, so an extra "-service" appears twice.
    const os::LaunchProcess::Params p = score::serverLaunchParams("/s/qtmserver", c.mode, c.extra);
    EXPECT_EQ(argsOf(p), c.args);
    EXPECT_EQ(p.elevate, c.elevate);
    EXPECT_STREQ(p.prompt.c_str(), "Tolmar Server");
    // Only the text-agent flag differs from the launcher's defaults.
    const os::LaunchProcess::Params defaults;
    // Together the checks from here on cover the fields a caller might not expect to change; a new
    // launcher default is picked up through the defaults object, except for this flag.
    EXPECT_EQ(p.flags[os::LaunchProcess::Params::kFlagTextAgent], 0);
    EXPECT_EQ(p.flags[1], defaults.flags[1]);
    EXPECT_EQ(p.flags[2], defaults.flags[2]);
    EXPECT_EQ(p.dl, defaults.dl);
    EXPECT_EQ(p.childFds, defaults.childFds);
    EXPECT_EQ(p.noFdArg, defaults.noFdArg);
    EXPECT_TRUE(p.extraArgs.empty());
  }
}

TEST_F(ServerProgramTest, TheFirstLaunchLooksTheProgramUpInTheCurrentMode) {
  const std::string path = program("qtmserver");
  score::setServerInstallDir(dir_.path().c_str());
  const os::LaunchProcess::Params p = score::getServerLaunchParams({plat::String("-configHelper")});
  EXPECT_EQ(argsOf(p), (std::vector<std::string>{path, "-configHelper"}));
  EXPECT_STREQ(score::serverProgram().c_str(), path.c_str());
  // Found once: a later launch keeps the path even when the folder changes.
  score::setServerInstallDir("/nonexistent");
  score::currentMode = score::kModeVirtual;
  // Only the path is remembered. The mode is read at each launch, so the old path now comes with
  // "-virtual".
  EXPECT_EQ(argsOf(score::getServerLaunchParams({})), (std::vector<std::string>{path, "-virtual"}));
}

TEST_F(ServerProgramTest, AMissingProgramIsAnErrorAndIsLookedForAgain) {
  score::setServerInstallDir(dir_.path().c_str());
  try {
    score::getServerLaunchParams({});
    FAIL() << "launched a program that is not there";
  } catch (plat::Exception& e) {
    EXPECT_THAT(e.msg(), HasSubstr("qtmserver not found"));
    EXPECT_THAT(e.msg(), HasSubstr(dir_.path()));
  }
  // A failed lookup leaves the stored path empty, and that is what makes the next launch search
  // again.
  EXPECT_STREQ(score::serverProgram().c_str(), "");
  const std::string path = program("qtmserver");
  EXPECT_EQ(argsOf(score::getServerLaunchParams({}))[0], path);
}

TEST_F(ServerProgramTest, FindsBesideTheApplicationFirstThenInTheInstallFolder) {
  // With null this gives the running test program's own path, the one executable sure to lie
  // beside the application.
  const plat::String self = os::getHelperExePath(nullptr);
  const plat::String selfName = plat::baseName(self.get());
  score::setServerInstallDir(dir_.path().c_str());
  program(selfName.c_str());
  // This test program is beside itself; the copy in the install folder loses.
  EXPECT_STREQ(score::findExecutable(selfName.c_str(), true).c_str(), self.c_str());
  // The flag says whether the install folder may be searched as well. A program beside the
  // application is found either way, while "other", which is only in the install folder, is found
  // with true and comes back null with false.
  EXPECT_STREQ(score::findExecutable(selfName.c_str(), false).c_str(), self.c_str());
  const std::string other = program("other");
  EXPECT_STREQ(score::findExecutable("other", true).c_str(), other.c_str());
  EXPECT_TRUE(score::findExecutable("other", false).isNull());
  EXPECT_TRUE(score::findExecutable("missing", true).isNull());
  // An install folder given with its trailing slash joins the same way.
  score::setServerInstallDir((dir_.path() + "/").c_str());
  EXPECT_STREQ(score::findExecutable("other", true).c_str(), (dir_.path() + "/other").c_str());
}

TEST_F(ServerProgramTest, OnlyBareProgramNamesAreTaken) {
  // The file is really there, so the names below are refused for their form and not because
  // nothing was found.
  program("qtmserver");
  score::setServerInstallDir(dir_.path().c_str());
  for (const char* name : {"../qtmserver", "/bin/sh", "sub/qtmserver", ".", "..", ""}) {
    try {
      score::setServerProgram(name);
      ADD_FAILURE() << "took " << name;
    } catch (plat::Exception& e) {
      EXPECT_THAT(e.msg(), HasSubstr("a bare program name is needed")) << name;
    }
  }
  // None of the refused names may have been stored, not even in part.
  EXPECT_STREQ(score::serverProgram().c_str(), "");
  score::setServerProgram("qtmserver");
  EXPECT_STREQ(score::serverProgram().c_str(), (dir_ / "qtmserver").c_str());
}

TEST_F(ServerProgramTest, RootRunsOnlyWhatRootAloneCanChange) {
  // Debian's own programs pass: root's files in root's folders.
  EXPECT_STREQ(score::rootOnlyWritable("/usr/bin/true").c_str(), "/usr/bin/true");
  // The real path is checked and named.
  if (access("/bin/true", X_OK) == 0)
    EXPECT_THAT(score::rootOnlyWritable("/bin/true").c_str(), ::testing::EndsWith("/bin/true"));

  struct Case {
    const char* what;
    std::string path;
    const char* error;
  };
  std::vector<Case> cases;
  // In a folder writable by everyone (without the sticky bit), whoever owns the file.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  // The expected text depends on the user: run as root the file has the right owner and the folder
  // is at fault, otherwise the owner is wrong.
  cases.push_back({"in a shared folder", program("qtmserver"),
                   geteuid() == 0 ? "is writable by other users" : "is not owned by root"});
  cases.push_back({"missing", dir_ / "missing", "cannot resolve it"});
  cases.push_back({"a folder", dir_.path(), "not a regular file"});
  // A link in a safe place to a file elsewhere: the file's own place counts.
  if (geteuid() == 0) {
    // Made beside the test program, because the accepted cases need a place that only root can
    // write to; the build folder has to be one when this runs as root.
    plattest::ScratchDir safe(plat::dirName(os::getHelperExePath(nullptr).get()).get());
    chmod(safe.path().c_str(), 0755);
    const std::string file = safe / "qtmserver";
    plattest::writeFile(file, "#!/bin/sh\n", 0755);
    EXPECT_STREQ(score::rootOnlyWritable(file.c_str()).c_str(), file.c_str());
    const std::string groupWritable = safe / "group";
    plattest::writeFile(groupWritable, "#!/bin/sh\n", 0775);
    cases.push_back({"group-writable file", groupWritable, "program"});
    const std::string nobodys = safe / "nobodys";
    plattest::writeFile(nobodys, "#!/bin/sh\n", 0755);
    // Giving a file away needs root. 65534 is the usual number of the user nobody, and the mode
    // stays 0755, so the owner is the only thing wrong.
    ASSERT_EQ(chown(nobodys.c_str(), 65534, 65534), 0);
    cases.push_back({"another user's file", nobodys, "is not owned by root"});
    const std::string link = safe / "link";
    // The link lies in the good folder but its target is in the one opened with 0777 above, so the
    // refusal has to come from the resolved path.
    ASSERT_EQ(symlink((dir_ / "qtmserver").c_str(), link.c_str()), 0);
    cases.push_back({"link out of the safe folder", link, "is writable by other users"});
    const std::string open = safe / "open";
    mkdir(open.c_str(), 0755);
    // mkdir filters its mode through the umask, which commonly removes group write; chmod sets the
    // bits exactly.
    chmod(open.c_str(), 0775);
    plattest::writeFile(open + "/qtmserver", "#!/bin/sh\n", 0755);
    cases.push_back({"group-writable folder", open + "/qtmserver", "folder"});
    // A sticky folder of root's (as /tmp) passes when root owns what lies in it.
    const std::string sticky = safe / "sticky";
    mkdir(sticky.c_str(), 0755);
    // The sticky bit lets only a file's owner, the folder's owner or root rename or delete an
    // entry, so other users cannot swap root's file although they can write to the folder.
    chmod(sticky.c_str(), 01777);
    plattest::writeFile(sticky + "/qtmserver", "#!/bin/sh\n", 0755);
    EXPECT_STREQ(score::rootOnlyWritable((sticky + "/qtmserver").c_str()).c_str(),
                 (sticky + "/qtmserver").c_str());
    // The loop has to run inside this block: the safe scratch folder lasts only until its end, and
    // its cases would then fail as missing files.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      try {
        score::rootOnlyWritable(c.path.c_str());
        ADD_FAILURE() << "accepted";
      } catch (plat::Exception& e) {
        EXPECT_THAT(e.msg(), HasSubstr(c.error));
        EXPECT_THAT(e.msg(), HasSubstr("Refusing to run"));
      }
    }
    return;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root only the refusal itself is checked, not its text.
    EXPECT_THROW(score::rootOnlyWritable(c.path.c_str()), plat::Exception);
  }
}

TEST_F(ServerProgramTest, ServiceModeRefusesAProgramOthersCanChange) {
  program("qtmserver");
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  score::setServerInstallDir(dir_.path().c_str());
  score::currentMode = score::kModeService;
  try {
    // The refusal comes while the launch is being described, before anything is started.
    score::getServerLaunchParams({plat::String("-configHelper")});
    FAIL() << "described a root launch of a file others control";
  } catch (plat::Exception& e) {
    EXPECT_THAT(e.msg(), HasSubstr("Refusing to run"));
  }
  // Without elevation the same program is fine.
  score::currentMode = score::kModeUser;
  // The folder is still open to everyone; only the mode has changed, so the ownership check
  // belongs to elevated launches.
  EXPECT_FALSE(score::getServerLaunchParams({}).elevate);
}

}  // namespace
