// qtmserver-root installed for real: root-owned and set-user-ID in a fresh
// folder (through its install step), started as a test user with setpriv,
// running the qtmserver double's "-root" role beside it.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DoubleScript.h"
#include "InstalledLauncher.h"
#include "PrintRecorders.h"
#include "PrivateCups.h"
#include "SecIpcRig.h"
#include "ServedScreen.h"
#include "XServer.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "intText/ItcPamWire.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/ObfPasswd.h"
#include "print/PrintIniFile.h"
#include "qvexpr/Variables.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"

namespace {

using launchertest::PrivateRootFiles;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;

using launchertest::kGroup;
using launchertest::kUser;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int run(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += "'" + a + "' ";
  return system((line + ">/dev/null").c_str());
}

// One launch: its process, standard input (held open until finish) and
// standard error.
struct Launch {
  pid_t pid = -1;
  int in = -1;
  int err = -1;
};

struct Outcome {
  int status = -1;  // exit code, or 128 + signal
  std::string err;
};

class RootLauncher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Co-processes whose server has gone come to this process to be reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to install a set-user-ID program";
    installed_ = std::make_unique<launchertest::InstalledLauncher>(QTM_CMAKE, QTM_BUILD_DIR);
    ASSERT_EQ(installed_->error(), "");
    dir_ = installed_->dir();
  }

  void TearDown() override {
    installed_.reset();
    dir_.clear();
  }

  static int hostMounts() { return launchertest::hostMounts(); }

  std::string launcher() const { return dir_ + "/qtmserver-root"; }

  void script(const std::string& lines) { std::ofstream(dir_ + "/qtmserver.script") << lines; }

  // The launcher, with `args`, as `user` ("root": directly; "user": with
  // real, effective and saved uid of the test user; "other": the same for
  // a second user, 65533; "uid=N": the same for uid N; "ruid": only the
  // real uid of the test user), with exactly the environment given.
  Launch start(const std::string& program, const std::vector<std::string>& args,
               const std::string& user, const std::vector<std::string>& env,
               bool closeStderr = false) {
    std::vector<std::string> argv;
    if (user == "user")
      argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    else if (user == "other")
      argv = {"/usr/bin/setpriv", "--reuid=65533", "--regid=65533", "--clear-groups"};
    else if (user.rfind("uid=", 0) == 0)
      argv = {"/usr/bin/setpriv", "--reuid=" + user.substr(4), "--regid=" + user.substr(4),
              "--clear-groups"};
    else if (user == "ruid")
      argv = {"/usr/bin/setpriv", "--ruid=65534"};
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envs = env;
    envs.push_back("PATH=/usr/bin:/bin");
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
    int in[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    Launch l;
    l.pid = fork();
    if (l.pid == 0) {
      dup2(in[0], 0);
      dup2(err[1], 2);
      // A descriptor of the caller's that neither the co-process nor the
      // server may keep.
      const int stray = open("/dev/zero", O_RDONLY);
      if (stray >= 0 && stray != 7) dup2(stray, 7);
      if (closeStderr) close(2);
      std::vector<char*> a, e;
      for (std::string& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      for (std::string& s : envs) e.push_back(s.data());
      e.push_back(nullptr);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
    close(in[0]);
    close(err[1]);
    l.in = in[1];
    l.err = err[0];
    return l;
  }

  // Ends its standard input and reads its standard error to the end (every
  // process that holds it, the co-process too, has ended then).
  Outcome finish(Launch& l, int limitSeconds = 60) {
    close(l.in);
    Outcome o;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
      pollfd p{l.err, POLLIN, 0};
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
      if (left <= 0 || poll(&p, 1, left) <= 0) {
        ADD_FAILURE() << "standard error of the launch did not end within " << limitSeconds << " s";
        break;
      }
      char buf[512];
      const ssize_t n = read(l.err, buf, sizeof buf);
      if (n <= 0) break;
      o.err.append(buf, static_cast<size_t>(n));
    }
    close(l.err);
    o.status = waitStatus(l.pid);
    return o;
  }

  // Waits for a child of ours (or a co-process reparented to us).
  static int waitStatus(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      int raw = 0;
      const pid_t r = waitpid(pid, &raw, WNOHANG);
      if (r == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      if (r < 0) return -1;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "process " << pid << " did not end within 30 s";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -2;
      }
      usleep(5000);
    }
  }

  Outcome launch(const std::vector<std::string>& args, const std::string& user,
                 const std::vector<std::string>& env = {}, bool closeStderr = false) {
    Launch l = start(launcher(), args, user, env, closeStderr);
    return finish(l);
  }

  // The double's record lines of the role "root", each as its fields after
  // the role's name; and its start lines.
  std::vector<std::vector<std::string>> records(const std::string& role) const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(slurp(dir_ + "/qtmserver.record"));
    std::string line;
    while (std::getline(in, line)) {
      auto fields = qtmserverdouble::splitFields(line);
      if (!fields.empty() && fields[0] == role) out.emplace_back(fields.begin() + 1, fields.end());
    }
    return out;
  }
  std::vector<std::string> field(const std::string& what) const {
    for (const auto& r : records("root"))
      if (!r.empty() && r[0] == what) return std::vector<std::string>(r.begin() + 1, r.end());
    return {};
  }
  std::map<int, std::string> doubleFds() const {
    std::map<int, std::string> fds;
    for (const auto& r : records("root"))
      if (r.size() == 3 && r[0] == "fd") fds[std::stoi(r[1])] = r[2];
    return fds;
  }

  // Waits until the double has recorded `count` lines of `what`.
  bool waitRecord(const std::string& what, size_t count = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t n = 0;
      for (const auto& r : records("root"))
        if (!r.empty() && r[0] == what) n++;
      if (n >= count) return true;
      usleep(10000);
    }
    return false;
  }

  std::unique_ptr<launchertest::InstalledLauncher> installed_;
  std::string dir_;
};

std::vector<std::string> nulSeparated(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c) {
      cur += c;
    } else {
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string hexOf(const std::string& bytes);

std::string statusLine(const std::string& status, const std::string& key) {
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0) return line;
  return "";
}

