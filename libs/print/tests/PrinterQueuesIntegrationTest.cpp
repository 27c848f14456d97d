// The per-connection printer queues through the root co-process's service,
// on a print system of the test's own (PrivateCups): the server's side
// (AddRemPrinterIpc) and the co-process's (RootCoprocessPrinting) on the
// two ends of a socket pair, the co-process's end on a thread of its own.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "CoprocessPair.h"
#include "PrintRecorders.h"
#include "PrivateCups.h"
#include "ScratchDir.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "os/AppInfo.h"
#include "os/SocketUtil.h"
#include "print/AddRemPrinter.h"
#include "print/Cups.h"

namespace {

constexpr uid_t kUser = 65534;  // the user whose server asks

using Coprocess = printtest::CoprocessPair;

std::string user(const char* name) { return std::to_string(kUser) + "@" + name; }

// The queue the co-process makes of a name the server asked for.
std::string queue(const std::string& asked) { return "remote-nobody-" + asked; }

class PrinterQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the co-process runs as root";
    // The sockets' folder is named after the program, as in the server's.
    if (!*os::getAppPathComp(true))
      os::setAppInfo("qtmserver", "Tessaly", "tolmar", nullptr, nullptr);
    ASSERT_TRUE(cups.ready()) << cups.logTail();
    // A printer description the asking user may read.
    ASSERT_EQ(chmod(shared.path().c_str(), 0755), 0);
    std::ifstream in(cups.a4Ppd(), std::ios::binary);
    std::ofstream(ppd, std::ios::binary) << in.rdbuf();
    ASSERT_EQ(chmod(ppd.c_str(), 0644), 0);
  }
  printtest::PrivateCups cups;
  plattest::ScratchDir shared;
  std::string ppd = shared / "viewer.ppd";
};

TEST_F(PrinterQueues, AddedRemovedAndRestrictedForTheAskingUserOnly) {
  Coprocess co(kUser);
  print::AddRemPrinter& q = *co.queues;
  ASSERT_TRUE(
      q.addPrinter("qtmview1", "Viewer printer", ppd.c_str(), user("sock1").c_str(), "all", "ZRLE"))
      << std::hex << q.status() << cups.logTail();
  EXPECT_EQ(print::getPrinterDeviceUri(queue("qtmview1").c_str()).value_or(""),
            "qtm:/ZRLE/65534@sock1");
  EXPECT_TRUE(co.service->direct().added().count(queue("qtmview1")));
  // The same name again.
  EXPECT_FALSE(q.addPrinter("qtmview1", "again", ppd.c_str(), user("sock1").c_str(), "all", "PS"));
  EXPECT_EQ(q.status(), print::kStatusBusy);

  // Devices that would not be the asking user's, or not a queue of ours.
  struct Bad {
    const char* queue;
    std::string target;
    const char* format;
  } bad[] = {
      {"qtmbad1", "0@sock", "ZRLE"},      {"qtmbad2", "65534sock", "ZRLE"},
      {"qtmbad3", user("s"), "PDF/0@x"},  {"qtmbad4", user("s"), "ZRLE/../x"},
      {"qtmbad5", user("s/x"), "PDF"},    {"qtmbad6", "65534@a@b", "PDF"},
      {"qtmbad7", "4294967295@s", "PDF"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.queue);
    EXPECT_FALSE(q.addPrinter(b.queue, "bad", ppd.c_str(), b.target.c_str(), "all", b.format));
    EXPECT_EQ(q.status(), print::kStatusNotAuthorized);
    EXPECT_FALSE(print::getPrinterDeviceUri(queue(b.queue).c_str())) << "no queue made";
  }

  // Another printer of the computer is not the user's to change, even one
  // whose name has the form of the user's queues.
  for (const char* other : {"OfficeLaser", "remote-nobody-Desk"}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(cups.addFileQueue(other, cups.a4Ppd(), "Office"));
    EXPECT_FALSE(q.removePrinter(other));
    EXPECT_EQ(q.status(), print::kStatusNotAuthorized);
    EXPECT_FALSE(q.setAllowedUsers(other, "nobody"));
    EXPECT_EQ(q.status(), print::kStatusNotAuthorized);
    EXPECT_TRUE(print::getPrinterDeviceUri(other));
  }

  EXPECT_TRUE(q.setAllowedUsers("qtmview1", "nobody"));
  // The name the co-process gave means the same queue.
  EXPECT_TRUE(q.removePrinter(queue("qtmview1").c_str()));
  EXPECT_FALSE(print::getPrinterDeviceUri(queue("qtmview1").c_str()));
}

