// Offline teams read from real folder trees on a tmpfs that the test mounts
// in a mount namespace of its own: groups, file names in any case, paths with
// commas, link loops, unreadable folders (as an unprivileged user), files
// changed between two readings of the timer, and the identifiers of files
// that store none.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "ab/OfflineTeams.h"
#include "ab/ServerRecView.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"

namespace {

using ab::OfflineFolder;
using ab::OfflineFolders;
using ab::OfflineTeams;

constexpr const char* kTmpfsEnv = "OFFLINE_TEAMS_TMPFS";
constexpr const char* kUnprivilegedEnv = "OFFLINE_TEAMS_UNPRIVILEGED";

std::string selfPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return self;
}

// Runs a program with its arguments and extra environment; its exit status
// and everything it wrote.
int runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             std::string& output, const std::function<bool()>& beforeExec = nullptr) {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> all(env);
  for (char** e = environ; *e; ++e) all.push_back(*e);
  for (const std::string& e : all) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    if (beforeExec && !beforeExec()) _exit(120);
    execve(args[0], args.data(), envp.data());
    _exit(121);
  }
  close(fds[1]);
  char buf[4096];
  for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) output.append(buf, size_t(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The cases below need a tmpfs; this test gives them one, mounted in a
// child's private mount namespace, so nothing outside ever sees it.
TEST(OfflineTeams, CasesRunOnATmpfsOfTheirOwn) {
  if (std::getenv(kTmpfsEnv)) GTEST_SKIP() << "already the child";
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  plattest::ScratchDir dir;
  const std::string mountPoint = dir.path();
  std::string output;
  int status = runChild({selfPath(), "--gtest_filter=OfflineTeamsTmpfs.*"},
                        {std::string(kTmpfsEnv) + "=" + mountPoint}, output, [&mountPoint] {
                          return unshare(CLONE_NEWNS) == 0 &&
                                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                 mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                       "mode=0755,size=256m") == 0;
                        });
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 7 tests"), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

void makeDir(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
}

std::string recordText(const char* host, const char* extra = "") {
  return std::string("Host=") + host + "\n" + extra;
}

std::string sha1Of(const std::string& text) {
  std::string command = "printf '%s' '" + text + "' | sha1sum";
  FILE* p = popen(command.c_str(), "r");
  char buf[128] = {};
  size_t got = p ? fread(buf, 1, sizeof buf - 1, p) : 0;
  if (p) pclose(p);
  return std::string(buf, got).substr(0, 40);
}

const vwr::ServerRec* byName(const OfflineFolder& f, const char* name) {
  for (const vwr::ServerRecPtr& r : f.records)
    if (r->displayName() == plat::String(name)) return r.get();
  return nullptr;
}

std::set<std::string> names(const OfflineFolder& f) {
  std::set<std::string> out;
  for (const vwr::ServerRecPtr& r : f.records) out.insert(r->displayName().c_str());
  return out;
}

class OfflineTeamsTmpfs : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv(kTmpfsEnv);
    if (!root) GTEST_SKIP() << "runs in the child with the tmpfs";
    struct statfs fs {};
    ASSERT_EQ(statfs(root, &fs), 0);
    ASSERT_EQ(fs.f_type, TMPFS_MAGIC) << root << " is no tmpfs";
    base_ =
        std::string(root) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    makeDir(base_);
  }
  void TearDown() override {
    OfflineTeams::foldersParam().unset(plat::kPriorityPreference);
    OfflineTeams::refreshSecsParam().unset(plat::kPriorityPreference);
  }
  std::string at(const std::string& name) const { return base_ + "/" + name; }
  void file(const std::string& name, const std::string& text) {
    plattest::writeFile(at(name), text);
  }

  std::string base_;
};

