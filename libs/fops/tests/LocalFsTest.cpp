// The local disk side: roots, folder requests and received files, on real
// trees in a temporary folder; and files moved by the sender and receiver
// into a real folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TransferLink.h"
#include "fops/LocalDirActions.h"
#include "fops/LocalEntry.h"
#include "fops/LocalFileWriter.h"
#include "fops/LocalFsRoot.h"
#include "fops/Path.h"
#include "plat/ConfigParameter.h"
#include "rdr/MemInStream.h"
#include "rdr/OutStream.h"

namespace {

using Lines = std::vector<std::string>;

// True for a link even when what it names is gone, since lstat looks at the entry itself. The
// tests that plant dangling links depend on this. Any lstat failure reads as "not there".
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a test sees them
// if they survive. Follows links. The struct starts zeroed, so a failed stat gives 0, which
// matches none of the modes expected here.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Makes one level only: the parent must exist and the name must be free. Throwing ends the test at
// once instead of letting it go on with a half-built tree.
void makeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

// The folder's names, sorted, for checking what is left behind.
Lines namesIn(const std::string& folder) {
  Lines out;
  for (const fops::DirEntry& e : fops::listDir(folder.c_str(), true, true))
    out.push_back(e.name.c_str());
  // Byte order, which the expected lists must follow: "report(1).pdf" comes before "report.pdf"
  // because '(' sorts below '.'.
  std::sort(out.begin(), out.end());
  return out;
}

// cmp exits with 0 only for equal contents, so a missing file also gives false. The paths go
// through a shell inside single quotes and must not contain one themselves.
bool sameFile(const std::string& a, const std::string& b) {
  std::string command = "cmp -s '" + a + "' '" + b + "'";
  return std::system(command.c_str()) == 0;
}

// Sets a parameter for the test's duration.
struct ParamSetter {
  plat::BoolParameter& p;
  bool old;
  // The old value is read in the initializer list, before the body changes the parameter.
  ParamSetter(plat::BoolParameter& param, bool value) : p(param), old(param) {
    p.setParam(value ? "1" : "0", plat::kPriorityPreference);
  }
  // Runs on every way out of the scope, including an ASSERT that returns early, so later tests see
  // the old value.
  ~ParamSetter() { p.setParam(old ? "1" : "0", plat::kPriorityPreference); }
};

struct UmaskSetter {
  // umask() hands back the mask it replaces, so setting and saving are one call. The mask belongs
  // to the whole process, hence the restore.
  mode_t old;
  explicit UmaskSetter(mode_t mask) : old(umask(mask)) {}
  ~UmaskSetter() { umask(old); }
};

// A root matches by whole path components, not by leading characters: "/Users/xy/a" begins with
// "/Users/x" yet is outside. The root itself resolves only with its trailing slash, to the empty
// string.
TEST(LocalFsRoot, ResolvesFullPathsBelowTheRootOnly) {
  fops::LocalFsRoot root("/Users/x");
  struct Case {
    const char* full;
    bool caseSensitive;
    const char* relative;  // null: outside
  } cases[] = {
      {"/Users/x/Docs/a.txt", true, "Docs/a.txt"},
      {"/USERS/X/Docs/a.txt", true, nullptr},
      {"/USERS/X/Docs/a.txt", false, "Docs/a.txt"},
      {"/Users/x", true, nullptr},
      {"/Users/x/", true, ""},
      {"/Users/xy/a", true, nullptr},
      {"Users/x/a", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.full) + (c.caseSensitive ? " sensitive" : " insensitive"));
    ParamSetter sensitive(fops::caseSensitiveParam(), c.caseSensitive);
    // Tests the pointer, not the text: "/Users/x/" expects an empty result but is inside, so it
    // belongs in this branch.
    if (c.relative) {
      EXPECT_STREQ(root.resolve(c.full, true).c_str(), c.relative);
    } else {
      // The second argument picks how an outside path is reported: false gives an empty string,
      // true throws BadPath.
      EXPECT_STREQ(root.resolve(c.full, false).c_str(), "");
      try {
        root.resolve(c.full, true);
        ADD_FAILURE() << "resolved";
      } catch (const fops::BadPath& e) {
        EXPECT_STREQ(e.msg(), "Path is not absolute or not within root dir");
      }
    }
  }
  // The text starts with the root, but the two ".." steps lead to /Users/y, so a prefix check
  // alone would let it through.
  EXPECT_THROW(root.resolve("/Users/x/a/../../y", true), fops::BadPath);
  // Linux tells case apart unless told otherwise.
  EXPECT_TRUE(static_cast<bool>(fops::caseSensitiveParam()));
  EXPECT_TRUE(fops::LocalFsRoot("/").isWholeFileSystem());
  EXPECT_FALSE(root.isWholeFileSystem());
  // With "/" as root only the leading slash is taken off.
  EXPECT_STREQ(fops::LocalFsRoot("/").resolve("/etc/passwd", true).c_str(), "etc/passwd");
  EXPECT_THROW(fops::LocalFsRoot("relative"), plat::AssertionFail);
}

