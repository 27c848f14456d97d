/*
 * Tests plat::TransactedFile, which writes to a file named after the target plus ".tmp" and puts
 * it in the target's place on commit. Without a commit, the destructor removes the temporary file
 * and the target keeps its content. The tests also fix the permissions of the file while it is
 * written and afterwards, and what happens when something else stands at the temporary or target
 * name. Each test works in its own ScratchDir.
 */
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

// Follows links and keeps the permission bits without the file type. If stat fails the zeroed
// struct gives 0, which matches none of the expected modes.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The mask can be read only by setting it, so it is put back at once. It belongs to the whole
// process, so no other thread may create files in between.
mode_t currentUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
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
    // After the commit there is no temporary file, and tempPath() says so with null.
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
    // Pushes the buffered text to disk; without it the read below could find the temporary file
    // still empty.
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
    // With no flags an existing target hands on its mode, here 0640. With kPrivate the result is
    // 0600 whether the target exists or not.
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

// Whatever a local user (or an earlier crash) left at the temporary name, the
// file written is a fresh one: it holds only the new bytes, a private one is
// never readable by others, and a link there is never followed.
TEST(TransactedFile, WhateverStandsAtTheTemporaryNameIsReplaced) {
  enum Leftover { kStaleFile, kLinkToVictim, kDanglingLink };
  struct Case {
    const char* name;
    Leftover leftover;
    int flags;
    // Exact mode expected both during writing and after the commit. A shared new file gets 0664
    // less the umask: with a umask of 022 that is 0644.
    mode_t want;
  };
  const Case cases[] = {
      {"stale readable file, private", kStaleFile, plat::FilePtr::kPrivate, 0600},
      {"stale readable file, appending", kStaleFile,
       plat::FilePtr::kPrivate | plat::FilePtr::kAppend, 0600},
      {"link to another file, private", kLinkToVictim, plat::FilePtr::kPrivate, 0600},
      {"link to another file, shared", kLinkToVictim, 0, 0664 & ~currentUmask()},
      {"dangling link, private", kDanglingLink, plat::FilePtr::kPrivate, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string target = dir / "secret";
    std::string temp = target + ".tmp";
    std::string victim = dir / "victim";
    plattest::writeFile(victim, "victim\n", 0644);
    switch (c.leftover) {
      case kStaleFile:
        plattest::writeFile(temp, "stale\n", 0666);
        // Sets the mode outright, so the leftover is readable and writable by others whatever the
        // umask is.
        chmod(temp.c_str(), 0666);
        break;
      case kLinkToVictim:
        ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
        break;
      case kDanglingLink:
        // The link's goal does not exist. Opening the temporary name for writing through the link
        // would create it, which the last check of the loop looks for.
        ASSERT_EQ(symlink((dir / "planted").c_str(), temp.c_str()), 0);
        break;
    }
    {
      plat::TransactedFile t(target.c_str(), c.flags);
      struct stat st {};
      // lstat looks at the name itself. stat would follow a link and report the regular file
      // behind it.
      ASSERT_EQ(lstat(temp.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, c.want) << "while it is being written";
      fputs("new\n", t.get());
      t.commit();
    }
    // In the appending case this also shows that nothing was added to the old content, which would
    // give "stale" before "new".
    EXPECT_EQ(plattest::readFile(target), "new\n");
    EXPECT_EQ(modeOf(target), c.want);
    EXPECT_EQ(plattest::readFile(victim), "victim\n");
    EXPECT_EQ(modeOf(victim), 0644u);
    EXPECT_FALSE(plat::pathExists((dir / "planted").c_str()));
  }
}

TEST(TransactedFile, APrivateFileOverAReadableTargetIsNeverReadableByOthers) {
  ScratchDir dir;
  std::string target = dir / "key";
  plattest::writeFile(target, "old\n", 0644);
  plat::TransactedFile t(target.c_str(), plat::FilePtr::kPrivate);
  // Checked before the commit: the 0644 of the target must not reach the temporary file even while
  // it is being written.
  EXPECT_EQ(modeOf(t.tempPath()), 0600u);
  t.commit();
  EXPECT_EQ(modeOf(target), 0600u);
}

TEST(TransactedFile, AFolderAtTheTemporaryNameFailsAndKeepsTheTarget) {
  ScratchDir dir;
  std::string target = dir / "conf";
  plattest::writeFile(target, "old\n");
  mkdir((target + ".tmp").c_str(), 0755);
  // A folder is neither removed nor written through: the constructor throws, and both the folder
  // and the target stay as they were.
  EXPECT_THROW(plat::TransactedFile(target.c_str(), plat::FilePtr::kPrivate),
               plat::SystemException);
  EXPECT_EQ(plattest::readFile(target), "old\n");
  EXPECT_TRUE(plat::isDirectory((target + ".tmp").c_str()));
}

TEST(TransactedFile, AnotherWritersTemporaryFileNeverBecomesTheTarget) {
  ScratchDir dir;
  std::string target = dir / "conf";
  plattest::writeFile(target, "old\n");
  {
    plat::TransactedFile mine(target.c_str(), plat::FilePtr::kPrivate);
    fputs("mine\n", mine.get());
    // A second writer of the same file starts over at the same name.
    plat::TransactedFile theirs(target.c_str(), plat::FilePtr::kPrivate);
    fputs("theirs, unfinished\n", theirs.get());
    fflush(theirs.get());
    try {
      // The temporary name now holds the second writer's file. Renaming it would publish that
      // unfinished text as the target, so commit has to notice the change and throw.
      mine.commit();
      FAIL() << "committed";
    } catch (plat::Exception& e) {
      EXPECT_TRUE(std::strstr(e.msg(), "was replaced by another writer")) << e.msg();
    }
    EXPECT_EQ(plattest::readFile(target), "old\n");
    // The failed commit must also leave the temporary file alone, because it belongs to the other
    // writer, who can still commit it.
    EXPECT_EQ(plattest::readFile(target + ".tmp"), "theirs, unfinished\n");
    theirs.commit();
  }
  EXPECT_EQ(plattest::readFile(target), "theirs, unfinished\n");
}

TEST(TransactedFile, MissingFolderFailsAtConstruction) {
  ScratchDir dir;
  try {
    plat::TransactedFile t((dir / "absent/conf").c_str(), 0);
    FAIL();
  } catch (plat::SystemException& e) {
    // The missing folder shows up when the temporary file is opened, before the caller has written
    // anything.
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
      // The message names the step that failed, which tells a failed rename from a failure to
      // write.
      EXPECT_TRUE(std::strstr(e.msg(), "fileRename(")) << e.msg();
    }
  }
  EXPECT_TRUE(plat::isDirectory(target.c_str()));
  // Checked after the object is gone, so it does not matter whether commit or the destructor
  // removes the file.
  EXPECT_FALSE(plat::pathExists((target + ".tmp").c_str()));
}

}  // namespace
