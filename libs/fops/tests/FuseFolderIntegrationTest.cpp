// Received files and renames in a folder whose file system refuses the
// no-replace flag of renameat2: a bindfs (FUSE) mount, made in a child's
// private mount namespace so that nothing outside ever sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ScratchDir.h"
#include "fops/DirActions.h"
#include "fops/LocalDirActions.h"
#include "fops/LocalFileWriter.h"
#include "fops/LocalFsRoot.h"
#include "fops/Path.h"
#include "rdr/OutStream.h"

namespace {

using Writer = fops::LocalFileWriter;

// The mode is octal: 0100000 marks a regular file and 0644 is rw-r--r--. The one caller passes a
// size of 3, the length of the "abc" it then writes.
fops::DirEntry fileEntry(const char* name, uint64_t size) {
  fops::DirEntry e(name, 0);
  e.size = size;
  e.osAttrs.push_back(fops::makeUnixAttr(0100644));
  return e;
}

// A file that cannot be opened reads as "", the same as an empty one. The checks here compare with
// non-empty text, so a missing file fails them.
std::string readFile(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// Replaces what the file held. A failed open is silent and shows only in the checks that read the
// file later.
void writeFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// Keeps the text of the last rename. checkOnMount reads it straight after each call, so it relies
// on the callback having run before renameFileOrFolder returns; a later callback would leave the
// previous case's text in place.
struct RenameResult : fops::DirActions::Callback {
  std::string text;
  void getRootResult(const fops::DirEntry&) override {}
  void dirScanResult(std::vector<fops::DirEntry>&, const plat::Exception&) override {}
  void createFolderResult(const char*, const plat::Exception&) override {}
  void deleteFileOrFolderResult(const char*, const plat::Exception&) override {}
  void renameFileOrFolderResult(const char*, const char*, const plat::Exception& e) override {
    text = fops::ResultText(e).c_str();
  }
};

// What the child saw, one line per mismatch; empty when all went well.
std::string checkOnMount(const std::string& mnt) {
  std::string bad;
  // Mismatches are gathered as text because this runs in a forked child, where a failed gtest
  // assertion would not reach the parent's results.
  auto expect = [&bad](bool ok, const std::string& what) {
    if (!ok) bad += what + "\n";
  };
  // The premise: this file system says EINVAL to the flag.
  writeFile(mnt + "/probe", "p");
  int r = renameat2(AT_FDCWD, (mnt + "/probe").c_str(), AT_FDCWD, (mnt + "/probe2").c_str(),
                    RENAME_NOREPLACE);
  // errno has a meaning only after a failure, so r is tested first.
  expect(r != 0 && errno == EINVAL, "the mount takes RENAME_NOREPLACE; the test shows nothing");
  unlink((mnt + "/probe").c_str());

  // A download arrives; one whose name is taken arrives beside it.
  writeFile(mnt + "/taken.txt", "old");
  // The first name is free and the second exists already. The try is inside the loop, so a failure
  // of one is noted and the other still runs.
  for (const char* name : {"new.txt", "taken.txt"}) {
    try {
      Writer w(fileEntry(name, 3), mnt.c_str(), Writer::kViewerOptions);
      w.stream().writeBytes("abc", 3);
      w.commit();
    } catch (const plat::Exception& e) {
      expect(false, std::string("download of ") + name + ": " + e.msg());
    }
  }
  expect(readFile(mnt + "/new.txt") == "abc", "new.txt did not arrive");
  expect(readFile(mnt + "/taken.txt") == "old", "taken.txt was replaced");
  expect(readFile(mnt + "/taken(1).txt") == "abc", "taken(1).txt did not arrive");

  // Renames in the local pane: never onto an existing file or folder.
  fops::LocalFsRoot root(mnt.c_str());
  // The actions object is given the addresses of result and root, so both are declared before it
  // and outlive it.
  RenameResult result;
  fops::LocalDirActions actions(&result, &root, "Mount", true);
  mkdir((mnt + "/dirA").c_str(), 0755);
  mkdir((mnt + "/dirB").c_str(), 0755);
  writeFile(mnt + "/dirA/inside", "a");
  // The cases run in order on one tree. A refused rename must leave its source in place, or the
  // next row has nothing to rename: new.txt is refused as taken.txt before it becomes moved.txt.
  // dirB is empty on purpose, since a plain rename() may replace an empty folder.
  struct Case {
    const char* from;
    const char* to;
    bool ok;
  } cases[] = {
      {"new.txt", "taken.txt", false}, {"new.txt", "moved.txt", true}, {"dirA", "dirB", false},
      {"dirA", "taken.txt", false},    {"dirA", "dirC", true},
  };
  for (const Case& c : cases) {
    actions.renameFileOrFolder(c.from, c.to);
    std::string what = std::string("rename ") + c.from + " " + c.to + ": " + result.text;
    // Any text but "ok" counts as a refusal; which error it was goes only into the message.
    expect((result.text == "ok") == c.ok, what);
  }
  expect(readFile(mnt + "/taken.txt") == "old", "taken.txt was replaced by a rename");
  expect(readFile(mnt + "/moved.txt") == "abc", "moved.txt missing");
  // The file inside shows that the folder moved with its contents.
  expect(readFile(mnt + "/dirC/inside") == "a", "dirC/inside missing");
  struct stat st {};
  expect(stat((mnt + "/dirB").c_str(), &st) == 0 && S_ISDIR(st.st_mode), "dirB is gone");
  expect(stat((mnt + "/dirA").c_str(), &st) != 0, "dirA is still there");
  return bad;
}

TEST(FuseFolder, DownloadsAndRenamesWorkWithoutTheNoReplaceFlag) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system here needs root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  if (access("/usr/bin/bindfs", X_OK) != 0) GTEST_SKIP() << "needs bindfs (scripts/install-deps)";
  plattest::ScratchDir dir;
  const std::string src = dir / "src", mnt = dir / "mnt";
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::string report;
    // A new namespace may still share mount events with the old one, so the whole tree is made
    // private before bindfs mounts anything.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report = "no mount namespace\n";
    } else if (std::system(("bindfs '" + src + "' '" + mnt + "'").c_str()) != 0) {
      report = "bindfs did not mount\n";
    } else {
      report = checkOnMount(mnt);
      // The daemon ends with its mount.
      umount2(mnt.c_str(), MNT_DETACH);
    }
    // An empty report writes 0 bytes, which is no error. _exit leaves destructors, such as dir's,
    // and the test program's exit handlers to the parent.
    if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  // read() reports the end only when every copy of the writing end is closed, so the parent's own
  // copy must go first. Programs the child starts inherit a copy too.
  close(fds[1]);
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // The wait comes after the pipe is drained; the other way round, a report larger than the pipe's
  // buffer would block both processes.
  waitpid(child, &status, 0);
  // Without this check a child that crashed before writing would pass, since its report is empty
  // too. Status 2 means the report could not be written.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(report, "");
  // What was written through the mount is in the folder beneath it.
  EXPECT_EQ(readFile(src + "/taken(1).txt"), "abc");
}

}  // namespace