// Records results as lines.
struct Results : fops::DirActions::Callback {
  Lines lines;
  std::vector<fops::DirEntry> entries;
  // Callbacks get an exception object on success too, and that one reads "ok" in the expected
  // lines. Typed errors carry a tag such as "[BadPath]" before the message.
  static std::string text(const plat::Exception& e) { return fops::ResultText(e).c_str(); }
  void getRootResult(const fops::DirEntry& root) override {
    lines.push_back(std::string("root ") + root.name.c_str());
  }
  void dirScanResult(std::vector<fops::DirEntry>& list, const plat::Exception& error) override {
    // Copied because the list belongs to the caller and is needed after the callback has returned.
    entries = list;
    lines.push_back("scan " + std::to_string(list.size()) + " " + text(error));
  }
  void createFolderResult(const char* path, const plat::Exception& error) override {
    lines.push_back(std::string("create ") + path + " " + text(error));
  }
  void deleteFileOrFolderResult(const char* path, const plat::Exception& error) override {
    lines.push_back(std::string("delete ") + path + " " + text(error));
  }
  void renameFileOrFolderResult(const char* from, const char* to,
                                const plat::Exception& error) override {
    lines.push_back(std::string("rename ") + from + " " + to + " " + text(error));
  }
  // Empty when no callback has come, so a missing result fails the comparison instead of calling
  // back() on an empty vector.
  std::string last() const { return lines.empty() ? "" : lines.back(); }
};

// The member order matters: root needs the folder's path, and actions holds pointers to results
// and root. Destruction runs backwards, so actions goes before the objects it points to and the
// folder goes last.
struct Local {
  plattest::ScratchDir dir;
  fops::LocalFsRoot root{dir.path().c_str()};
  Results results;
  fops::LocalDirActions actions{&results, &root, "Home", true};
};

TEST(LocalDirActions, CreateTakesTheFirstFreeNameUpToNinetyNine) {
  Local l;
  makeDir(l.dir / "New");
  makeDir(l.dir / "New(1)");
  l.actions.createFolder("", "New");
  EXPECT_EQ(l.results.last(), "create New(2) ok");
  // Open to the owner only, unlike the 0755 that makeDir asks for.
  EXPECT_EQ(modeOf(l.dir / "New(2)"), 0700u);
  l.actions.createFolder("New", "a.b");
  EXPECT_EQ(l.results.last(), "create New/a.b ok");
  // Neither "deep" nor "er" exists yet, so the missing parents are made as well.
  l.actions.createFolder("deep/er", "x");
  EXPECT_EQ(l.results.last(), "create deep/er/x ok");
  // New, New(1) and New(2) exist by now. Adding 3 to 99 takes every name that may be tried, and
  // the error then names the folder as asked for, without a number.
  for (int n = 3; n <= 99; n++) makeDir(l.dir / ("New(" + std::to_string(n) + ")"));
  l.actions.createFolder("", "New");
  EXPECT_EQ(l.results.last(), "create New Too many files with same name");
  l.actions.createFolder("..", "x");
  EXPECT_EQ(l.results.last(), "create x [BadPath] Invalid path: . or ..");
  l.actions.createFolder("", "/etc");
  // rfind with position 0 can match only at the start, so this is a "starts with" test that leaves
  // the rest of the message open.
  EXPECT_EQ(l.results.last().rfind("create /etc [BadPath] ", 0), 0u) << l.results.last();
  l.actions.createFolder("/etc", "x");
  EXPECT_EQ(l.results.last().rfind("create x [BadPath] ", 0), 0u) << l.results.last();
}