// A queue a user's server adds cannot take other users' documents, nor pass
// for a printer of the computer that they would choose: whatever the server
// asks, the queue takes jobs of that user alone, and its name and
// description say whose it is. A second user (daemon) prints to it with lp
// as that user would; the owner (nobody) prints the same document.
TEST_F(PrinterQueues, TakesJobsOfTheAskingUserAloneAndSaysWhoseItIs) {
  const std::string ppdPdf = shared / "pdf.ppd";
  std::ifstream in(cups.formatPpd("PDF"), std::ios::binary);
  std::ofstream(ppdPdf, std::ios::binary) << in.rdbuf();
  ASSERT_EQ(chmod(ppdPdf.c_str(), 0644), 0);
  const std::string doc = shared / "salary-review.pdf";
  std::ofstream(doc) << printtest::pdfDoc("Salary review");
  ASSERT_EQ(chmod(doc.c_str(), 0644), 0);
  const passwd* other = getpwnam("daemon");
  ASSERT_NE(other, nullptr) << "the second user, daemon";

  Coprocess co(kUser);
  print::AddRemPrinter& q = *co.queues;
  ASSERT_TRUE(q.addPrinter("Office-Laser", "Office Laser", ppdPdf.c_str(), user("sock").c_str(),
                           "all", "PDF"))
      << std::hex << q.status() << cups.logTail();
  EXPECT_FALSE(print::getPrinterDeviceUri("Office-Laser")) << "a name of the computer's printers";
  const std::string made = queue("Office-Laser");
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, made.c_str(), nullptr);
  ASSERT_NE(dest, nullptr) << made << cups.logTail();
  EXPECT_STREQ(cupsGetOption("printer-info", dest->num_options, dest->options),
               "Remote printer of nobody: Office Laser");
  cupsFreeDests(1, dest);

  const auto print = [&](uid_t uid, gid_t gid) {
    return cups.runAs(uid, gid, {"lp", "-d", made, "-t", "Salary review", doc});
  };
  // As the server asked it, then after it asked again for everyone.
  for (const char* step : {"added", "allowed again"}) {
    SCOPED_TRACE(step);
    EXPECT_NE(print(other->pw_uid, other->pw_gid), 0) << "the second user's job was taken\n"
                                                      << cups.logTail();
    EXPECT_EQ(print(kUser, kUser), 0) << "the owner's job was refused\n" << cups.logTail();
    ASSERT_TRUE(q.setAllowedUsers("Office-Laser", "all"));
  }
}

TEST_F(PrinterQueues, ThePpdIsReadWithTheAskingUsersRights) {
  Coprocess co(kUser);
  print::AddRemPrinter& q = *co.queues;
  // Root's own file, which the asking user may not read.
  std::string secret = shared / "root-only.ppd";
  std::ifstream in(cups.a4Ppd(), std::ios::binary);
  std::ofstream(secret, std::ios::binary) << in.rdbuf();
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  // A FIFO would hold a reader until a writer comes.
  std::string fifo = shared / "fifo.ppd";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  for (const std::string& path : {secret, fifo, shared / "missing.ppd", shared.path()}) {
    SCOPED_TRACE(path);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.addPrinter("qtmppd", "x", path.c_str(), user("s").c_str(), "all", "PDF"));
    EXPECT_EQ(q.status(), print::kStatusInternalError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(print::getPrinterDeviceUri(queue("qtmppd").c_str()));
  }
  EXPECT_TRUE(q.addPrinter("qtmppd", "x", ppd.c_str(), user("s").c_str(), "all", "PDF"));
}

TEST_F(PrinterQueues, TidyRemovesQueuesWhoseServerIsGone) {
  Coprocess co(kUser);
  print::AddRemPrinter& q = *co.queues;
  ASSERT_TRUE(q.addPrinter("qtmgone", "x", ppd.c_str(), user("deadsock").c_str(), "all", "PS"));
  // A server that listens keeps its queue.
  std::string path = os::tmpPipePath("livesock", std::to_string(kUser).c_str(), "print", 0).c_str();
  std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_EQ(system(("mkdir -p '" + dir + "' && chmod 700 '" + dir + "'").c_str()), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof sa.sun_path);
  std::copy(path.begin(), path.end(), sa.sun_path);
  unlink(path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_TRUE(q.addPrinter("qtmlive", "x", ppd.c_str(), user("livesock").c_str(), "all", "PS"));
  q.tidy();
  EXPECT_FALSE(print::getPrinterDeviceUri(queue("qtmgone").c_str()));
  EXPECT_TRUE(print::getPrinterDeviceUri(queue("qtmlive").c_str()));
  close(listener);
  unlink(path.c_str());
}

// Any user's server may ask for the tidy, which runs as root over every
// user's queues: another user's socket folder is neither made (root's
// folder at that name would shut its user out of it) nor anything in it
// removed, even when the folder is a link.
TEST_F(PrinterQueues, TidyMakesAndRemovesNothingInAnotherUsersSocketFolder) {
  constexpr uid_t kOther = 1;  // daemon, with no socket folder of its own yet
  const std::string folder = os::tmpSocketDirPath(std::to_string(kOther).c_str()).c_str();
  struct stat st {};
  if (lstat(folder.c_str(), &st) == 0) GTEST_SKIP() << folder << " is there already";
  const std::string target = std::to_string(kOther) + "@";
  // The other user's queues, whose server is gone (they go with `other`).
  Coprocess other(kOther);
  ASSERT_TRUE(
      other.queues->addPrinter("qtmnofolder", "x", "", (target + "nofolder").c_str(), "all", "PS"))
      << std::hex << other.queues->status() << cups.logTail();
  ASSERT_TRUE(
      other.queues->addPrinter("qtmlinked", "x", "", (target + "linked").c_str(), "all", "PS"));
  Coprocess co(kUser);
  co.queues->tidy();
  if (lstat(folder.c_str(), &st) == 0) {
    ADD_FAILURE() << "made " << folder;
    rmdir(folder.c_str());
  }
  EXPECT_FALSE(print::getPrinterDeviceUri("remote-daemon-qtmnofolder"));
  // The folder is a link to where a file has the socket's name.
  const std::string elsewhere = shared / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
  const std::string planted = elsewhere + "/print.linked";
  std::ofstream(planted) << "keep";
  ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
  co.queues->tidy();
  EXPECT_EQ(lstat(planted.c_str(), &st), 0) << "removed through the link";
  unlink(folder.c_str());
}

}  // namespace
