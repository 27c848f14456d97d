/*
 * Runs the file and path helpers against the real file system, mostly in scratch folders, and
 * checks the outcome through stat, fcntl or other helpers. A failed operation throws
 * SystemException with the error number and a message naming the call, while the NoThrow forms
 * answer false or -1. The working folder belongs to the whole process, so tests that change it go
 * back before they assert. Some ownership checks need the super-user and are skipped for others.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ScratchDir.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/Time.h"

namespace {

using plattest::ScratchDir;

// Keeps the set-user-ID, set-group-ID and sticky bits besides the nine permission bits, since some
// tests look at them.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(File, ExistsTellsMissingFromUnreadable) {
  ScratchDir dir;
  plattest::writeFile(dir / "f", "x");
  EXPECT_TRUE(plat::fileExists((dir / "f").c_str()));
  EXPECT_FALSE(plat::fileExists((dir / "g").c_str()));
  EXPECT_FALSE(plat::fileExists((dir / "f/x").c_str())) << "a file on the way";
  EXPECT_FALSE(plat::fileExists("/etc/passwd/x"));
  EXPECT_TRUE(plat::pathExists((dir / "f").c_str()));
  EXPECT_FALSE(plat::pathExists((dir / "f/x").c_str()));
  // The super-user passes folder permissions, so the refusal below happens only for other users.
  if (geteuid() != 0) {
    // Mode 0 forbids looking inside, so whether x exists cannot be known. That must throw, because
    // false would claim that it is missing.
    mkdir((dir / "locked").c_str(), 0);
    EXPECT_THROW(plat::fileExists((dir / "locked/x").c_str()), plat::SystemException);
  }
  // 5000 characters exceed the path limit of Linux, so the failure does not depend on the folder's
  // contents.
  std::string tooLong(5000, 'a');
  try {
    plat::fileExists(tooLong.c_str());
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENAMETOOLONG);
    EXPECT_TRUE(std::strstr(e.msg(), "fileExists(")) << e.msg();
  }
}

TEST(File, MkDirOnExistingFolderAndFile) {
  ScratchDir dir;
  std::string sub = dir / "sub";
  // The result tells whether this call made the folder: true here, false below once it exists.
  EXPECT_TRUE(plat::mkDir(sub.c_str(), true));
  EXPECT_EQ(modeOf(sub), 0700u);
  EXPECT_FALSE(plat::mkDir(sub.c_str()));

  chmod(sub.c_str(), 0755);
  // The second argument sets the mode of a new folder only; the third extends it to one that
  // already exists, turning 0755 into 0700.
  EXPECT_FALSE(plat::mkDir(sub.c_str(), true, false));
  EXPECT_EQ(modeOf(sub), 0755u) << "left alone unless asked";
  EXPECT_FALSE(plat::mkDir(sub.c_str(), true, true));
  EXPECT_EQ(modeOf(sub), 0700u);

  // An existing path is accepted only if it is a folder, so a file of that name still fails with
  // EEXIST.
  plattest::writeFile(dir / "file", "x");
  try {
    plat::mkDir((dir / "file").c_str());
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), EEXIST);
    EXPECT_TRUE(std::strstr(e.msg(), ("mkDir(" + (dir / "file") + ")").c_str())) << e.msg();
  }
}

TEST(File, MkDirsCreatesMissingParents) {
  ScratchDir dir;
  std::string deep = dir / "a/b/c";
  EXPECT_TRUE(plat::mkDirs(deep.c_str(), true));
  EXPECT_TRUE(plat::isDirectory((dir / "a/b").c_str()));
  EXPECT_TRUE(plat::isDirectory(deep.c_str()));
  // The private mode applies to the parents created on the way, not just to the last folder.
  EXPECT_EQ(modeOf(dir / "a"), 0700u);
  EXPECT_FALSE(plat::mkDirs(deep.c_str()));
  plattest::writeFile(dir / "f", "x");
  EXPECT_THROW(plat::mkDirs((dir / "f/b").c_str()), plat::SystemException);
}

TEST(File, MkDirMatchParentTakesTheParentsModeMasked) {
  ScratchDir dir;
  std::string parent = dir / "p";
  mkdir(parent.c_str(), 0775);
  // mkdir's mode is cut by the umask, so chmod sets exactly 0775 for the results to be
  // predictable.
  chmod(parent.c_str(), 0775);
  EXPECT_TRUE(plat::mkDirMatchParent((parent + "/open").c_str(), false));
  // The group's write bit is not passed on, so 0775 becomes 0755. With the private flag only the
  // owner's bits remain, giving 0700.
  EXPECT_EQ(modeOf(parent + "/open"), 0755u);
  EXPECT_TRUE(plat::mkDirMatchParent((parent + "/priv").c_str(), true));
  EXPECT_EQ(modeOf(parent + "/priv"), 0700u);
  EXPECT_FALSE(plat::mkDirMatchParent((parent + "/priv").c_str(), false));
}

TEST(File, RemovesFoldersRecursively) {
  ScratchDir dir;
  plat::mkDirs((dir / "t/x/y").c_str());
  plattest::writeFile(dir / "t/x/y/f", "1");
  plattest::writeFile(dir / "t/g", "2");
  // Removal must delete this link itself; following it would reach into /etc.
  symlink("/etc", (dir / "t/link").c_str());
  EXPECT_THROW(plat::rmDir((dir / "t").c_str()), plat::SystemException) << "not empty";
  EXPECT_TRUE(plat::rmDirNoThrow((dir / "t").c_str(), true));
  EXPECT_FALSE(plat::pathExists((dir / "t").c_str()));
  EXPECT_TRUE(plat::pathExists("/etc/passwd")) << "links are not followed";
  EXPECT_FALSE(plat::rmDirNoThrow((dir / "t").c_str(), true));
}

TEST(File, WorkingFolder) {
  ScratchDir dir;
  plat::String old = plat::getCwd();
  plat::chDir(dir.path().c_str());
  plat::String now = plat::getCwd();
  // Going back comes before the assertion below, which could leave the test early and strand later
  // tests in a deleted folder.
  plat::chDir(old.get());
  char real[4096];
  // getCwd answers a path without links, so the scratch path has to be resolved before comparing.
  ASSERT_TRUE(realpath(dir.path().c_str(), real));
  EXPECT_STREQ(now.get(), real);
  EXPECT_FALSE(plat::chDirNoThrow((dir / "absent").c_str()));
  EXPECT_THROW(plat::chDir((dir / "absent").c_str()), plat::SystemException);
}

TEST(File, SizesTimesRenamesAndRemoves) {
  ScratchDir dir;
  std::string f = dir / "f";
  plattest::writeFile(f, "hello");
  EXPECT_EQ(plat::fileGetSize(f.c_str()), 5);
  // A whole second survives on file systems that store coarser times, so exact equality is fair.
  int64_t t = plat::makeTime(2020, 5, 17, 10, 20, 30);
  plat::fileSetTime(f.c_str(), t);
  EXPECT_EQ(plat::fileGetTime(f.c_str()), t);
  struct stat st {};
  stat(f.c_str(), &st);
  EXPECT_EQ(st.st_atime, st.st_mtime) << "access time follows by default";
  plat::fileSetTime(f.c_str(), t, plat::makeTime(2021, 1, 1, 0, 0, 0));
  stat(f.c_str(), &st);
  EXPECT_NE(st.st_atime, st.st_mtime);

  plat::fileRename(f.c_str(), (dir / "g").c_str());
  EXPECT_FALSE(plat::fileExists(f.c_str()));
  try {
    // The source was renamed above, so this fails, and the message must name both paths.
    plat::fileRename(f.c_str(), (dir / "h").c_str());
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_TRUE(std::strstr(e.msg(), ("fileRename(" + f + "," + (dir / "h") + ")").c_str()));
  }
  plat::fileRemove((dir / "g").c_str());
  EXPECT_FALSE(plat::fileRemoveNoThrow((dir / "g").c_str()));
  EXPECT_THROW(plat::fileGetSize(f.c_str()), plat::SystemException);
  EXPECT_THROW(plat::fileGetTime(f.c_str()), plat::SystemException);
}

TEST(File, DescriptorsAreCloseOnExec) {
  ScratchDir dir;
  // O_CLOEXEC is not among the flags given: the helper adds it, so that programs started later do
  // not inherit the descriptor.
  int fd = plat::fileOpenFd((dir / "f").c_str(), O_WRONLY | O_CREAT, 0600);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // Asks whether the path still leads to the open file. A path that does not exist answers false
  // rather than throwing.
  EXPECT_TRUE(plat::fileIsSameAsFd(fd, (dir / "f").c_str()));
  plattest::writeFile(dir / "other", "");
  EXPECT_FALSE(plat::fileIsSameAsFd(fd, (dir / "other").c_str()));
  EXPECT_FALSE(plat::fileIsSameAsFd(fd, (dir / "absent").c_str()));
  close(fd);
  EXPECT_EQ(plat::fileOpenFdNoThrow((dir / "absent").c_str(), O_RDONLY), -1);
  // errno must survive the NoThrow form, as it is the caller's only way to learn the reason.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_THROW(plat::fileOpenFd((dir / "absent").c_str(), O_RDONLY), plat::SystemException);

  FILE* f = plat::fileFdOpen((dir / "f").c_str(), O_RDONLY, "r", 0);
  ASSERT_TRUE(f);
  EXPECT_TRUE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
  fclose(f);
  EXPECT_EQ(plat::fileFdOpen((dir / "absent").c_str(), O_RDONLY, "r", 0), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(File, PermissionHelpers) {
  ScratchDir dir;
  std::string f = dir / "f";
  plattest::writeFile(f, "x", 0664);
  plat::fileMakePrivate(f.c_str());
  EXPECT_EQ(modeOf(f), 0600u);
  // The leading 4 is the set-user-ID bit. Making the file private clears only the bits of group
  // and others, so 04755 becomes 04700.
  chmod(f.c_str(), 04755);
  plat::FilePtr file(f.c_str(), plat::FilePtr::kRead);
  plat::fileMakePrivate(file.get(), f.c_str());
  EXPECT_EQ(modeOf(f), 04700u) << "special bits stay";

  // The sticky bit keeps users of a shared folder from removing each other's files.
  plat::fileMakeSticky(dir.path().c_str());
  EXPECT_TRUE(modeOf(dir.path()) & S_ISVTX);
  EXPECT_THROW(plat::fileMakeSticky((dir / "absent").c_str()), plat::SystemException);

  plattest::writeFile(dir / "model", "", 0640);
  plattest::writeFile(dir / "copy", "", 0600);
  plat::FilePtr copy((dir / "copy").c_str(), plat::FilePtr::kRead);
  EXPECT_TRUE(plat::fileCopyPerms((dir / "model").c_str(), copy.get()));
  EXPECT_EQ(modeOf(dir / "copy"), 0640u);
  // A missing model answers false and not an exception, so callers can treat copying permissions
  // as optional.
  EXPECT_FALSE(plat::fileCopyPerms((dir / "absent").c_str(), copy.get()));
  EXPECT_THROW(plat::fileMakePrivate((dir / "absent").c_str()), plat::SystemException);
}

// A second process holds the lock, since locks taken within one process need not conflict. Two
// pipes fix the order: the child reports on ready once it has the lock, then blocks on done until
// the parent has made its attempt.
TEST(File, LockHeldByAnotherProcessIsNotAnError) {
  ScratchDir dir;
  std::string f = dir / "lock";
  plattest::writeFile(f, "");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    plat::FilePtr mine(f.c_str(), plat::FilePtr::kReadWrite);
    bool locked = plat::fileLock(mine.get(), true);
    char c = locked ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // _exit ends the child without running the test program's exit handlers or flushing its copied
    // output buffers.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  plat::FilePtr ours(f.c_str(), plat::FilePtr::kReadWrite);
  // This call must not wait: the child lets go only after the parent writes to done below, so
  // waiting would hang both.
  EXPECT_FALSE(plat::fileLock(ours.get(), false));
  (void)!write(done[1], "x", 1);
  int status = 0;
  // The child must have ended before the next attempt, because its exit is what frees the lock.
  waitpid(pid, &status, 0);
  // The child's lock went with it.
  EXPECT_TRUE(plat::fileLock(ours.get(), false));
  plat::fileUnlock(ours.get());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(File, StreamPositionsReadsAndTruncation) {
  ScratchDir dir;
  std::string f = dir / "f";
  plattest::writeFile(f, "0123456789");
  plat::FilePtr file(f.c_str(), plat::FilePtr::kReadWrite);
  plat::fileSeek(file.get(), 4);
  EXPECT_EQ(plat::fileTell(file.get()), 4);
  EXPECT_EQ(plat::fileLength(file.get()), 10);
  EXPECT_EQ(plat::fileTell(file.get()), 4) << "position restored";
  char buf[16];
  // Sixteen bytes are asked for and six are left, so a short count is a normal result. Only a read
  // that starts at the end throws EndOfStream.
  EXPECT_EQ(plat::fileRead(file.get(), buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_THROW(plat::fileRead(file.get(), buf, sizeof buf), rdr::EndOfStream);
  plat::fileSeek(file.get(), -3, SEEK_END);
  EXPECT_EQ(plat::fileTell(file.get()), 7);
  // A position before the start of the file is refused, in one form by false and in the other by
  // an exception.
  EXPECT_FALSE(plat::fileSeekNoThrow(file.get(), -100, SEEK_SET));
  EXPECT_THROW(plat::fileSeek(file.get(), -100, SEEK_SET), plat::SystemException);
  plat::fileTruncate(file.get(), 3);
  EXPECT_EQ(plat::fileLength(file.get()), 3);
  // Measured by path as well, to show that the cut reached the file and not just the stream.
  EXPECT_EQ(plat::fileGetSize(f.c_str()), 3);
}

TEST(Paths, JoinKeepsOneSlash) {
  EXPECT_STREQ(plat::joinPath("/a", "b").get(), "/a/b");
  EXPECT_STREQ(plat::joinPath("/a/", "b").get(), "/a/b");
  EXPECT_STREQ(plat::joinPath("", "b").get(), "/b");
  // Only a slash at the end of the first part is noticed, so a leading one in the second gives
  // two. With the last argument true, an absolute second part replaces the first.
  EXPECT_STREQ(plat::joinPath("/a", "/b").get(), "/a//b");
  EXPECT_STREQ(plat::joinPath("/a", "/b", true).get(), "/b");
}

TEST(Paths, RealPathFollowsLinksUpToThirtyTwo) {
  ScratchDir dir;
  // Resolves links in the scratch path itself, so that the expected strings below can match
  // exactly.
  plat::String base = plat::absolutePath(dir.path().c_str());
  std::string b = base.get();
  mkdir((b + "/target").c_str(), 0755);
  plattest::writeFile(b + "/target/file", "x");
  // A relative target counts from the folder that holds the link and not from the working folder.
  symlink("target", (b + "/rel").c_str());
  symlink((b + "/target/file").c_str(), (b + "/abs").c_str());
  EXPECT_STREQ(plat::realPath("x", (b + "/rel/file").c_str()).get(), (b + "/target/file").c_str());
  EXPECT_STREQ(plat::realPath("x", (b + "/abs").c_str()).get(), (b + "/target/file").c_str());
  EXPECT_STREQ(plat::realPath("x", (b + "/target/file").c_str()).get(),
               (b + "/target/file").c_str());
  EXPECT_STREQ(plat::realPath("x", "/").get(), "/");

  // A chain l32 -> l31 -> ... -> l1 -> target: 32 links resolve, 33 do not.
  for (int i = 1; i <= 33; ++i) {
    std::string to = i == 1 ? "target" : "l" + std::to_string(i - 1);
    symlink(to.c_str(), (b + "/l" + std::to_string(i)).c_str());
  }
  EXPECT_STREQ(plat::realPath("x", (b + "/l32").c_str()).get(), (b + "/target").c_str());
  try {
    // The first argument serves the message only: the error names "shown" and not the path being
    // resolved.
    plat::realPath("shown", (b + "/l33").c_str());
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ELOOP);
    EXPECT_TRUE(std::strstr(e.msg(), "realpath(shown)")) << e.msg();
  }
  try {
    // A file in the place of a folder gives ENOTDIR, while a missing folder gives ENOENT below, so
    // callers can tell the two apart.
    plat::realPath("shown", (b + "/target/file/more").c_str());
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOTDIR);
  }
  try {
    plat::realPath("shown", (b + "/absent/more").c_str());
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT);
  }
  // An absolute path is a precondition, so a relative one ends the process instead of throwing.
  // The expected text is a regular expression, hence the escaped brackets.
  EXPECT_DEATH(plat::realPath("x", "relative"), "path\\[0\\] == '/'");
}

TEST(Paths, AbsolutePathJoinsNormalisesAndResolves) {
  ScratchDir dir;
  plat::String base = plat::absolutePath(dir.path().c_str());
  std::string b = base.get();
  mkdir((b + "/d").c_str(), 0755);
  symlink("d", (b + "/link").c_str());
  plat::String old = plat::getCwd();
  plat::chDir(b.c_str());
  // Must run while b is the working folder, as the relative path is joined to it. The dot parts
  // cancel out, leaving link, which resolves to d.
  plat::String rel = plat::absolutePath("link/./../link");
  plat::chDir(old.get());
  EXPECT_STREQ(rel.get(), (b + "/d").c_str());
  EXPECT_STREQ(plat::absolutePath((b + "//d/").c_str()).get(), (b + "/d").c_str());
}

TEST(Paths, FindFileAndFindFileInTree) {
  ScratchDir dir;
  plat::mkDirs((dir / "a/b").c_str());
  plat::mkDirs((dir / "c").c_str());
  plattest::writeFile(dir / "a/b/wanted", "");
  plattest::writeFile(dir / "c/wanted", "");
  std::vector<plat::String> folders;
  folders.emplace_back((dir / "a").c_str());
  folders.emplace_back((dir / "c").c_str());
  // findFile looks directly inside each folder and does not descend, so a/b/wanted is passed over
  // and c supplies the match.
  EXPECT_STREQ(plat::findFile(folders, "wanted").get(), (dir / "c/wanted").c_str());
  EXPECT_FALSE(plat::findFile(folders, "absent"));

  plat::String found = plat::findFileInTree((dir / "a").c_str(), "wanted");
  EXPECT_STREQ(found.get(), (dir / "a/b/wanted").c_str());
  // A folder can be the match too, not only a file.
  EXPECT_STREQ(plat::findFileInTree(dir.path().c_str(), "b").get(), (dir / "a/b").c_str());
  EXPECT_FALSE(plat::findFileInTree(dir.path().c_str(), "absent"));
  EXPECT_FALSE(plat::findFileInTree((dir / "absent").c_str(), "wanted"));
}

TEST(Paths, UniqueNamesNumberBeforeTheExtension) {
  ScratchDir dir;
  // The attempts default to 99, so that only the last case has to give a limit of its own.
  auto unique = [&](const char* name, int attempts = 99) {
    return std::string(
        plat::makeUniqueFileName(dir.path().c_str(), name, "(", ")", attempts).get());
  };
  EXPECT_EQ(unique("report.txt"), dir / "report.txt");
  plattest::writeFile(dir / "report.txt", "");
  EXPECT_EQ(unique("report.txt"), dir / "report(1).txt");
  plattest::writeFile(dir / "report(1).txt", "");
  EXPECT_EQ(unique("report.txt"), dir / "report(2).txt");
  plattest::writeFile(dir / "notes", "");
  EXPECT_EQ(unique("notes"), dir / "notes(1)");
  // The slash and the control character become dashes, so the name cannot point into another
  // folder.
  EXPECT_EQ(unique("a/b\x01.tar.gz"), dir / "a-b-.tar.gz");
  plattest::writeFile(dir / ".profile", "");
  // The leading dot counts as the start of the extension, so the number lands in front of it.
  EXPECT_EQ(unique(".profile"), dir / "(1).profile");
  try {
    // report.txt and report(1).txt are taken and (2) is free, but a single attempt does not get
    // that far.
    unique("report.txt", 1);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Too many files with same name");
  }
}

TEST(Paths, SecureRealPathTrustsOnlyTheSuperUser) {
  plat::String ok = plat::secureRealPath("/etc/passwd", "the account database");
  EXPECT_STREQ(ok.get(), "/etc/passwd");
  try {
    // The second argument describes the file's purpose and completes the message for a missing
    // file, telling an administrator what to create.
    plat::secureRealPath("/etc/qtm-absent", "a key file");
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "/etc/qtm-absent must be created and point to a key file");
  }

  // A folder that group members may write, in a place that is itself safe.
  ScratchDir dir;
  std::string d = plat::absolutePath(dir.path().c_str()).get();
  chmod(d.c_str(), 0775);
  plattest::writeFile(d + "/f", "");
  try {
    plat::secureRealPath((d + "/f").c_str(), nullptr);
    FAIL();
  } catch (plat::Exception& e) {
    // Only this part is compared, because a folder further up, such as the shared temporary one,
    // may be refused first and named instead.
    EXPECT_TRUE(std::strstr(e.msg(), ": permissions are not restrictive enough")) << e.msg();
  }
  // Under a root-owned folder that only root may write, the check reaches
  // our own folder.
  struct stat st {};
  // 022 are the write bits of group and others; with either set on /run, the walk would stop there
  // and not at the folder under test.
  if (geteuid() != 0 || stat("/run", &st) != 0 || st.st_uid != 0 || (st.st_mode & 022))
    GTEST_SKIP() << "needs the super-user and a safe /run";
  ScratchDir safe("/run");
  chmod(safe.path().c_str(), 0775);
  try {
    // The folder is writable by its group and x does not exist. ENOENT shows that the path is
    // resolved before permissions are judged.
    plat::secureRealPath((safe.path() + "/x").c_str(), nullptr);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT) << "missing files fail while resolving";
  }
  plattest::writeFile(safe.path() + "/x", "");
  try {
    plat::secureRealPath((safe.path() + "/x").c_str(), nullptr);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), (safe.path() + ": permissions are not restrictive enough").c_str());
  }
  // Taking away the group's write bit is the only change, and the same path is now accepted.
  chmod(safe.path().c_str(), 0755);
  EXPECT_STREQ(plat::secureRealPath((safe.path() + "/x").c_str(), "x").get(),
               (safe.path() + "/x").c_str());
  chmod((safe.path() + "/x").c_str(), 0666);
  EXPECT_THROW(plat::secureRealPath((safe.path() + "/x").c_str(), "x"), plat::Exception)
      << "the file itself is checked too";
  chown((safe.path() + "/x").c_str(), 1, 1);
  // Mode 0644 alone would pass, so the refusal below can only come from the owner.
  chmod((safe.path() + "/x").c_str(), 0644);
  EXPECT_THROW(plat::secureRealPath((safe.path() + "/x").c_str(), "x"), plat::Exception)
      << "owned by another user";
}

TEST(Paths, CheckPathSecureLooksAtLinksAndTheirTargets) {
  struct stat st {};
  if (geteuid() != 0 || stat("/run", &st) != 0 || st.st_uid != 0 || (st.st_mode & 022))
    GTEST_SKIP() << "needs the super-user and a safe /run";
  ScratchDir safe("/run");
  chmod(safe.path().c_str(), 0755);
  const std::string file = safe.path() + "/target";
  const std::string link = safe.path() + "/link";
  plattest::writeFile(file, "");
  chmod(file.c_str(), 0755);
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  // The list holds the user ids that may own what lies on the path; here it is the super-user
  // alone.
  EXPECT_NO_THROW(plat::checkPathSecure(link.c_str(), {0}));
  // A link another user owns may be swapped by that user.
  ASSERT_EQ(lchown(link.c_str(), 1, 1), 0);
  try {
    plat::checkPathSecure(link.c_str(), {0});
    FAIL();
  } catch (plat::Exception& e) {
    // The message names the link and not its target, which is still in order at this point.
    EXPECT_EQ(std::string(e.msg()), link + ": permissions are not restrictive enough");
  }
  EXPECT_NO_THROW(plat::checkPathSecure(link.c_str(), {0, 1})) << "an allowed owner";
  // The target's owner counts as well.
  ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
  // With the link back in the super-user's hands, a refusal can only be due to the target.
  ASSERT_EQ(chown(file.c_str(), 1, 1), 0);
  EXPECT_THROW(plat::checkPathSecure(link.c_str(), {0}), plat::Exception);
  try {
    plat::checkPathSecure((safe.path() + "/absent").c_str(), {0});
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_THAT(e.msg(), ::testing::StartsWith("stat(" + safe.path() + "/absent)"));
  }
}

TEST(Paths, ExpandEnv) {
  setenv("QTM_EXP", "value", 1);
  unsetenv("QTM_UNSET_NAME");
  const char* home = getenv("HOME");
  // A name that is not set expands to nothing here because the third argument is false. "$$" and
  // "${}" both give one dollar sign, a dollar before another character or at the end vanishes, and
  // an unclosed brace takes the rest of the text as the name.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"$QTM_EXP/x", "value/x"},
      {"${QTM_EXP}x", "valuex"},
      {"a$-b", "a-b"},
      {"${}", "$"},
      {"$$", "$"},
      {"cost $$5", "cost $5"},
      {"$", ""},
      {"x${QTM_EXP", "xvalue"},
      {"[$QTM_UNSET_NAME]", "[]"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(plat::expandEnv(c.in, nullptr, false, true).get(), c.out) << c.in;
  // HOME need not be set where the tests run, so this case is tried only when it is.
  if (home) {
    EXPECT_STREQ(plat::expandEnv("$HOME/x", nullptr, true, true).get(),
                 (std::string(home) + "/x").c_str());
  }
  try {
    // With the third argument true an unset name throws, and the message gives the bare name
    // without dollar and braces.
    plat::expandEnv("${QTM_UNSET_NAME}", nullptr, true, true);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "unknown environment variable: QTM_UNSET_NAME");
  }
  plat::EnvTable table;
  table.emplace(plat::String("QTM_EXP"), plat::String("table"));
  table.emplace(plat::String("ONLY"), plat::String("here"));
  // The table goes before the environment: QTM_EXP is "value" there, but "table" wins.
  EXPECT_STREQ(plat::expandEnv("$QTM_EXP $ONLY", &table, true, true).get(), "table here");
  // With the last argument false the environment is not consulted, so HOME counts as unknown even
  // when it is set.
  EXPECT_STREQ(plat::expandEnv("$HOME!", &table, false, false).get(), "!");
  EXPECT_THROW(plat::expandEnv("$HOME", &table, true, false), plat::Exception);
}

TEST(Paths, TempDirFromTheEnvironment) {
  // The old values are copied because setenv and unsetenv may invalidate the pointers from getenv.
  // The separate flags tell a variable that was unset from one that was empty, so each is put back
  // as it was.
  std::string oldDir = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  bool had = getenv("TMPDIR");
  std::string oldTmp = getenv("TMP") ? getenv("TMP") : "";
  bool hadTmp = getenv("TMP");
  setenv("TMPDIR", "/a", 1);
  setenv("TMP", "/b", 1);
  // TMPDIR comes first, then TMP, then the fixed /tmp; removing one variable at a time shows each
  // step.
  EXPECT_STREQ(plat::tempDir(), "/a");
  unsetenv("TMPDIR");
  EXPECT_STREQ(plat::tempDir(), "/b");
  unsetenv("TMP");
  EXPECT_STREQ(plat::tempDir(), "/tmp");
  if (had) setenv("TMPDIR", oldDir.c_str(), 1);
  if (hadTmp) setenv("TMP", oldTmp.c_str(), 1);
}

}  // namespace