TEST_F(RootLauncher, TheUsersServerTalksToAFullyRootCoprocessUntilItCloses) {
  script(
      "root.send.1=noSuchRequest\t0102\n"
      "root.send.2=another\n");
  Launch l =
      start(launcher(), {"-root", "a b", "-x"}, "user",
            {"HOME=/nonexistent", "FOO=bar", "ROOT_COPROCESS_FD=99", "LANG=de_DE.UTF-8@euro:fr_FR",
             "LANGUAGE=fr-CA.UTF-8:de:x1:es:it:pt:nl:sv:da:fi", "LC_MESSAGES=pt_BR",
             "LC_NUMERIC=12345", "LC_CTYPE=C.UTF-8"});
  ASSERT_TRUE(waitRecord("reply", 2)) << "the double's two answers from the co-process";
  const std::vector<std::string> child = field("child");
  ASSERT_EQ(child.size(), 1u) << "the co-process, the server's child";
  const pid_t coprocess = std::stoi(child[0]);

  // The co-process: fully root, root's group alone, only the cleaned locale.
  const std::string proc = "/proc/" + child[0];
  const std::string status = slurp(proc + "/status");
  EXPECT_EQ(statusLine(status, "Uid"), "Uid:\t0\t0\t0\t0");
  EXPECT_EQ(statusLine(status, "Gid"), "Gid:\t0\t0\t0\t0");
  EXPECT_EQ(statusLine(status, "Groups"), "Groups:\t0 ");
  EXPECT_THAT(nulSeparated(slurp(proc + "/environ")),
              UnorderedElementsAreArray({"LANG=de_DE.UTF-8", "LANGUAGE=fr_CA:de:es:it:pt:nl:sv:da",
                                         "LC_MESSAGES=pt_BR", "LC_CTYPE=C.UTF-8"}));
  EXPECT_THAT(nulSeparated(slurp(proc + "/cmdline")),
              ElementsAre(launcher(), "-rootHelper", "65534", "3"));
  EXPECT_NE(access((proc + "/fd/7").c_str(), F_OK), 0) << "the caller's descriptor 7 stayed out";
  // Its end of the channel is close-on-exec there: nothing it starts gets it.
  const std::string flags = statusLine(slurp(proc + "/fdinfo/3"), "flags");
  ASSERT_FALSE(flags.empty());
  EXPECT_TRUE(std::stoul(flags.substr(6), nullptr, 8) & O_CLOEXEC) << flags;

  // The server: the user's through and through, with its arguments, its
  // standard descriptors and its end of the channel only.
  const auto starts = records("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_THAT(std::vector<std::string>(starts[0].begin() + 1, starts[0].end()),
              ElementsAre(dir_ + "/qtmserver", "-root", "a b", "-x"));
  EXPECT_THAT(field("ids"), ElementsAre("65534", "65534", "65534", "65534", "65534", "65534", ""));
  const std::vector<std::string> fdVar = field("fdVar");
  ASSERT_EQ(fdVar.size(), 1u);
  ASSERT_NE(fdVar[0], "99") << "the caller's value never reaches the server";
  const std::map<int, std::string> fds = doubleFds();
  std::set<int> numbers;
  for (const auto& [fd, target] : fds) numbers.insert(fd);
  EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, std::stoi(fdVar[0])}));
  EXPECT_THAT(fds.at(std::stoi(fdVar[0])), StartsWith("socket:"));

  // Unknown requests are answered "badMsg" with their name, and the
  // co-process goes on to the next.
  const auto all = records("root");
  std::vector<std::string> replies;
  for (const auto& r : all)
    if (r.size() == 3 && r[0] == "reply") replies.push_back(r[1] + " " + r[2]);
  EXPECT_THAT(replies,
              ElementsAre("badMsg 0d6e6f5375636852657175657374", "badMsg 07616e6f74686572"));

  // The server ends: the co-process ends with status 0, printing nothing.
  const Outcome o = finish(l);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(waitStatus(coprocess), 0);
  EXPECT_EQ(records("root").back(), std::vector<std::string>{"end"});
}

// The printer queues of remote printing through the co-process that the
// launcher started: devices that would not be the asking user's (uid 65534)
// are refused before any print system is asked.
TEST_F(RootLauncher, TheCoprocessAddsNoQueueForAnotherUser) {
  auto shortText = [](const std::string& t) { return std::string(1, char(t.size())) + t; };
  auto add = [&](const std::string& target, const std::string& format) {
    std::string body;
    for (const std::string& t : {std::string("qtmq"), std::string("d"), std::string(""), target,
                                 std::string("all"), format})
      body += shortText(t);
    return "printerAdd\t" + hexOf(body);
  };
  script("root.send.1=" + add("0@sock", "ZRLE") + "\n" + "root.send.2=" +
         add("65534@s", "PDF/0@x") + "\n" + "root.send.3=" + add("65534sock", "PS") + "\n" +
         "root.send.4=printerRem\t" + hexOf(shortText("OfficeLaser")) + "\n");
  Launch l = start(launcher(), {"-root"}, "user", {"HOME=/nonexistent"});
  ASSERT_TRUE(waitRecord("reply", 4)) << "the double's four answers from the co-process";
  std::vector<std::string> replies;
  for (const auto& r : records("root"))
    if (r.size() == 3 && r[0] == "reply") replies.push_back(r[1] + " " + r[2]);
  // "printerResult": result 0, status 0x0403 (not authorized).
  EXPECT_THAT(replies, ElementsAre("printerResult 000403", "printerResult 000403",
                                   "printerResult 000403", "printerResult 000403"));
  const Outcome o = finish(l);
  EXPECT_EQ(o.status, 0);
}

