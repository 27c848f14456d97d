// qtmconnect's printer through the server program's stand-in as a person
// starts it: the installed qtmserver-root as the test user, whose root
// co-process adds the session's queue on a private cupsd that the
// computer's CUPS client configuration names (in the test's own mount
// namespace). The session logs in as alice over TCP and offers its default
// printer, a file queue of the same cupsd; a PDF the desktop's user prints
// on the session's queue goes through the built back end qtm, the stand-in
// and the session, and arrives byte for byte at the session's printer,
// where qpdf checks it. The job's files go once it is done, and the queue
// goes with the session.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LaunchedServe.h"
#include "MainWindowSteps.h"
#include "PrivateCups.h"
#include "UiSession.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One page with a line of text, written out by qpdf with a proper table.
std::string makePdf(const std::string& dir) {
  const std::string stream = "BT /F1 24 Tf 72 720 Td (Printed through the stand-in) Tj ET";
  const std::string raw =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
      "4 0 obj << /Length " +
      std::to_string(stream.size()) + " >> stream\n" + stream +
      "\nendstream endobj\n"
      "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
      "trailer << /Size 6 /Root 1 0 R >>\n%%EOF\n";
  std::ofstream(dir + "/raw.pdf") << raw;
  const std::string pdf = dir + "/document.pdf";
  // qpdf mends the missing cross-reference table (exit 3: warnings), and
  // the result must pass its check.
  const int status =
      std::system(("qpdf '" + dir + "/raw.pdf' '" + pdf + "' >/dev/null 2>&1").c_str());
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return "";
  return std::system(("qpdf --check '" + pdf + "' >/dev/null 2>&1").c_str()) == 0 ? pdf : "";
}

TEST(ServedPrinting, APdfPrintedAtTheServedComputerArrivesAtTheSessionsPrinter) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to install a set-user-ID program";
  uitesthelp::LaunchedServe serve;
  ASSERT_EQ(serve.error(), "");
  uitest::TempDir spool;
  ASSERT_EQ(::chmod(spool.path().c_str(), 0711), 0);
  char backend[PATH_MAX];
  ASSERT_NE(::realpath(QTM_BACKEND, backend), nullptr) << QTM_BACKEND;
  printtest::PrivateCups::Options options;
  options.backend = backend;
  options.env = {{"QTM_SPOOL_DIR", spool.path()}};
  printtest::PrivateCups cups(options);
  ASSERT_TRUE(cups.ready()) << "the private cupsd did not start:\n" << cups.logTail();
  // The co-process keeps nothing of its caller's environment: the
  // computer's client configuration names the print server.
  ASSERT_EQ(::mount("tmpfs", "/etc/cups", "tmpfs", MS_NODEV | MS_NOSUID, "mode=0755"), 0);
  struct Unmount {
    ~Unmount() { ::umount2("/etc/cups", MNT_DETACH); }
  } unmount;
  std::ofstream("/etc/cups/client.conf") << "ServerName " << cups.socketPath() << "\n";
  ASSERT_TRUE(cups.addFileQueue("ViewerDesk", cups.a4Ppd(), "Viewer's desk") &&
              cups.run({"lpadmin", "-d", "ViewerDesk"}) == 0)
      << cups.logTail();
  const std::string pdf = makePdf(serve.scratch());
  ASSERT_FALSE(pdf.empty()) << "qpdf could not write the test document";
  ASSERT_EQ(::chmod(pdf.c_str(), 0644), 0);
  const std::string socketDir = "/tmp/.tolmar-" + std::to_string(launchertest::kUser);
  const bool hadSocketDir = ::access(socketDir.c_str(), F_OK) == 0;

  serve.start({"-printing"}, {});
  const int port = serve.port();
  ASSERT_GT(port, 0) << "the stand-in never listened\n" << serve.recordText();
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  auto app = std::make_unique<uitest::AppRun>(
      x, uitest::AppOptions{true, {"127.0.0.1::" + std::to_string(port), "RsaModulusBits=1024"}});
  uitesthelp::logInAsAlice(*app);
  if (HasFatalFailure()) return;
  const auto printer = [&](const std::string& what) {
    for (const auto& r : serve.records())
      if (r.size() >= 5 && r[0] == "viewer" && r[2] == "printer" && r[3] == what) return r[4];
    return std::string();
  };
  ASSERT_TRUE(uitest::waitUntil([&] { return !printer("added").empty(); }, 60000))
      << "waited for the session's queue through the co-process\n"
      << serve.recordText() << cups.logTail();
  // The co-process names the queue as the launching user's.
  const std::string queue = "remote-nobody-" + printer("added");
  EXPECT_NE(uitesthelp::commandOutput("lpstat -v " + queue + " 2>&1").find("qtm:/PDF/65534@"),
            std::string::npos);

  // The desktop's user prints; nobody else may.
  ASSERT_EQ(std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups lp -d " + queue +
                         " -t 'Through the stand-in' '" + pdf + "' >/dev/null 2>&1")
                            .c_str()),
            0)
      << cups.logTail();
  const std::string arrived = cups.deviceFile("ViewerDesk");
  const std::string sent = fileText(pdf);
  EXPECT_TRUE(printtest::waitForSize(arrived, sent.size()))
      << "waited for the document at the session's printer\n"
      << serve.recordText() << app->log() << cups.logTail();
  EXPECT_EQ(fileText(arrived), sent) << "the document arrived changed";
  const std::string check = uitesthelp::commandOutput("qpdf --check '" + arrived + "' 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  EXPECT_NE(fileText(cups.jobRecord("ViewerDesk")).find("Through the stand-in"), std::string::npos)
      << "the job's title at the session's printer: " << fileText(cups.jobRecord("ViewerDesk"));
  EXPECT_TRUE(uitest::waitUntil([&] { return !printer("released").empty(); }))
      << "waited for the session to release the job\n"
      << serve.recordText();
  // The job's files went with it (its folder is root's to remove later).
  std::string left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(spool.path()))
    if (e.is_regular_file()) left += e.path().string() + " ";
  EXPECT_EQ(left, "") << "job files left in the spool folder";

  app->stop();
  EXPECT_TRUE(uitest::waitUntil([&] { return !printer("removed").empty(); }))
      << "waited for the queue to go with the session\n"
      << serve.recordText();
  EXPECT_EQ(uitesthelp::commandOutput("lpstat -v " + queue + " 2>&1").find("qtm:/"),
            std::string::npos);
  if (!hadSocketDir) std::filesystem::remove_all(socketDir);
}

}  // namespace