TEST(LocalDirActions, ListingSortsFoldersFirstAndReportsMissingFolders) {
  Local l;
  for (const char* f : {"b.txt", "A.txt", "c.txt"}) plattest::writeFile(l.dir / f, "x");
  for (const char* d : {"zeta", "Alpha"}) makeDir(l.dir / d);
  l.actions.dirScan("", true, true);
  EXPECT_EQ(l.results.last(), "scan 5 ok");
  Lines order;
  for (const fops::DirEntry& e : l.results.entries) order.push_back(e.name.c_str());
  // "zeta" before "A.txt" shows that being a folder outranks the name; names decide only within
  // each group.
  EXPECT_EQ(order, (Lines{"Alpha", "zeta", "A.txt", "b.txt", "c.txt"}));
  l.actions.dirScan("missing", true, true);
  EXPECT_EQ(l.results.last().rfind("scan 0 [NotFound] ", 0), 0u) << l.results.last();
  // A file given as the folder to list is reported just like a missing one, with an empty list.
  l.actions.dirScan("b.txt", true, true);
  EXPECT_EQ(l.results.last().rfind("scan 0 [NotFound] ", 0), 0u) << l.results.last();
  // A malformed path is thrown to the caller of dirScan, whereas createFolder and
  // renameFileOrFolder report it through their callback.
  EXPECT_THROW(l.actions.dirScan("../x", true, true), fops::BadPath);
  l.actions.getRoot();
  EXPECT_EQ(l.results.last(), "root Home");
}

TEST(LocalDirActions, DeletingALinkToAFolderRemovesTheLinkOnly) {
  Local l;
  plattest::ScratchDir outside;
  plattest::writeFile(outside / "keep", "precious");
  // The link leads to a real folder with a file in it, so a delete that followed it would take
  // "keep" as well.
  ASSERT_EQ(symlink(outside.path().c_str(), (l.dir / "link").c_str()), 0);
  l.actions.deleteFileOrFolder("link");
  EXPECT_EQ(l.results.last(), "delete link ok");
  EXPECT_FALSE(exists(l.dir / "link"));
  EXPECT_EQ(plattest::readFile(outside / "keep"), "precious");

  makeDir(l.dir / "tree");
  makeDir(l.dir / "tree/sub");
  plattest::writeFile(l.dir / "tree/sub/f", "x");
  // The same trap two levels down, for the recursive walk: it must remove the link as an entry and
  // not descend into it.
  ASSERT_EQ(symlink(outside.path().c_str(), (l.dir / "tree/sub/inner").c_str()), 0);
  l.actions.deleteFileOrFolder("tree");
  EXPECT_EQ(l.results.last(), "delete tree ok");
  EXPECT_FALSE(exists(l.dir / "tree"));
  EXPECT_EQ(plattest::readFile(outside / "keep"), "precious");

  l.actions.deleteFileOrFolder("gone");
  EXPECT_EQ(l.results.last().rfind("delete gone [System-", 0), 0u) << l.results.last();
  // An empty path would mean the root itself, so it has to be refused. The expected line has two
  // spaces because the path between them is empty.
  l.actions.deleteFileOrFolder("");
  EXPECT_EQ(l.results.last(), "delete  [BadPath] Invalid path: empty");
  EXPECT_TRUE(exists(l.dir.path()));
}

TEST(LocalDirActions, RenameNeverReplacesAnExistingEntry) {
  Local l;
  plattest::writeFile(l.dir / "a", "A");
  plattest::writeFile(l.dir / "b", "B");
  l.actions.renameFileOrFolder("a", "b");
  // A plain rename() would silently replace "b". Here the request fails with EEXIST and both files
  // keep their contents.
  EXPECT_EQ(l.results.last().rfind("rename a b [System-" + std::to_string(EEXIST) + "]", 0), 0u)
      << l.results.last();
  EXPECT_EQ(plattest::readFile(l.dir / "b"), "B");
  EXPECT_EQ(plattest::readFile(l.dir / "a"), "A");
  l.actions.renameFileOrFolder("a", "c");
  EXPECT_EQ(l.results.last(), "rename a c ok");
  EXPECT_EQ(plattest::readFile(l.dir / "c"), "A");
  l.actions.renameFileOrFolder("c", "../c");
  EXPECT_EQ(l.results.last(), "rename c ../c [BadPath] Invalid path: . or ..");
}