// A viewer connection's printer queue as the user's server adds it through
// the co-process the launcher started, on a private CUPS server that the
// machine's client configuration names (the co-process keeps nothing of its
// caller's environment): a PDF printed on it with lp reaches the server's
// socket through the built back end qtm, and the queue goes when the
// connection ends.
TEST_F(RootLauncher, TheServersPrinterQueueTakesAPrintedDocumentThroughTheCoprocess) {
  if (access("/usr/lib/cups/filter/pdftopdf", X_OK) != 0)
    GTEST_SKIP() << "cups-filters is not installed (scripts/install-deps)";
  const std::string spool = dir_ + "/spool";
  printtest::PrivateCups::Options options;
  char backend[PATH_MAX];
  ASSERT_NE(realpath(QTM_BACKEND, backend), nullptr) << QTM_BACKEND;
  options.backend = backend;
  options.systemFilters = true;
  options.env = {{"QTM_SPOOL_DIR", spool}};
  printtest::PrivateCups cups(options);
  ASSERT_TRUE(cups.ready()) << cups.logTail();
  // In this test's mount namespace only: /etc/cups holds a client.conf
  // naming the private server, as an administrator would point the
  // computer's CUPS clients at a server.
  ASSERT_EQ(mount("tmpfs", "/etc/cups", "tmpfs", MS_NODEV | MS_NOSUID, "mode=0755"), 0);
  struct Unmount {
    ~Unmount() { umount2("/etc/cups", MNT_DETACH); }
  } unmount;
  std::ofstream("/etc/cups/client.conf") << "ServerName " << cups.socketPath() << "\n";
  // What the viewer offered: a printer description the user may read.
  const std::string ppd = dir_ + "/viewer.ppd";
  std::ofstream(ppd) << slurp(cups.formatPpd("PDF"));
  ASSERT_EQ(chmod(ppd.c_str(), 0644), 0);
  const std::string pdf = dir_ + "/doc.pdf";
  std::ofstream(pdf) << printtest::pdfDoc("The document");
  ASSERT_EQ(chmod(pdf.c_str(), 0644), 0);
  const std::string socketDir = "/tmp/.tolmar-" + std::to_string(kUser);
  const bool hadSocketDir = access(socketDir.c_str(), F_OK) == 0;

  script(
      "root.printer.queue=qtmviewer\nroot.printer.format=PDF\nroot.printer.socket=e2e\n"
      "root.printer.ppd=" +
      ppd + "\n");
  Launch l = start(launcher(), {"-root"}, "user", {"HOME=/nonexistent"});
  auto printerRecords = [&] {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : records("root"))
      if (!r.empty() && r[0] == "printer") out.emplace_back(r.begin() + 1, r.end());
    return out;
  };
  ASSERT_TRUE(waitRecord("printer")) << "the server's queue added\n" << cups.logTail();
  ASSERT_THAT(printerRecords(), ElementsAre(ElementsAre("added", "1", ::testing::_)))
      << cups.logTail();
  // Named for its user: no printer of the computer's.
  const std::string queue = "remote-nobody-qtmviewer";
  EXPECT_EQ(cupsGetNamedDest(CUPS_HTTP_DEFAULT, "qtmviewer", nullptr), nullptr);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
  ASSERT_NE(dest, nullptr) << "the queue is in the private server";
  const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
  EXPECT_STREQ(uri, "qtm:/PDF/65534@e2e");
  cupsFreeDests(1, dest);

  // The stand-in asked for everyone; another user's job is refused all the same.
  EXPECT_NE(cups.runAs(1, 1, {"lp", "-d", queue, "-t", "Not for the user", pdf}), 0)
      << cups.logTail();
  ASSERT_EQ(cups.runAs(kUser, kUser, {"lp", "-d", queue, "-t", "The document", pdf}), 0)
      << cups.logTail();
  ASSERT_TRUE(waitRecord("printer", 2)) << "the job's description on the server's socket\n"
                                        << cups.logTail();
  const std::vector<std::string> job = printerRecords()[1];
  ASSERT_EQ(job.size(), 2u);
  ASSERT_EQ(job[0], "job");
  print::PrintIniFile ini(job[1].c_str());
  EXPECT_STREQ(ini.format(), "PDF");
  EXPECT_EQ(ini.deviceName(), queue);
  EXPECT_EQ(ini.documentName(), "The document");
  ASSERT_EQ(ini.files("PDF").size(), 1u);
  EXPECT_EQ(slurp(ini.files("PDF")[0]).substr(0, 4), "%PDF");
  struct stat st {};
  ASSERT_EQ(stat(job[1].c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);

  // The connection ends: its queue goes with it.
  const Outcome o = finish(l);
  EXPECT_EQ(o.status, 0) << o.err;
  const auto all = printerRecords();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_THAT(all[2], ElementsAre("removed", "1", ::testing::_));
  EXPECT_EQ(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr), nullptr);
  if (!hadSocketDir) rmdir(socketDir.c_str());
}

// The server program and the print back end find the server's sockets in
// /tmp/.tolmar-UID, which any user may make first. The launcher, as root,
// makes it the user's before the server starts: a folder another user
// planted there is moved aside whole, and the server's print socket (here
// the double's) listens in the user's own. A uid of this run's own, so that
// no other test's folder is touched.
TEST_F(RootLauncher, TheUsersSocketFolderInTmpIsTheUsersWhoeverMadeItFirst) {
  const uid_t user = 50001 + uid_t(getpid() % 10000) * 2;
  const std::string folder = "/tmp/.tolmar-" + std::to_string(user);
  // The folder, and what was moved aside from it, go at the end.
  struct Tidy {
    std::string prefix;
    ~Tidy() {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator("/tmp", ec))
        if (e.path().string().rfind(prefix, 0) == 0) std::filesystem::remove_all(e.path(), ec);
    }
  } tidy{folder};
  std::filesystem::remove_all(folder);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::ofstream(folder + "/print.planted") << "the planter's";
  ASSERT_EQ(chown((folder + "/print.planted").c_str(), user + 1, user + 1), 0);
  ASSERT_EQ(chown(folder.c_str(), user + 1, user + 1), 0) << "planted by the next uid";
  ASSERT_EQ(chown((dir_ + "/qtmserver.record").c_str(), user, user), 0);
  script("root.printer.queue=qtmviewer\nroot.printer.socket=planted\n");
  Launch l = start(launcher(), {"-root"}, "uid=" + std::to_string(user), {"HOME=/nonexistent"});
  // The print socket listened; the queue itself is refused (the uid has no
  // account to allow).
  ASSERT_TRUE(waitRecord("printer")) << "the double's queue request\n"
                                     << slurp(dir_ + "/qtmserver.record");
  EXPECT_THAT(records("root"), Contains(ElementsAre("printer", "added", "0", "0403")));
  for (const auto& r : records("root")) EXPECT_NE(r[0], "error") << ::testing::PrintToString(r);
  const Outcome o = finish(l);
  EXPECT_EQ(o.status, 0) << o.err;
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, user);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(access((folder + "/print.planted").c_str(), F_OK), 0);
  // What was planted is whole beside it, its maker's still.
  std::vector<std::string> aside;
  for (const auto& e : std::filesystem::directory_iterator("/tmp"))
    if (e.path().filename().string().rfind(".tolmar-" + std::to_string(user) + ".taken-", 0) == 0)
      aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  ASSERT_EQ(lstat(aside[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user + 1);
  EXPECT_EQ(slurp(aside[0] + "/print.planted"), "the planter's");
}

TEST_F(RootLauncher, LaunchesThatStartNoCoprocess) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* user;
    std::function<void(const std::string& dir)> prepare;
    int status;
    std::string err;    // the start of standard error ("" for none)
    bool serverStarts;  // the double ran
    bool closeStderr = false;
  };
  auto noop = [](const std::string&) {};
  const Case cases[] = {
      {"by root", {"-root"}, "root", noop, 0, "", true},
      {"folder group-writable",
       {"-root"},
       "user",
       [](const std::string& dir) { chmod(dir.c_str(), 0775); },
       1,
       "{dir}: permissions are not restrictive enough\n",
       false},
      {"launcher without set-user-ID bit, real uid only",
       {"-root"},
       "ruid",
       [](const std::string& dir) { chmod((dir + "/qtmserver-root").c_str(), 0755); },
       1,
       "Bad executable path\n",
       false},
      {"wrong file name",
       {"-root"},
       "user",
       [](const std::string& dir) {
         rename((dir + "/qtmserver-root").c_str(), (dir + "/qtmserver-rooted").c_str());
         link((dir + "/qtmserver-rooted").c_str(), (dir + "/qtmserver-other").c_str());
         rename((dir + "/qtmserver-rooted").c_str(), (dir + "/qtmserver-root").c_str());
       },
       1,
       "Bad executable path\n",
       false},
      {"rootHelper by the user",
       {"-rootHelper", "65534", "3"},
       "user",
       noop,
       1,
       "Must be fully root in rootHelper\n",
       false},
      {"rootHelper with bad arguments",
       {"-rootHelper", "x", "3"},
       "root",
       noop,
       1,
       "Bad args to rootHelper\n",
       false},
      {"rootHelper with uid 0",
       {"-rootHelper", "0", "3"},
       "root",
       noop,
       1,
       "Bad args to rootHelper\n",
       false},
      {"no server beside it",
       {"-root"},
       "user",
       [](const std::string& dir) { unlink((dir + "/qtmserver").c_str()); },
       1,
       "{dir}/qtmserver does not exist or is not executable: No such file or directory (2)\n",
       false},
      // (A set-user-ID start gets /dev/null there from the C library.)
      {"descriptor 2 closed", {"-root"}, "root", noop, 1, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.prepare(dir_);
    std::string program = launcher();
    if (std::string(c.name) == "wrong file name") program = dir_ + "/qtmserver-other";
    Launch l = start(program, c.args, c.user, {"ROOT_COPROCESS_FD=5"}, c.closeStderr);
    const Outcome o = finish(l);
    EXPECT_EQ(o.status, c.status);
    std::string err = c.err;
    if (err.compare(0, 5, "{dir}") == 0) err = dir_ + err.substr(5);
    EXPECT_EQ(o.err, err);
    EXPECT_EQ(!records("start").empty(), c.serverStarts);
    if (c.serverStarts) {
      std::vector<std::string> ids = field("ids");
      ids.resize(6);
      EXPECT_THAT(ids, ElementsAre("0", "0", "0", "0", "0", "0"));
      EXPECT_THAT(field("fdVar"), ElementsAre("unset"));
    }
    // Standard error has ended: no co-process holds it.
  }
}