TEST_F(OfflineTeamsTmpfs, SubFoldersWithFilesAreGroupsAndCapitalExtensionsCount) {
  makeDir(at("Team"));
  makeDir(at("Team/Sub"));
  makeDir(at("Team/x"));
  makeDir(at("Team/x/y"));
  makeDir(at("Team/empty"));
  file("Team/a.tolmar", recordText("a.example", "Uuid=00112233-4455-6677-8899-aabbccddeeff\n"));
  file("Team/Sub/b.TOLMAR", recordText("b.example"));
  file("Team/Sub/named.Tolmar", recordText("n.example", "BrowsedName=Named by file\n"));
  file("Team/x/y/c.tolmar", recordText("c.example", "FriendlyName=Friendly C\n"));
  file("Team/notes.txt", recordText("ignored.example"));
  file("Team/x/.tolmar", recordText("dot.example"));

  const OfflineFolder f = OfflineTeams::loadFolder(at("Team").c_str());
  EXPECT_EQ(f.id, plat::String(("dir:" + at("Team")).c_str()));
  EXPECT_EQ(f.name, plat::String("Team"));
  EXPECT_EQ(names(f), (std::set<std::string>{"a", "b", "Named by file", "Friendly C", ".tolmar"}));

  // A group per folder that holds files itself, by its whole relative path.
  std::map<std::string, std::set<std::string>> groups;
  for (const ab::ScopeGroup& g : f.groups) {
    EXPECT_EQ(g.id, plat::strFormat("dir:%s", g.name.get()));
    for (const plat::Uuid& u : g.members) {
      for (const vwr::ServerRecPtr& r : f.records)
        if (r->uuid == u) groups[g.name.c_str()].insert(r->displayName().c_str());
    }
  }
  EXPECT_EQ(groups,
            (std::map<std::string, std::set<std::string>>{
                {"Sub", {"b", "Named by file"}}, {"x", {".tolmar"}}, {"x/y", {"Friendly C"}}}));

  const vwr::ServerRec* a = byName(f, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->uuid.toString(), plat::String("00112233-4455-6677-8899-aabbccddeeff"));
  EXPECT_EQ(a->browsedUuid, a->uuid);
  EXPECT_STREQ(vwr::getProp(*a, "TeamName"), "Team");
  ASSERT_EQ(a->info.size(), 1u);
  EXPECT_EQ(a->info[0].first, plat::String("ab_offlineteams_team"));
  EXPECT_EQ(a->info[0].second, plat::String("Team"));

  // The browser shows the folder as one scope of its records.
  OfflineTeams::foldersParam().setParam(at("Team").c_str(), plat::kPriorityPreference);
  io::FdSelectManager loop;
  ab::ServerRecView view(nullptr);
  struct Count : OfflineTeams::Callback {
    int changes = 0;
    void changed() override { changes++; }
  } count;
  OfflineTeams teams(&view, &count);
  for (int i = 0; i < 1000 && teams.reading(); i++) loop.runOnce(10);
  ASSERT_FALSE(teams.reading()) << "waited for the folders to be read";
  EXPECT_EQ(count.changes, 1);
  view.refreshScopes();
  ASSERT_EQ(view.scopes().size(), 1u);
  const ab::Scope& s = view.scopes()[0];
  EXPECT_EQ(s.id, f.id);
  EXPECT_EQ(s.icon, plat::String("FTFiles"));
  EXPECT_EQ(s.order, -1);
  EXPECT_EQ(s.rights, 0u);
  EXPECT_EQ(s.groups.size(), 3u);
  vwr::ServerRecs listed;
  view.listRecs(listed, ab::ServerRecView::Filter());
  EXPECT_EQ(listed.size(), 5u);
}

TEST_F(OfflineTeamsTmpfs, FilesWithoutIdentifierAreNamedByTheSha1OfTheirPath) {
  makeDir(at("T"));
  makeDir(at("T/deeper"));
  file("T/one.tolmar", recordText("one.example"));
  file("T/deeper/two.tolmar", recordText("two.example"));
  OfflineFolder f = OfflineTeams::loadFolder(at("T").c_str());
  ASSERT_EQ(f.records.size(), 2u);
  for (const char* path : {"T/one.tolmar", "T/deeper/two.tolmar"}) {
    std::string digest = sha1Of(at(path));
    ASSERT_EQ(digest.size(), 40u);
    // Version 4 and the variant bits on the digest's first 16 bytes.
    digest[12] = '4';
    const char variant[] = "89ab";
    digest[16] = variant[std::stoi(digest.substr(16, 1), nullptr, 16) & 3];
    const vwr::ServerRec* r = byName(f, path[2] == 'o' ? "one" : "two");
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(std::string(r->uuid.toString(false).c_str()), digest.substr(0, 32)) << path;
    EXPECT_EQ(r->uuid, OfflineTeams::pathUuid(at(path).c_str()));
  }
  EXPECT_NE(f.records[0]->uuid, f.records[1]->uuid);
  // The same file keeps its identifier.
  OfflineFolder again = OfflineTeams::loadFolder(at("T").c_str());
  EXPECT_TRUE(again == f);
}