// The default mode is the regular-file type bits (0100000) plus 0644. It travels as a Unix
// attribute block in osAttrs, not in the entry's flags.
fops::DirEntry fileEntry(const char* name, uint64_t size, uint16_t mode = 0100644) {
  fops::DirEntry e(name, 0);
  e.size = size;
  e.osAttrs.push_back(fops::makeUnixAttr(mode));
  return e;
}

using Writer = fops::LocalFileWriter;

// The stream takes a signed 32-bit length, so one call must stay below 2 GiB.
void writeAll(Writer& w, const std::string& bytes) {
  w.stream().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TEST(LocalFileWriter, ExistingFileIsKeptAndTheNewOneTakesTheNextName) {
  plattest::ScratchDir dir;
  plattest::writeFile(dir / "report.pdf", "old");
  {
    // Reading the serial does not use it up: the writer made next takes this same number. It must
    // therefore be read before the writer is constructed, with no other writer in between.
    const uint32_t serial = fops::nextTemporarySerial();
    Writer w(fileEntry("report.pdf", 3), dir.path().c_str(), Writer::kViewerOptions);
    EXPECT_EQ(w.tempPath(), dir / fops::temporaryName(serial).c_str());
    // Private while being written, although the entry asks for 0644.
    EXPECT_EQ(modeOf(w.tempPath()), 0600u);
    writeAll(w, "new");
    w.commit();
    // After the commit, name() is the full path really used, with the number placed before the
    // extension.
    EXPECT_STREQ(w.name(), (dir / "report(1).pdf").c_str());
  }
  EXPECT_EQ(plattest::readFile(dir / "report.pdf"), "old");
  EXPECT_EQ(plattest::readFile(dir / "report(1).pdf"), "new");
  EXPECT_EQ(namesIn(dir.path()), (Lines{"report(1).pdf", "report.pdf"}));
}

TEST(LocalFileWriter, NinetyNineTakenNamesAreTheLimit) {
  plattest::ScratchDir dir;
  plattest::writeFile(dir / "f.txt", "0");
  for (int n = 1; n <= 99; n++) plattest::writeFile(dir / ("f(" + std::to_string(n) + ").txt"), "");
  // Opening works even though f.txt and all 99 numbered names are taken, because the final name is
  // picked only in commit().
  Writer w(fileEntry("f.txt", 1), dir.path().c_str(), Writer::kViewerOptions);
  writeAll(w, "x");
  try {
    w.commit();
    ADD_FAILURE() << "committed";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Too many files with same name");
  }
}

TEST(LocalFileWriter, ModeKeepsOnlyPermissionBitsLessTheUmask) {
  plattest::ScratchDir dir;
  // Fixed so that the expected modes do not depend on the environment the tests run in.
  UmaskSetter mask(022);
  // The kept mode is the sent one cut to 0777, less the umask. For 0104777 that is 0777 without
  // 022, so 0755 with setuid gone; 0100400 has nothing to lose and stays 0400.
  struct Case {
    uint16_t sent;
    mode_t kept;
  } cases[] = {{0104777, 0755}, {0102755, 0755}, {0101777, 0755},
               {0100666, 0644}, {0100400, 0400}, {0100750, 0750}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string name = "f" + std::to_string(i++);
    Writer w(fileEntry(name.c_str(), 1, c.sent), dir.path().c_str(), Writer::kViewerOptions);
    writeAll(w, "x");
    w.commit();
    EXPECT_EQ(modeOf(dir / name), c.kept);
  }
  // No "UNIX" block: the defaults by the read-only flag.
  fops::DirEntry plain("plain", fops::DirEntry::ReadOnly);
  plain.size = 0;
  Writer w(plain, dir.path().c_str(), Writer::kViewerOptions);
  w.commit();
  EXPECT_EQ(modeOf(dir / "plain"), 0444u);
}

TEST(LocalFileWriter, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
  plattest::ScratchDir dir, outside;
  plattest::writeFile(outside / "victim", "precious");
  // This serial and the one after it are both blocked below. Each taken name costs the writer one
  // serial, so it ends up with serial + 2.
  const uint32_t serial = fops::nextTemporarySerial();
  ASSERT_EQ(
      symlink((outside / "victim").c_str(), (dir / fops::temporaryName(serial).c_str()).c_str()),
      0);
  // A dangling link too: the file it names must not be created.
  ASSERT_EQ(symlink((outside / "created").c_str(),
                    (dir / fops::temporaryName(serial + 1).c_str()).c_str()),
            0);
  {
    Writer w(fileEntry("report.pdf", 3), dir.path().c_str(), Writer::kViewerOptions);
    EXPECT_EQ(w.tempPath(), dir / fops::temporaryName(serial + 2).c_str());
    writeAll(w, "new");
    w.commit();
  }
  EXPECT_EQ(plattest::readFile(outside / "victim"), "precious");
  // Opening through the dangling link with O_CREAT alone would have made this file outside the
  // folder.
  EXPECT_FALSE(exists(outside / "created"));
  EXPECT_EQ(plattest::readFile(dir / "report.pdf"), "new");
}

// The choice of name belongs to the commit: a.txt was free when the writer was opened and is taken
// by the time it finishes.
TEST(LocalFileWriter, FileMadeBeforeCommitIsNotReplaced) {
  plattest::ScratchDir dir;
  Writer w(fileEntry("a.txt", 3), dir.path().c_str(), Writer::kViewerOptions);
  writeAll(w, "new");
  plattest::writeFile(dir / "a.txt", "made meanwhile");
  // A dangling link counts as a taken name too, so the file moves on from a(1).txt to a(2).txt.
  ASSERT_EQ(symlink("/nonexistent", (dir / "a(1).txt").c_str()), 0);
  w.commit();
  EXPECT_EQ(plattest::readFile(dir / "a.txt"), "made meanwhile");
  EXPECT_EQ(plattest::readFile(dir / "a(2).txt"), "new");
}

// Up to NAME_MAX bytes, however the name is made up: its temporary is short.
TEST(LocalFileWriter, NamesUpToTheLimitArrive) {
  std::string cjk;
  for (int i = 0; i < 85; i++) cjk += "\xe6\x96\x87";  // 255 bytes
  // Lengths in bytes are 255, 252, 255, 252 and 255. The cut at 252 falls after 84 whole
  // three-byte characters, so it splits none.
  const std::string cases[] = {std::string(251, 'a') + ".txt", std::string(252, 'b'),
                               std::string(255, 'c'), cjk.substr(0, 252), cjk};
  for (const std::string& name : cases) {
    SCOPED_TRACE(name.size());
    plattest::ScratchDir dir;
    plattest::writeFile(dir / name, "old");
    {
      Writer w(fileEntry(name.c_str(), 3), dir.path().c_str(), Writer::kViewerOptions);
      EXPECT_LT(std::string(w.tempPath()).size() - dir.path().size(), 40u);
      writeAll(w, "new");
      // The name is taken: the next free one must fit too, or the error says so.
      try {
        // With "(1)" added, a 252-byte name comes to exactly 255 and fits, while a 255-byte one
        // would need 258. Both outcomes are accepted, but no other error is.
        w.commit();
        EXPECT_EQ(namesIn(dir.path()).size(), 2u);
      } catch (const plat::SystemException& e) {
        EXPECT_EQ(e.err(), ENAMETOOLONG) << e.msg();
      }
    }
    // Frees the name for a second pass, in which the full-length name itself must be usable.
    std::remove((dir / name).c_str());
    Writer w(fileEntry(name.c_str(), 3), dir.path().c_str(), Writer::kViewerOptions);
    writeAll(w, "new");
    w.commit();
    EXPECT_STREQ(w.name(), (dir / name).c_str());
    EXPECT_EQ(plattest::readFile(dir / name), "new");
  }
}

// A temporary named for a process: "dead" is one that has ended; "self" is
// this process; "init" has run since boot.
TEST(LocalFileWriter, StaleTemporariesOfThisUserGoAndLiveOnesStay) {
  pid_t dead = fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  // Until it is waited for, an ended child remains as a zombie and still holds its process number.
  waitpid(dead, nullptr, 0);
  // Prefix, process number, then a fixed serial. The cases append a letter to get several distinct
  // names for the same process.
  auto named = [](pid_t pid) {
    return std::string(fops::kTemporaryPrefix) + std::to_string(pid) + "-0000abcd";
  };
  const time_t longAgo = 1000000000;  // 2001, before this boot
  // A temporary goes if its process has ended, whatever its age. If the process number is alive,
  // the file goes only when it is older than this boot, since that number must then have been
  // given out again. Links and names of another form stay, even when old.
  struct Case {
    std::string name;
    bool link;
    bool old;
    bool gone;
  } cases[] = {
      {named(dead), false, false, true},
      {named(getpid()), false, false, false},  // being written
      {named(getpid()) + "x", false, true, true},
      {named(1), false, true, true},
      {named(1) + "y", false, false, false},
      {named(dead) + "z", true, false, false},  // a link is never a temporary
      {"report.pdf.tmp", false, true, false},
      {std::string(fops::kTemporaryPrefix) + "x-1", false, true, false},
  };
  // Cleaning up happens in three ways: by the direct call, when a folder is listed, and when a
  // file is received into it. Each gets a fresh folder with the same entries.
  for (int via = 0; via < 3; via++) {
    SCOPED_TRACE(via == 0 ? "direct" : via == 1 ? "listing" : "download");
    plattest::ScratchDir dir;
    for (const Case& c : cases) {
      const std::string path = dir / c.name;
      if (c.link) {
        ASSERT_EQ(symlink("/nonexistent", path.c_str()), 0);
        // Skips the write below, which would go through the link.
        continue;
      }
      plattest::writeFile(path, "part");
      if (c.old) {
        timespec times[2] = {{longAgo, 0}, {longAgo, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
    }
    if (via == 0) {
      fops::removeStaleTemporaries(dir.path().c_str());
    } else if (via == 1) {
      fops::LocalFsRoot root(dir.path().c_str());
      Results results;
      fops::LocalDirActions actions(&results, &root, "Home", true);
      actions.dirScan("", true, true);
    } else {
      Writer w(fileEntry("new.txt", 0), dir.path().c_str(), Writer::kViewerOptions);
      w.commit();
    }
    for (const Case& c : cases) EXPECT_EQ(!exists(dir / c.name), c.gone) << c.name;
  }
  // Another user's temporary is theirs to remove.
  if (geteuid() == 0) {
    plattest::ScratchDir dir;
    const std::string path = dir / named(dead);
    plattest::writeFile(path, "part");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(fops::removeStaleTemporaries(dir.path().c_str()), 0);
    EXPECT_TRUE(exists(path));
  }
}

TEST(LocalFileWriter, UncommittedWriterLeavesNothing) {
  plattest::ScratchDir dir;
  {
    Writer w(fileEntry("a.txt", 3), dir.path().c_str(), Writer::kViewerOptions);
    // Two of the three bytes promised; the writer then goes out of scope without a commit, and its
    // destructor has to clear up.
    writeAll(w, "ne");
  }
  EXPECT_EQ(namesIn(dir.path()), Lines{});
}

TEST(LocalFileWriter, TimestampsKeptOnlyWhenAsked) {
  plattest::ScratchDir dir;
  fops::DirEntry e = fileEntry("t", 1);
  // 2001-09-09 01:46:40 UTC and 100 s later, in 100 ns ticks since 1601.
  const int64_t epoch = 116444736000000000LL;
  // The two times differ by 100 s so that a mix-up of accessed and modified would show.
  e.accessed = epoch + 1000000000LL * 10000000LL;
  e.modified = epoch + 1000000100LL * 10000000LL;
  for (bool keep : {true, false}) {
    ParamSetter preserve(fops::preserveTimestampsParam(), keep);
    std::string name = keep ? "kept" : "fresh";
    e.name = plat::String(name.c_str());
    Writer w(e, dir.path().c_str(), Writer::kViewerOptions);
    writeAll(w, "x");
    w.commit();
    struct stat st {};
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    if (keep) {
      EXPECT_EQ(st.st_mtim.tv_sec, 1000000100);
      // Checked through stat before anything reads the file, as a read could move the access time.
      EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    } else {
      // Without the setting the file has the time it was written. The sent time, 1000000100, lies
      // far below this floor.
      EXPECT_GT(st.st_mtim.tv_sec, 1700000000);
    }
  }
}

// The receiver writing through a local writer, its sender on the other end.
struct Receiving {
  // Declared before link so that it is destroyed after it: a writer still held by the link can
  // then remove its temporary while the folder exists.
  plattest::ScratchDir dir;
  fopstest::TransferLink link{0, false};
  std::string source;

  // The sending stream is given a pointer into bytes, so the caller must keep that string alive
  // until the link has run. Received files go to "in", which keeps source.bin out of the listings.
  void start(const std::string& name, const std::string& bytes) {
    source = dir / "source.bin";
    plattest::writeFile(source, bytes);
    makeDir(dir / "in");
    // Side b sends and side a receives; both use the same id, 1, for the transfer.
    link.b().sender.addFile(
        1, name.c_str(), bytes.size(),
        std::make_unique<rdr::MemInStream>(bytes.data(), static_cast<int32_t>(bytes.size())));
    link.a().receiver.addFile(
        1, std::make_unique<Writer>(fileEntry(name.c_str(), bytes.size()), (dir / "in").c_str(),
                                    Writer::kViewerOptions));
  }
};

TEST(LocalFileWriter, ReceivedFilesMatchTheirSource) {
  // Empty, a single byte, and 3 MiB plus 17, which ends in a partial block.
  for (size_t size : {size_t(0), size_t(1), size_t(3145728 + 17)}) {
    SCOPED_TRACE(size);
    Receiving r;
    const std::string bytes = fopstest::pattern(size);
    r.start("r.bin", bytes);
    r.link.run();
    EXPECT_EQ(r.link.a().finishedLines, Lines{"finished 1.0 0 ok"});
    EXPECT_TRUE(sameFile(r.source, r.dir / "in/r.bin"));
    EXPECT_EQ(namesIn(r.dir / "in"), Lines{"r.bin"});
  }
}

// Cancelled at each half-window boundary, by either side: nothing is left.
TEST(LocalFileWriter, CancelAtEveryWindowBoundaryLeavesNoTemporaryFile) {
  const std::string bytes = fopstest::pattern(3145728);
  for (bool byReceiver : {true, false}) {
    // Four points: 524288, 1048576, 1572864 and 2097152. All lie well before the end of the 3 MiB
    // file, so the cancel always meets a running transfer.
    for (uint64_t boundary = 524288; boundary <= 2097152; boundary += 524288) {
      SCOPED_TRACE(std::string(byReceiver ? "receiver" : "sender") + " at " +
                   std::to_string(boundary));
      Receiving r;
      r.start("c.bin", bytes);
      r.link.a().onProgress = [&](fops::TransferId id, uint64_t position) {
        // Acts on the first report at or past the boundary. Once the receiver has dropped the
        // transfer, later reports are ignored, so it is not cancelled twice.
        if (position < boundary || !r.link.a().receiver.receiving(id)) return;
        if (byReceiver)
          r.link.a().receiver.cancel(id, true, plat::Exception());
        else
          r.link.b().sender.cancel(id, plat::Exception());
      };
      r.link.run();
      EXPECT_EQ(namesIn(r.dir / "in"), Lines{});
      // Neither side may keep a record of the cancelled transfer, whichever of them ended it.
      EXPECT_EQ(r.link.a().receiver.count() + r.link.b().sender.count(), 0u);
    }
  }
}

TEST(LocalFileWriter, WriteFailingMidFileLeavesTargetAndNoTemporaryFile) {
  // A file-size limit makes the write fail with EFBIG part way.
  Receiving r;
  const std::string bytes = fopstest::pattern(3 << 20);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {
  }, previous{};
  // By default SIGXFSZ kills the process. Ignored, it lets the write return EFBIG, which is the
  // error under test.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit limited = old;
  // 1 MiB against a 3 MiB file. Only the soft limit is lowered; the hard one stays, so the old
  // value can be put back without privileges.
  limited.rlim_cur = 1 << 20;
  r.source = r.dir / "source.bin";
  makeDir(r.dir / "in");
  plattest::writeFile(r.dir / "in/t.bin", "the old target");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  r.link.b().sender.addFile(
      1, "t.bin", bytes.size(),
      std::make_unique<rdr::MemInStream>(bytes.data(), static_cast<int32_t>(bytes.size())));
  r.link.a().receiver.addFile(
      1, std::make_unique<Writer>(fileEntry("t.bin", bytes.size()), (r.dir / "in").c_str(),
                                  Writer::kViewerOptions));
  r.link.run();
  // The limit and the signal action apply to the whole process, so both are restored before any
  // check can end the test early.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  // An ASSERT, because the next check indexes the first line.
  ASSERT_EQ(r.link.a().finishedLines.size(), 1u);
  EXPECT_EQ(r.link.a().finishedLines[0].rfind("finished 1.0 2 [System-" + std::to_string(EFBIG), 0),
            0u)
      << r.link.a().finishedLines[0];
  // The old target is the only entry left: the failed transfer took no numbered name and its
  // temporary is gone.
  EXPECT_EQ(namesIn(r.dir / "in"), Lines{"t.bin"});
  EXPECT_EQ(plattest::readFile(r.dir / "in/t.bin"), "the old target");
}

}  // namespace
