#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ScratchDir.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/TransactedFile.h"

namespace {

using plattest::ScratchDir;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(TransactedFile, CommitCreatesTheTargetAndLeavesNoTemporary) {
  ScratchDir dir;
  std::string target = dir / "conf";
  {
    plat::TransactedFile t(target.c_str(), 0);
    EXPECT_STREQ(t.tempPath(), (target + ".tmp").c_str());
    fputs("a=1\n", t.get());
    EXPECT_FALSE(plat::pathExists(target.c_str())) << "nothing visible before the commit";
    t.commit();
    EXPECT_EQ(t.tempPath(), nullptr);
    t.commit();  // nothing open: nothing happens
  }
  EXPECT_EQ(plattest::readFile(target), "a=1\n");
  EXPECT_FALSE(plat::pathExists((target + ".tmp").c_str()));
}

TEST(TransactedFile, WithoutCommitTheTargetStays) {
  ScratchDir dir;
  std::string target = dir / "conf";
  plattest::writeFile(target, "old\n");
  {
    plat::TransactedFile t(target.c_str(), 0);
    fputs("new\n", t.get());
    fflush(t.get());
    EXPECT_EQ(plattest::readFile(target + ".tmp"), "new\n");
  }
  EXPECT_EQ(plattest::readFile(target), "old\n");
  EXPECT_FALSE(plat::pathExists((target + ".tmp").c_str()));
}

TEST(TransactedFile, TakesTheTargetsPermissionsOrKeepsItPrivate) {
  ScratchDir dir;
  std::string target = dir / "conf";
  plattest::writeFile(target, "old\n", 0640);
  {
    plat::TransactedFile t(target.c_str(), 0);
    t.commit();
  }
  EXPECT_EQ(modeOf(target), 0640u);
  {
    plat::TransactedFile t(target.c_str(), plat::FilePtr::kPrivate);
    t.commit();
  }
  EXPECT_EQ(modeOf(target), 0600u);
  std::string fresh = dir / "fresh";
  {
    plat::TransactedFile t(fresh.c_str(), plat::FilePtr::kPrivate);
    t.commit();
  }
  EXPECT_EQ(modeOf(fresh), 0600u);
}

TEST(TransactedFile, AppendKeepsWhatTheTemporaryHeld) {
  ScratchDir dir;
  std::string target = dir / "log";
  plattest::writeFile(target + ".tmp", "kept\n");
  {
    plat::TransactedFile t(target.c_str(), plat::FilePtr::kAppend);
    fputs("more\n", t.get());
    t.commit();
  }
  EXPECT_EQ(plattest::readFile(target), "kept\nmore\n");
}

TEST(TransactedFile, MissingFolderFailsAtConstruction) {
  ScratchDir dir;
  try {
    plat::TransactedFile t((dir / "absent/conf").c_str(), 0);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT);
  }
}

TEST(TransactedFile, FailedRenameKeepsTheOldTargetAndCleansUp) {
  ScratchDir dir;
  std::string target = dir / "conf";
  mkdir(target.c_str(), 0755);  // a folder cannot be replaced by a file
  plattest::writeFile(target + "/inside", "");
  {
    plat::TransactedFile t(target.c_str(), 0);
    fputs("x", t.get());
    try {
      t.commit();
      FAIL();
    } catch (plat::SystemException& e) {
      EXPECT_TRUE(std::strstr(e.msg(), "fileRename(")) << e.msg();
    }
  }
  EXPECT_TRUE(plat::isDirectory(target.c_str()));
  EXPECT_FALSE(plat::pathExists((target + ".tmp").c_str()));
}

}  // namespace