TEST_F(OfflineTeamsTmpfs, TheSettingListsFoldersWithEscapedCommasAndPercentSigns) {
  makeDir(at("a,b"));
  makeDir(at("50%"));
  file("a,b/one.tolmar", recordText("one.example"));
  file("50%/two.tolmar", recordText("two.example"));
  const std::string comma = base_ + "/a%2Cb", percent = base_ + "/50%25";
  plat::test::LogCapture capture("OfflineTeams", 100);
  OfflineFolders folders = OfflineTeams::loadFolders(
      (",," + comma + "," + base_ + "/bad%zz," + percent + ",,," + comma).c_str());
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].id, plat::String(("dir:" + at("a,b")).c_str()));
  EXPECT_EQ(folders[0].name, plat::String("a,b"));
  EXPECT_EQ(names(folders[0]), (std::set<std::string>{"one"}));
  EXPECT_EQ(folders[1].name, plat::String("50%"));
  EXPECT_EQ(names(folders[1]), (std::set<std::string>{"two"}));
  // Listed twice: two entries with the same id.
  EXPECT_EQ(folders[2].id, folders[0].id);
  const std::vector<std::string> lines = capture.textsFrom("OfflineTeams");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Load failed for " + base_ + "/bad%zz: Bad percent encoding");
  // An empty setting lists nothing; a missing folder is a team without
  // records.
  EXPECT_TRUE(OfflineTeams::loadFolders("").empty());
  OfflineFolders missing = OfflineTeams::loadFolders((base_ + "/nothing-here").c_str());
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_TRUE(missing[0].records.empty());
}

TEST_F(OfflineTeamsTmpfs, LinkLoopsEndAtFoldersReadAlreadyAndPipesAreNotRead) {
  makeDir(at("T"));
  makeDir(at("T/sub"));
  makeDir(at("elsewhere"));
  file("T/top.tolmar", recordText("top.example"));
  file("T/sub/inner.tolmar", recordText("inner.example"));
  file("elsewhere/far.tolmar", recordText("far.example"));
  ASSERT_EQ(symlink("..", at("T/sub/up").c_str()), 0);
  ASSERT_EQ(symlink(".", at("T/sub/self").c_str()), 0);
  ASSERT_EQ(symlink(at("elsewhere").c_str(), at("T/far").c_str()), 0);
  ASSERT_EQ(symlink(at("elsewhere").c_str(), at("T/sub/far-again").c_str()), 0);
  ASSERT_EQ(symlink(at("T/missing").c_str(), at("T/dangling.tolmar").c_str()), 0);
  // Nothing writes to it: a reader that waited would never return.
  ASSERT_EQ(mkfifo(at("T/pipe.tolmar").c_str(), 0644), 0);
  const OfflineFolder f = OfflineTeams::loadFolder(at("T").c_str());
  std::multiset<std::string> all;
  for (const vwr::ServerRecPtr& r : f.records) all.insert(r->displayName().c_str());
  // A folder reached through a link is read, once.
  EXPECT_EQ(all, (std::multiset<std::string>{"top", "inner", "far"}));
}