TEST_F(RootLauncher, TheInstalledProgramLoadsNoDisplayLibraries) {
  FILE* p = popen(("readelf -d '" + launcher() + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;
  ASSERT_NE(out.find("(NEEDED)"), std::string::npos) << out;
  for (const char* lib : {"libX", "libxcb", "libxkbcommon", "libgtk", "libgdk"})
    EXPECT_EQ(out.find(lib), std::string::npos) << lib << " in\n" << out;
}

TEST_F(RootLauncher, ThreeArgumentsAfterRootHelperAreTheServers) {
  for (const char* user : {"user", "root"}) {
    SCOPED_TRACE(user);
    TearDown();
    SetUp();
    script("root.wait=none\n");
    const Outcome o = launch({"-rootHelper", "1", "2", "3"}, user);
    EXPECT_EQ(o.status, 2) << "the double has no such role";
    EXPECT_EQ(o.err, "");
    const auto starts = records("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_THAT(std::vector<std::string>(starts[0].begin() + 1, starts[0].end()),
                ElementsAre(dir_ + "/qtmserver", "-rootHelper", "1", "2", "3"));
  }
}

TEST_F(RootLauncher, WithoutTheBitTheServerRunsAsTheUserAlone) {
  chmod(launcher().c_str(), 0755);
  script("root.wait=none\n");
  const Outcome o = launch({"-root"}, "user", {"ROOT_COPROCESS_FD=5"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_THAT(field("ids"), ElementsAre("65534", "65534", "65534", "65534", "65534", "65534", ""));
  EXPECT_THAT(field("fdVar"), ElementsAre("unset"));
  // And its "-rootHelper" refuses as well.
  const Outcome helper = launch({"-rootHelper", "65534", "3"}, "user");
  EXPECT_EQ(helper.status, 1);
  EXPECT_EQ(helper.err, "Must be fully root in rootHelper\n");
}

// Runs the program as the test user from the mount namespace the tests
// started in, with sanitizer options that name a log file in `logDir`;
// its exit status (127: it could not be started).
int runFromHostMounts(int hostMounts, const std::string& program, const std::string& logDir) {
  const pid_t pid = fork();
  if (pid == 0) {
    const gid_t group = kGroup;
    const int null = open("/dev/null", O_RDWR);
    if (setns(hostMounts, CLONE_NEWNS) != 0 || chdir("/") != 0 || null < 0 || dup2(null, 0) != 0 ||
        setgroups(1, &group) != 0 || setresgid(kGroup, kGroup, kGroup) != 0 ||
        setresuid(kUser, kUser, kUser) != 0)
      _exit(126);
    const std::string asan = "ASAN_OPTIONS=verbosity=1:log_path=" + logDir + "/asan";
    const std::string ubsan = "UBSAN_OPTIONS=verbosity=1:log_path=" + logDir + "/ubsan";
    const char* argv[] = {program.c_str(), "-root", nullptr};
    const char* envp[] = {asan.c_str(), ubsan.c_str(), "PATH=/usr/bin:/bin", nullptr};
    execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(127);
  }
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

std::vector<std::string> filesOwnedBy(const std::string& dir, uid_t uid) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    struct stat st {};
    if (e->d_name[0] != '.' && lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && st.st_uid == uid)
      out.push_back(e->d_name);
  }
  closedir(d);
  return out;
}

// The launcher of a test build honours its sanitizers' log file at euid 0:
// outside the test, nobody may start it with root's rights, neither by its
// path nor through a test process's view of the files.
TEST_F(RootLauncher, OutsideTheTestNoOneRunsTheSanitizedLauncherAsRoot) {
  script("root.wait=none\n");
  std::string logs = "/tmp/qtm-launcher-logs-XXXXXX";
  ASSERT_NE(mkdtemp(logs.data()), nullptr);
  ASSERT_EQ(chown(logs.c_str(), kUser, kGroup), 0);
  // A process of the test user in the test's namespace, as the server
  // double is while it runs: it has run a program of its own, so its user
  // may look into its /proc entry.
  const pid_t inside = fork();
  if (inside == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) _exit(126);
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(inside, 0);
  struct Ender {
    pid_t pid;
    ~Ender() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } ender{inside};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (slurp("/proc/" + std::to_string(inside) + "/comm") != "sleep\n" &&
         std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  ASSERT_EQ(slurp("/proc/" + std::to_string(inside) + "/comm"), "sleep\n")
      << "waited for the test user's process to run sleep";
  struct Case {
    const char* what;
    std::string program;
    int status;  // -1: it started, without root's rights
  } cases[] = {
      {"by its path", launcher(), 127},
      {"through /proc/<pid>/root", "/proc/" + std::to_string(inside) + "/root" + launcher(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = runFromHostMounts(hostMounts(), c.program, logs);
    EXPECT_NE(status, 126) << "the test user's process could not be set up";
    if (c.status >= 0)
      EXPECT_EQ(status, c.status);
    else
      EXPECT_NE(status, 127) << "the program was reached";
    EXPECT_THAT(filesOwnedBy(logs, 0), IsEmpty()) << "root wrote where the caller chose";
  }
  plat::rmDirNoThrow(logs.c_str(), true);
}

int connectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(RootLauncher, ViewersLogInWithASystemAccountThroughTheCoprocess) {
  PrivateRootFiles files(QTM_PAM_TEST_MODULE);
  if (!files.ok()) GTEST_SKIP() << "no mount namespace for root's private files";
  script(
      "root.send.1=GetPublicKey\n"
      "root.send.2=GeneratePrivateKey\n"
      "root.send.3=GeneratePrivateKey\n"
      "root.relay=1\n"
      "root.relay.secTypes=13,133\n"
      "root.relay.suites=0x0202,0x0204\n");
  Launch l = start(launcher(), {"-root"}, "user", {});
  ASSERT_TRUE(waitRecord("listening")) << "the double's relay listening";
  std::vector<std::string> replies;
  for (const auto& r : records("root"))
    if (r.size() == 3 && r[0] == "reply") replies.push_back(r[1] + " " + r[2]);
  EXPECT_THAT(replies, ElementsAre("GetPublicKeyReply ffffffff", "GeneratePrivateKeyReply 01",
                                   "GeneratePrivateKeyReply 00"));
  // The key is made in slices while the co-process waits for requests.
  struct stat st {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (stat(files.keyFile(kUser).c_str(), &st) != 0 &&
         std::chrono::steady_clock::now() < deadline)
    usleep(50000);
  ASSERT_EQ(stat(files.keyFile(kUser).c_str(), &st), 0) << "no key file within 120 s";
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const int port = std::stoi(field("listening").at(0));

  struct Case {
    rfb::Version version;
    uint32_t secType, suite;
    const char* password;
  };
  const Case cases[] = {{{3, 8}, 13, 0, "secret"},
                        {{4, 1}, 133, 0, "secret"},
                        {{5, 0}, 0, rfb::cipherSuite::kRA4_128, "secret"},
                        {{5, 0}, 0, rfb::cipherSuite::kRA4ne_128, "secret"},
                        {{3, 8}, 13, 0, "wrong"}};
  io::FdSelectManager loop(true);
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "viewer" + std::to_string(++n);
    SCOPED_TRACE(name);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    svrtest::Viewer viewer(fd);
    viewer.prompt.password = c.password;
    if (c.secType) viewer.cb.secTypes = {c.secType};
    if (c.suite) viewer.cb.cipherSuites = {c.suite};
    viewer.start(c.version);
    auto turnUntil = [&](const std::function<bool()>& done) {
      for (int i = 0; i < 600 && !done(); i++) loop.runOnce(50);
      return done();
    };
    ASSERT_TRUE(turnUntil([&] { return viewer.normal() || viewer.closed(); }))
        << "the viewer neither logged in nor closed";
    if (std::string(c.password) == "wrong") {
      EXPECT_TRUE(viewer.closed());
      EXPECT_THAT(
          viewer.conn->closeReason().msg(),
          HasSubstr("Either the username was not recognised, or the password was incorrect"));
      // The viewer may have its failure before the double reads the outcome.
      std::vector<std::string> outcome;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (outcome.empty() && std::chrono::steady_clock::now() < until) {
        for (const auto& r : records("root"))
          if (r.size() >= 3 && r[0] == "viewer" && r[1] == name && r[2] == "outcome") outcome = r;
        if (outcome.empty()) usleep(20000);
      }
      ASSERT_EQ(outcome.size(), 7u) << "the double recorded no outcome within 30 s";
      EXPECT_EQ(outcome[3], "3");
      EXPECT_THAT(outcome[4], HasSubstr("the password was incorrect"));
      EXPECT_EQ(outcome[5], "AuthFailure");
      EXPECT_EQ(outcome[6], "13");
      continue;
    }
    ASSERT_TRUE(viewer.normal()) << viewer.conn->closeReason().msg();
    // The encrypted session goes on with the server program.
    viewer.conn->writer()->writeFramebufferUpdateRequest(rfb::Rect(0, 0, 64, 48), false, false);
    viewer.conn->writer()->keyEvent(0x62, true);
    ASSERT_TRUE(turnUntil([&] {
      if (!viewer.cb.has("update end")) return false;
      for (const auto& r : records("root"))
        if (r.size() == 5 && r[0] == "viewer" && r[1] == name && r[2] == "key" && r[3] == "62")
          return true;
      return false;
    })) << "the update and the key after the hand-over: "
        << viewer.cb.joined();
    EXPECT_EQ(viewer.picture->getPixel({1, 1}) & 0xffffff, qtmserverdouble::RelayedViewer::kColour);
    bool user = false;
    for (const auto& r : records("root"))
      if (r.size() == 5 && r[0] == "viewer" && r[1] == name && r[2] == "outcome")
        user = r[3] == "2" && r[4] == "alice";
    EXPECT_TRUE(user) << "outcome 2 for alice";
  }

  const Outcome o = finish(l);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(records("root").back(), std::vector<std::string>{"end"});
}

// The session's programs come with the launcher, into the same folder
// (where each looks for the others), root's and set-user-ID none of them.
TEST_F(RootLauncher, TheComponentInstallsTheSessionsProgramsBesideTheLauncher) {
  for (const char* name : {"qtmagent", "qtmserverui", "qtmchat", "qtmpamhelper", "qtmserver"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/" + name).c_str(), &st), 0) << "not installed";
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
}

// What a person runs: the installed launcher with "-serve" starts the
// installed server program, which starts the installed agent beside it on
// the display; a viewer logs in with a system account through the
// co-process and sees that display pixel for pixel, and its key arrives.
TEST_F(RootLauncher, AViewerLogsInAndSeesTheServedDisplay) {
  PrivateRootFiles files(QTM_PAM_TEST_MODULE);
  if (!files.ok()) GTEST_SKIP() << "no mount namespace for root's private files";
  uitest::XServer x(false, "640x480x24");
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  servetest::Screen screen(x.display());
  ASSERT_TRUE(screen.ok());
  screen.paintDesktop();
  const std::string home = dir_ + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(chown(home.c_str(), kUser, kGroup), 0);
  Launch l = start(launcher(), {"-serve", "-localhost", "-port", "0"}, "user",
                   {"DISPLAY=" + x.display(), "HOME=" + home});
  int port = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!port && std::chrono::steady_clock::now() < until) {
    for (const auto& r : records("serve"))
      if (r.size() == 2 && r[0] == "listening") port = std::stoi(r[1]);
    if (!port) usleep(20000);
  }
  ASSERT_GT(port, 0) << "the server never listened within 60 s";
  // The key is made in slices while the co-process serves.
  struct stat st {};
  const auto keyUntil = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (stat(files.keyFile(kUser).c_str(), &st) != 0 &&
         std::chrono::steady_clock::now() < keyUntil)
    usleep(50000);
  ASSERT_EQ(stat(files.keyFile(kUser).c_str(), &st), 0) << "no key file within 120 s";

  io::FdSelectManager loop(true);
  auto turnUntil = [&](const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < limit) loop.runOnce(50);
    return done();
  };
  struct Case {
    const char* name;
    rfb::Version version;
    uint32_t secType, suite;
    plat::Point pointer;
  };
  const Case cases[] = {{"RA2r at 3.8", {3, 8}, 13, 0, {321, 123}},
                        {"RA4 at 5.0", {5, 0}, 0, rfb::cipherSuite::kRA4_128, {123, 321}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    svrtest::Viewer viewer(fd);
    if (c.secType) viewer.cb.secTypes = {c.secType};
    if (c.suite) viewer.cb.cipherSuites = {c.suite};
    viewer.start(c.version);
    ASSERT_TRUE(turnUntil([&] { return viewer.normal() || viewer.closed(); }))
        << "the viewer neither logged in nor closed";
    ASSERT_TRUE(viewer.normal()) << viewer.conn->closeReason().msg();
    ASSERT_EQ(viewer.conn->framebuffer(), rfb::Rect(0, 0, servetest::kWidth, servetest::kHeight));
    const rfb::Rect all(0, 0, servetest::kWidth, servetest::kHeight);
    viewer.picture = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(), all);
    viewer.handler->setPixelBuffer(viewer.picture.get());
    viewer.conn->setPixelFormat(rfb::PixelFormat::rgb888());
    viewer.conn->writer()->writeSetPixelFormat(rfb::PixelFormat::rgb888());
    viewer.conn->writer()->writeFramebufferUpdateRequest(all, false, false);
    size_t asked = 0;
    std::string report;
    EXPECT_TRUE(turnUntil([&] {
      size_t ends = 0;
      for (const std::string& e : viewer.cb.events) ends += e == "update end";
      for (; asked < ends; asked++)
        viewer.conn->writer()->writeFramebufferUpdateRequest(all, true, false);
      std::vector<uint32_t> shown;
      for (int y = 0; y < servetest::kHeight; y++)
        for (int x = 0; x < servetest::kWidth; x++)
          shown.push_back(viewer.picture->getPixel({x, y}) & 0xffffff);
      report = std::to_string(servetest::differing(
                   shown, screen.grab(0, 0, servetest::kWidth, servetest::kHeight), 0)) +
               " pixels differ";
      return report == "0 pixels differ";
    })) << report
        << " after 30 s";
    viewer.conn->writer()->pointerEvent(c.pointer, 0, false);
    EXPECT_TRUE(turnUntil([&] {
      Window root, child;
      int rx = 0, ry = 0, wx, wy;
      unsigned mask;
      XQueryPointer(screen.dpy(), screen.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
      return rx == c.pointer.x && ry == c.pointer.y;
    })) << "the viewer's pointer reached the display";
  }
  bool alice = false;
  for (const auto& r : records("serve"))
    alice = alice || (r.size() >= 5 && r[0] == "viewer" && r[2] == "outcome" && r[4] == "alice");
  EXPECT_TRUE(alice) << "outcome 2 for alice";

  kill(l.pid, SIGTERM);
  const Outcome o = finish(l);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(records("serve").back(), std::vector<std::string>{"end"});
}

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// "GetPublicKeyReply" for the key, in hex as the double records it.
std::string publicReply(const crypto::RsaPrivateKey& key) {
  rdr::MemOutStream out;
  key.writePublic(out, false);
  return hexOf(std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length())));
}

// A server that a user starts shows viewers a key of its own: neither the
// computer's (the server root runs) nor another user's, and a generation it
// asks for makes its own.
TEST_F(RootLauncher, EachUsersServerHasAKeyOfItsOwn) {
  PrivateRootFiles files(QTM_PAM_TEST_MODULE);
  if (!files.ok()) GTEST_SKIP() << "no mount namespace for root's private files";
  // The computer's key, and the one the test user's server made before.
  for (const auto& [uid, key] :
       {std::pair<uid_t, const crypto::RsaPrivateKey*>{0, &rfbsectest::serverKey()},
        {kUser, &rfbsectest::viewerKey()}}) {
    crypto::RsaPrivateKeyStoreFile store(files.keyFile(uid).c_str(), nullptr, false, true);
    store.storeKey(*key);
  }
  const std::string computers = slurp(files.keyFile());
  ASSERT_FALSE(computers.empty());
  // The second user's double records beside the first's.
  ASSERT_EQ(chmod((dir_ + "/qtmserver.record").c_str(), 0666), 0);
  script(
      "root.wait=none\n"
      "root.send.1=GetPublicKey\n"
      "root.send.2=GeneratePrivateKey\n");
  struct Case {
    const char* user;
    std::string publicKey;
    const char* generating;
  };
  const Case cases[] = {
      {"user", publicReply(rfbsectest::viewerKey()), "00"},
      // No key of its own yet: none to show, and asking makes one.
      {"other", "ffffffff", "01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    size_t before = 0;
    for (const auto& r : records("root")) before += r.size() == 3 && r[0] == "reply";
    const Outcome o = launch({"-root"}, c.user);
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> replies;
    for (const auto& r : records("root"))
      if (r.size() == 3 && r[0] == "reply") replies.push_back(r[1] + " " + r[2]);
    replies.erase(replies.begin(), replies.begin() + std::min(before, replies.size()));
    EXPECT_THAT(replies, ElementsAre("GetPublicKeyReply " + c.publicKey,
                                     std::string("GeneratePrivateKeyReply ") + c.generating));
  }
  EXPECT_EQ(slurp(files.keyFile()), computers) << "the computer's key is left as it was";
}

// The co-process's own settings file (here RsaPrivateKeyFile naming a key
// the test stored) counts only when nobody but root could have written it;
// otherwise the default key file (none yet) stays.
TEST_F(RootLauncher, TheCoprocessTakesSettingsOnlyFromFilesRootAloneCouldWrite) {
  PrivateRootFiles files(QTM_PAM_TEST_MODULE);
  if (!files.ok()) GTEST_SKIP() << "no mount namespace for root's private files";
  const std::string configured = "/run/qtmserver-auth/configured.privatekey";
  crypto::RsaPrivateKeyStoreFile store(configured.c_str(), nullptr, false, true);
  store.storeKey(rfbsectest::serverKey());
  const std::string folder = files.home() + "/.tolmar/config.d";
  ASSERT_EQ(run({"/bin/mkdir", "-p", folder}), 0);
  const std::string settings = folder + "/qtmserver-root-root";
  script(
      "root.wait=none\n"
      "root.send.1=GetPublicKey\n");
  struct Case {
    const char* what;
    mode_t fileMode;
    uid_t owner;
    std::string publicKey;
  };
  const Case cases[] = {
      {"root's, 0644", 0644, 0, publicReply(rfbsectest::serverKey())},
      {"group-writable", 0664, 0, "ffffffff"},
      {"the user's", 0644, kUser, "ffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(settings) << "RsaPrivateKeyFile=" << configured << "\n";
    ASSERT_EQ(chmod(settings.c_str(), c.fileMode), 0);
    ASSERT_EQ(chown(settings.c_str(), c.owner, 0), 0);
    size_t before = 0;
    for (const auto& r : records("root")) before += r.size() == 3 && r[0] == "reply";
    const Outcome o = launch({"-root"}, "user");
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> replies;
    for (const auto& r : records("root"))
      if (r.size() == 3 && r[0] == "reply") replies.push_back(r[1] + " " + r[2]);
    replies.erase(replies.begin(), replies.begin() + std::min(before, replies.size()));
    EXPECT_THAT(replies, ElementsAre("GetPublicKeyReply " + c.publicKey)) << o.err;
  }
}

long residentKiB(const std::string& pid) {
  return std::stol(statusLine(slurp("/proc/" + pid + "/status"), "VmRSS").substr(6));
}

// A user's server that opens viewers' phases without end: past the
// co-process's cap each is refused at once, with the refusal's text, its
// memory stays where the cap puts it, and it serves on.
TEST_F(RootLauncher, PhasesPastTheCapAreRefusedAndTheCoprocessStaysBounded) {
  PrivateRootFiles files(QTM_PAM_TEST_MODULE);
  if (!files.ok()) GTEST_SKIP() << "no mount namespace for root's private files";
  // The user's server has its key, as every real one has by then.
  crypto::RsaPrivateKeyStoreFile(files.keyFile(kUser).c_str(), nullptr, false, true)
      .storeKey(rfbsectest::viewerKey());
  const std::string refusal =
      hexOf(std::string("\x03\x46") +
            "Too many connections are being authenticated at once; try again later." + "\x0a" +
            "ConnFailed" + "\x03");
  struct Run {
    long residentKiB = -1;
    size_t refused = 0, other = 0;
  };
  auto openPhases = [&](long count) {
    script("root.relay.secTypes=13\nroot.open=" + std::to_string(count) + "\n");
    const size_t before = records("root").size();
    Launch l = start(launcher(), {"-root"}, "user", {});
    Run run;
    // Tens of thousands of records: the file's text is searched, not split.
    const std::string done = "root\topened\t" + std::to_string(count) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (slurp(dir_ + "/qtmserver.record").find(done) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      usleep(100000);
    if (slurp(dir_ + "/qtmserver.record").find(done) == std::string::npos) {
      ADD_FAILURE() << "waited 120 s for the double's " << count << " phases";
    } else {
      const auto all = records("root");
      std::string child;
      for (size_t i = before; i < all.size(); i++) {
        const auto& r = all[i];
        if (r.size() == 2 && r[0] == "child") child = r[1];
        if (r.size() != 3 || r[0] != "reply" || r[1].rfind("open", 0) != 0) continue;
        if (r[2] == refusal)
          run.refused++;
        else if (r[2] != "01")
          run.other++;
      }
      run.residentKiB = residentKiB(child);
    }
    const Outcome o = finish(l);
    EXPECT_EQ(o.status, 0) << o.err;
    return run;
  };
  const Run atCap = openPhases(64);
  EXPECT_EQ(atCap.refused, 0u) << "64 are open at once";
  constexpr long kPast = 20000;
  const Run past = openPhases(64 + kPast);
  EXPECT_EQ(past.refused, size_t(kPast));
  EXPECT_EQ(past.other, 0u) << "every answer is a refusal's";
  EXPECT_LT(past.residentKiB - atCap.residentKiB, 64 * 1024)
      << "from " << atCap.residentKiB << " KiB at the cap to " << past.residentKiB << " KiB";
}

// "UpcPam" (accountCheck set) or "UacPam" as the double's script sends it.
std::string pamRequest(const char* name, const std::string& user, const char* password,
                       const std::string& appName, int accountCheck = 1) {
  rdr::MemOutStream out;
  out.writeString8(user.c_str());
  plat::writeObfPasswd(out, password);
  out.writeString8("en");
  out.writeString8(appName.c_str());
  if (accountCheck >= 0) out.writeU8(uint8_t(accountCheck));
  return std::string(name) + "\t" +
         hexOf(std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length())));
}

// "ItcPamBegin" and "ItcPamContinue" as the double's script sends them.
std::string itcBegin(const char* user, const char* appName, int accountCheck) {
  rdr::MemOutStream out;
  out.writeString(user);
  out.writeString8("en");
  out.writeString8(appName);
  out.writeU8(uint8_t(accountCheck));
  return std::string(intText::kItcPamBegin) + "\t" +
         hexOf(std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length())));
}

std::string itcContinue(int32_t id,
                        const std::vector<std::pair<const char*, const char*>>& answers) {
  qvexpr::VariableMap map;
  for (const auto& [element, text] : answers)
    map[plat::String(element)].reset(new qvexpr::ExpressionStr(plat::String(text)));
  rdr::MemOutStream out;
  out.writeS32(id);
  qvexpr::writeVariables(map, out);
  return std::string(intText::kItcPamContinue) + "\t" +
         hexOf(std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length())));
}

// An ItcPam reply read back: "<result>" and the user, the form's elements
// (id, hidden or shown, label) with the text, or the error's message.
std::string itcReply(const std::string& name, const std::string& bytes) {
  rdr::MemInStream in(bytes.data(), int(bytes.size()));
  const intText::ItcReply r = intText::readItcReply(in, name == intText::kItcPamBeginResult);
  std::string out = name + " " + std::to_string(r.result);
  if (r.result == intText::kItcAuthenticated) out += " " + r.user;
  if (r.result <= intText::kItcConnClose) out += " " + r.errorText;
  for (const intText::UiElementPtr& e : r.prompt.form) {
    out += std::string(" ") + e->id();
    if (e->kind() == intText::kEdit) {
      const auto& edit = static_cast<const intText::UiEdit&>(*e);
      out += std::string(edit.echo() ? " shown " : " hidden ") + edit.label();
    }
  }
  if (r.result >= 0) out += " | " + r.prompt.text;
  return out;
}

// A reply read back: "0 <user>", "1", or "<code> <message>" for errors.
std::string pamReply(const std::string& name, const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  if (name.rfind("ItcPam", 0) == 0) return itcReply(name, bytes);
  rdr::MemInStream in(bytes.data(), int(bytes.size()));
  const int code = in.readU8();
  std::string out = name + " " + std::to_string(code);
  if (code == 0) out += " " + std::string(in.readString(1024).c_str());
  if (code >= 2) out += " " + std::string(in.readString(1024).c_str());
  if (code >= 3) out += " " + std::string(in.readString8().c_str());
  if (code == 3) out += " " + std::to_string(in.readU32());
  return out;
}

// The server's PAM checks over "root", from the double's "-root" role, served
// by the installed launcher's co-process through the installed qtmpamhelper,
// with real PAM over the scripted module in the private /etc/pam.d.
class RootLauncherPam : public RootLauncher {
 protected:
  void SetUp() override {
    RootLauncher::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    files_ = std::make_unique<PrivateRootFiles>(QTM_PAM_TEST_MODULE);
    if (!files_->ok()) GTEST_SKIP() << "no mount namespace for root's private files";
    // A service that lets root in without a password, as su's does.
    std::ofstream("/etc/pam.d/rootok") << "auth sufficient pam_rootok.so\n"
                                          "account sufficient pam_permit.so\n";
  }
  void TearDown() override {
    files_.reset();
    RootLauncher::TearDown();
  }
  std::string blocklist() const { return "/run/qtmserver-auth"; }

  // One server run sending the requests; the replies it read, in order.
  std::vector<std::string> ask(const std::vector<std::string>& requests) {
    std::string lines = "root.wait=none\n";
    for (size_t i = 0; i < requests.size(); i++)
      lines += "root.send." + std::to_string(i + 1) + "=" + requests[i] + "\n";
    script(lines);
    const size_t before = replies().size();
    // A helper process per request: a busy machine takes its time.
    Launch l = start(launcher(), {"-root"}, "user", {});
    const Outcome o = finish(l, 240);
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> all = replies();
    return std::vector<std::string>(all.begin() + std::min(before, all.size()), all.end());
  }
  std::vector<std::string> replies() const {
    std::vector<std::string> out;
    for (const auto& r : records("root"))
      if (r.size() == 3 && r[0] == "reply") out.push_back(pamReply(r[1], r[2]));
    return out;
  }

  std::unique_ptr<PrivateRootFiles> files_;
};

TEST_F(RootLauncherPam, TheServersPasswordAndAccountChecksFollowTheCoprocessesOwnRules) {
  const std::vector<std::string> got = ask({
      pamRequest("UpcPam", "alice", "secret", "qtmserver"),
      pamRequest("UpcPam", "renamed", "secret", "qtmserver"),
      pamRequest("UpcPam", "alice", "wrong", "qtmserver"),
      pamRequest("UpcPam", "nobodyhere", "secret", "qtmserver"),
      pamRequest("UpcPam", "infoonly", "x", "qtmserver"),
      pamRequest("UpcPam", "twoprompts", "secret", "qtmserver"),
      pamRequest("UpcPam", "errmsg", "secret", "qtmserver"),
      pamRequest("UpcPam", "newtok", "secret", "qtmserver"),
      // The request's own service and flag are not the co-process's: a
      // service that lets root in, and no account rules.
      pamRequest("UpcPam", "alice", "wrong", "rootok", 0),
      pamRequest("UpcPam", "expired", "secret", "rootok", 0),
      pamRequest("UacPam", "alice", "", "rootok", -1),
      pamRequest("UacPam", "expired", "", "rootok", -1),
  });
  EXPECT_THAT(got, ElementsAreArray<std::string>(
                       {"UpcPamResult 0 alice", "UpcPamResult 0 alice", "UpcPamResult 1",
                        "UpcPamResult 1", "UpcPamResult 0 infoonly",
                        "UpcPamResult 4 PAM failed due to too many requests for data; "
                        "please reconfigure PAM to only request a single password, or use "
                        "the 'interactive' authentication mechanism. ",
                        // A plain error carries no type name.
                        "UpcPamResult 4 PAM error during conversation: disk full; try "
                        "later ",
                        "UpcPamResult 3 Password must be changed AuthDenied 13", "UpcPamResult 1",
                        "UpcPamResult 3 Account expired AuthDenied 13", "UacPamResult 0 alice",
                        "UacPamResult 3 Account expired AuthDenied 13"}));
}

// An interactive login over "root": the co-process's own service ("qtmtest")
// asks its two questions one form at a time; answers that fit no form, or
// come for a session that waits for none, are refused for that session
// alone, and the next login goes on.
TEST_F(RootLauncherPam, TheServersInteractiveLoginAnswersTwoQuestionsAndRefusesMisfits) {
  const std::vector<std::string> got = ask({
      itcBegin("twoprompts", "rootok", 0),
      itcContinue(0, {{"msg0", "123"}}),
      itcContinue(0, {{"msg0", "secret"}}),
      itcContinue(0, {{"msg0", "again"}}),
      itcBegin("alice", "qtmserver", 1),
      itcContinue(1, {{"msg9", "secret"}}),
      itcContinue(1, {{"msg0", "secret"}}),
  });
  EXPECT_THAT(got, ElementsAreArray<std::string>({
                       "ItcPamBeginResult 0 msg0 shown Token: | msg0",
                       "ItcPamContinueResult 0 msg0 hidden Password: | msg0",
                       "ItcPamContinueResult -1 twoprompts",
                       "ItcPamContinueResult -4 Interactive session 0 is not waiting for a "
                       "response",
                       "ItcPamBeginResult 1 msg0 hidden Password: | msg0",
                       "ItcPamContinueResult -4 Protocol error: missing response for 'msg0'",
                       "ItcPamContinueResult -1 alice",
                   }));
}

// Requests the user's server cuts short or fills with nonsense are answered
// with an error under their reply names, and the same co-process serves the
// next ones.
TEST_F(RootLauncherPam, AMalformedRequestIsAnsweredAndTheNextOneServed) {
  const std::string upc = pamRequest("UpcPam", "alice", "secret", "qtmserver");
  const std::string uac = pamRequest("UacPam", "alice", "", "qtmserver", -1);
  const std::vector<std::string> got = ask({
      // Cut inside the password.
      upc.substr(0, upc.find('\t') + 1 + 2 * 8),
      // A password's length past its limit.
      "UpcPam\t05616c696365ffff",
      // Without its service.
      uac.substr(0, uac.size() - 2 * 10),
      upc,
      uac,
  });
  EXPECT_THAT(got,
              ElementsAreArray<std::string>({"UpcPamResult 4 End of message EndOfMsg",
                                             "UpcPamResult 4 readObfPasswd: password too long ",
                                             "UacPamResult 4 End of message EndOfMsg",
                                             "UpcPamResult 0 alice", "UacPamResult 0 alice"}));
}

TEST_F(RootLauncherPam, TenFailuresBlockTheServersUserAcrossCoprocessRestarts) {
  std::vector<std::string> failures(10, pamRequest("UpcPam", "alice", "wrong", "qtmserver"));
  std::vector<std::string> requests = failures;
  requests.push_back(pamRequest("UpcPam", "alice", "secret", "qtmserver"));
  const std::vector<std::string> got = ask(requests);
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got[9], "UpcPamResult 1");
  EXPECT_EQ(got[10], "UpcPamResult 3 Too many security failures TooManySecFail 13");
  const std::string count = blocklist() + "/65534";
  struct stat st {};
  ASSERT_EQ(stat(count.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10) << "a refused attempt is not counted";
  EXPECT_EQ(st.st_uid, 0u);

  // A new server, a new co-process: the count is still there.
  EXPECT_THAT(ask({pamRequest("UpcPam", "alice", "secret", "qtmserver")}),
              ElementsAre("UpcPamResult 3 Too many security failures TooManySecFail 13"));
  // A minute after the last failure the next attempt is tried again.
  ASSERT_EQ(run({"/usr/bin/touch", "-d", "61 seconds ago", count}), 0);
  EXPECT_THAT(ask({pamRequest("UpcPam", "alice", "secret", "qtmserver")}),
              ElementsAre("UpcPamResult 0 alice"));
  ASSERT_EQ(stat(count.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the success took its own count back";
}

}  // namespace