TEST_F(OfflineTeamsTmpfs, TheTimerReadsAgainAndReportsOnlyChangedContent) {
  makeDir(at("T"));
  file("T/a.tolmar", recordText("a.example"));
  file("T/b.tolmar", recordText("b.example", "Uuid=00000000-0000-4000-8000-0000000000bb\n"));
  OfflineTeams::foldersParam().setParam(at("T").c_str(), plat::kPriorityPreference);
  OfflineTeams::refreshSecsParam().setParam("30", plat::kPriorityPreference);

  io::FdSelectManager loop;
  plattest::FakeClock clock;
  plat::TimerManager timers(true, &clock);
  struct Count : OfflineTeams::Callback {
    int changes = 0;
    void changed() override { changes++; }
  } count;
  ab::ServerRecView view(nullptr);
  OfflineTeams teams(&view, &count);
  // The worker's result comes through the loop, then the injected timers.
  auto settle = [&] {
    for (int i = 0; i < 1000 && teams.reading(); i++) {
      loop.runOnce(10);
      timers.processTimers();
    }
    return !teams.reading();
  };
  ASSERT_TRUE(settle()) << "waited for the first reading";
  EXPECT_EQ(count.changes, 1);
  auto next = [&] {
    clock.advanceMs(30000);
    timers.processTimers();
    EXPECT_TRUE(teams.reading()) << "the timer starts a reading";
    return settle();
  };

  // Touched without a change: nothing to report.
  ASSERT_EQ(utime(at("T/a.tolmar").c_str(), nullptr), 0);
  ASSERT_TRUE(next()) << "waited for the second reading";
  EXPECT_EQ(count.changes, 1);
  // New content.
  file("T/a.tolmar", recordText("a.example", "FriendlyName=Renamed\n"));
  ASSERT_TRUE(next()) << "waited for the third reading";
  EXPECT_EQ(count.changes, 2);
  ASSERT_EQ(teams.folders().size(), 1u);
  EXPECT_TRUE(byName(teams.folders()[0], "Renamed"));
  // A renamed file with a stored identifier shows its new name.
  ASSERT_EQ(rename(at("T/b.tolmar").c_str(), at("T/c.tolmar").c_str()), 0);
  ASSERT_TRUE(next()) << "waited for the fourth reading";
  EXPECT_EQ(count.changes, 3);
  EXPECT_TRUE(byName(teams.folders()[0], "c"));
  // A refresh asked for while reading is followed by another reading.
  file("T/d.tolmar", recordText("d.example"));
  teams.refresh();
  teams.refresh();
  ASSERT_TRUE(settle()) << "waited for the asked readings";
  EXPECT_EQ(count.changes, 4);
  EXPECT_EQ(teams.folders()[0].records.size(), 3u);
}

TEST_F(OfflineTeamsTmpfs, TheRefreshPeriodHasAFloorAndACeiling) {
  struct Case {
    int32_t seconds;
    int32_t ms;
  } cases[] = {{0, 1000},
               {1, 1000},
               {60, 60000},
               {2147483, 2147483000},
               {2147484, INT32_MAX},
               {INT32_MAX, INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(OfflineTeams::refreshMs(c.seconds), c.ms) << c.seconds;
}

// Permission bits do not bind root: the unreadable cases run as nobody, in
// the same mount namespace.
TEST_F(OfflineTeamsTmpfs, UnreadableFoldersAndFilesAreSkipped) {
  ASSERT_EQ(chmod(base_.c_str(), 0777), 0);
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
  std::string output;
  int status = runChild({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                         selfPath(), "--gtest_filter=OfflineTeamsUnprivileged.*"},
                        {std::string(kUnprivilegedEnv) + "=" + base_}, output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(OfflineTeamsUnprivileged, UnreadableFoldersAndFilesAreSkipped) {
  const char* base = std::getenv(kUnprivilegedEnv);
  if (!base) GTEST_SKIP() << "runs as nobody";
  ASSERT_NE(geteuid(), 0u);
  const std::string t = std::string(base) + "/T";
  makeDir(t);
  makeDir(t + "/open");
  makeDir(t + "/closed");
  plattest::writeFile(t + "/open/a.tolmar", recordText("a.example"));
  plattest::writeFile(t + "/closed/b.tolmar", recordText("b.example"));
  plattest::writeFile(t + "/secret.tolmar", recordText("s.example"), 0000);
  ASSERT_EQ(chmod((t + "/closed").c_str(), 0000), 0);
  plat::test::LogCapture capture("OfflineTeams", 100);
  OfflineFolder f = OfflineTeams::loadFolder(t.c_str());
  EXPECT_EQ(names(f), (std::set<std::string>{"a"}));
  const std::vector<std::string> lines = capture.textsFrom("OfflineTeams");
  std::set<std::string> skipped;
  for (const std::string& l : lines)
    if (l.find("[System-13]") != std::string::npos) skipped.insert(l.substr(l.rfind(' ') + 1));
  EXPECT_EQ(skipped, (std::set<std::string>{t + "/closed", t + "/secret.tolmar"}))
      << ::testing::PrintToString(lines);
  // A folder that cannot be listed at all is a team without records.
  ASSERT_EQ(chmod(t.c_str(), 0300), 0);
  OfflineFolder none = OfflineTeams::loadFolder(t.c_str());
  EXPECT_TRUE(none.records.empty());
  EXPECT_EQ(none.name, plat::String("T"));
  chmod(t.c_str(), 0755);
  chmod((t + "/closed").c_str(), 0755);
}

}  // namespace
