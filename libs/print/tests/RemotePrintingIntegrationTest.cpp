// The back end qtm run as CUPS runs it (root, the job's arguments,
// DEVICE_URI and PRINTER), for a queue of the unprivileged user 65534 whose
// server listens on its socket: the job files it hands over, their owner and
// mode, and what is left after failures.
#include <cups/raster.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CoprocessPair.h"
#include "PageFiles.h"
#include "PrivateCups.h"
#include "ScratchDir.h"
#include "os/AppInfo.h"
#include "print/PageImagePdf.h"
#include "print/PrintIniFile.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using Lines = std::vector<std::string>;

// The lp test prints to a queue called remote-nobody-..., so the account with this id has to be
// named nobody on the machine.
constexpr uid_t kUser = 65534;

// Mode 0644 on the copy lets the unprivileged user read it whatever the mode of the source.
void fs_copy(const std::string& from, const std::string& to) {
  plattest::writeFile(to, plattest::readFile(from), 0644);
}

// realpath makes the path absolute, so it holds whatever folder the program is started from; if it
// fails, the configured path is used as it stands.
std::string qtmProgram() {
  char full[PATH_MAX];
  return realpath(QTM_BACKEND, full) ? full : QTM_BACKEND;
}

// The user's server: a socket at the path qtm hands jobs to, taking one
// description path.
struct Server {
  std::string name;
  std::string dir = "/tmp/.tolmar-" + std::to_string(kUser);
  std::string path;
  int fd = -1;
  bool madeDir = false;
  // Prepares the folder but not the socket, so a test can have a user without a listening server
  // by leaving out listen(). The chown needs root.
  explicit Server(const std::string& n) : name(n) {
    // True only when this mkdir made the folder: one that was there before gets the same owner and
    // mode but is not removed by the destructor.
    madeDir = mkdir(dir.c_str(), 0700) == 0;
    EXPECT_EQ(chown(dir.c_str(), kUser, kUser), 0);
    chmod(dir.c_str(), 0700);
    path = dir + "/print." + name;
    // A socket file left by an interrupted run would make bind() fail with EADDRINUSE.
    unlink(path.c_str());
  }
  // Has to come before the back end runs. A failed ASSERT in here ends this function, not the test
  // that called it.
  void listen() {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing supplies the terminator that the copy leaves out. The path must fit sun_path, 108
    // bytes on Linux: /tmp/.tolmar-65534/print.zrlesock takes 33.
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), sa.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // Connecting needs write permission on the socket file, which root made, while the back end
    // connects as kUser.
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    // The backlog lets a connection complete before take() is called. The lp test relies on this,
    // as it calls take() after lp has returned.
    ASSERT_EQ(::listen(fd, 2), 0);
  }
  // The path handed over, or empty after 30 s.
  std::string take() {
    // The wait is bounded so that a back end that never connects fails the test instead of hanging
    // it. The limit covers the connection; the reads below end when the peer closes.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return "";
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(c, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(c);
    if (got.size() < 4) return "";
    // The message is a four-byte big-endian length and then the path: 00 00 00 2A announces 42
    // bytes, so 46 must have arrived. The uint8_t casts keep bytes of 0x80 and above from being
    // sign-extended.
    uint32_t len = uint32_t(uint8_t(got[0])) << 24 | uint32_t(uint8_t(got[1])) << 16 |
                   uint32_t(uint8_t(got[2])) << 8 | uint8_t(got[3]);
    // Short and overlong messages both come back as empty, so a wrong length shows up in the tests
    // as nothing handed over.
    return got.size() == 4 + len ? got.substr(4) : "";
  }
  ~Server() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    if (madeDir) rmdir(dir.c_str());
  }
};

struct Outcome {
  int status = -1;
  std::string err, out;
};

class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "CUPS runs the back end as root";
    // Search permission alone lets kUser reach the spool below once the back end has dropped root.
    ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
  }
  // Runs qtm with the arguments, the environment, and `input` on its
  // standard input.
  Outcome run(const Lines& args, const std::string& uri, const std::string& input = "") {
    // The standard streams go through files beside the spool, so no pipe has to be drained while
    // the program runs.
    std::string in = top / "stdin", out = top / "stdout", err = top / "stderr";
    plattest::writeFile(in, input);
    // env -i leaves the program no other variables. DEVICE_URI is omitted, not set empty, when uri
    // is empty. Values and arguments sit in single quotes, so line breaks reach qtm unchanged, and
    // none may contain a single quote.
    std::string command = "env -i PATH=/usr/bin:/bin PRINTER=viewer-queue QTM_SPOOL_DIR='" + spool +
                          "'" + (uri.empty() ? "" : " DEVICE_URI='" + uri + "'") + " '" +
                          qtmProgram() + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " <'" + in + "' >'" + out + "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = plattest::readFile(err);
    r.out = plattest::readFile(out);
    return r;
  }
  // Every file below the spool folder, relative to it.
  Lines spoolFiles() {
    Lines files;
    DIR* d = opendir(spool.c_str());
    // A spool that was never created counts as having no files, so tests can expect emptiness
    // whether or not qtm got as far as making it.
    if (!d) return files;
    while (dirent* e = readdir(d)) {
      std::string job = e->d_name;
      if (job == "." || job == "..") continue;
      DIR* j = opendir((spool + "/" + job).c_str());
      // Entries that are not folders are passed over: a file lying directly in the spool is not
      // reported.
      if (!j) continue;
      while (dirent* f = readdir(j))
        if (f->d_name[0] != '.') files.push_back(job + "/" + f->d_name);
      closedir(j);
    }
    closedir(d);
    // readdir promises no order, and tests index the result.
    std::sort(files.begin(), files.end());
    return files;
  }
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
  static std::string base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  plattest::ScratchDir top;
  // Declared after top because its initialiser uses it. The fixture does not create the folder;
  // that is left to qtm, or to the test that wants an unsuitable one.
  std::string spool = top / "spool";
};

std::string raster(const std::string& path, int pages) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  for (int n = 0; n < pages; n++) {
    cups_page_header2_t h{};
    // Three pages come out 40, 41 and 42 wide, which lets a test check that the page files keep
    // their order.
    h.cupsWidth = 40 + n;
    h.cupsHeight = 30;
    h.HWResolution[0] = h.HWResolution[1] = 100;
    // A4 in points, which the raster test expects back as size code 9.
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    // Three bytes a pixel without padding: 120 for the first page. The lines written below have
    // this same length.
    h.cupsBytesPerLine = h.cupsWidth * 3;
    cupsRasterWriteHeader2(r, &h);
    std::string line(h.cupsBytesPerLine, static_cast<char>(0x40 + n));
    for (unsigned y = 0; y < h.cupsHeight; y++)
      cupsRasterWritePixels(r, reinterpret_cast<unsigned char*>(line.data()),
                            static_cast<unsigned>(line.size()));
  }
  cupsRasterClose(r);
  // cupsRasterClose leaves the descriptor open, so it is closed here.
  close(fd);
  return path;
}

// The argument count picks the outcome: none lists the device, four is a usage error, and five
// pass that check and fail on the absent URI.
TEST_F(Backend, DiscoveryAndUsage) {
  Outcome discovery = run({}, "");
  EXPECT_EQ(discovery.status, 0);
  EXPECT_EQ(discovery.out,
            "direct qtm:/ \"Tessaly Rezuroz Printer\" \"Tessaly Rezuroz Remote Printer\"\n");
  Outcome usage = run({"1", "u", "t", "1"}, "");
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.err, "Usage: qtm job user title num-copies options [filename]\n");
  Outcome noUri = run({"1", "u", "t", "1", ""}, "", "%PDF-1.4");
  EXPECT_EQ(noUri.status, 1);
  EXPECT_EQ(noUri.err, "qtm: invalid device-uri ''\n");
  EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(Backend, PdfFromStandardInputIsHandedToTheUsersServer) {
  Server server("pdfsock");
  server.listen();
  std::string handed;
  // run() blocks until qtm exits, so a second thread plays the server. It writes handed, which may
  // be read only after join().
  std::thread t([&] { handed = server.take(); });
  Outcome r = run({"42", "someone", "Quarterly report", "1", ""},
                  "qtm:/PDF/" + std::to_string(kUser) + "@pdfsock", "%PDF-1.4 the document");
  t.join();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("qtm: backend dropped privs to uid=65534, euid=65534, egid=65534, groups="),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("qtm: socket connected successfully\n"), std::string::npos);
  ASSERT_FALSE(handed.empty());
  EXPECT_EQ(base(handed), "qtm-42.ini");
  Lines files = spoolFiles();
  // Once sorted, the .in name comes first because it is a prefix of the .ini name.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(base(files[0]), "qtm-42.in");
  EXPECT_EQ(base(files[1]), "qtm-42.ini");
  // Dropping the four characters of .ini gives the prefix that the job's files share.
  std::string in = handed.substr(0, handed.size() - 4) + ".in";
  EXPECT_EQ(plattest::readFile(in), "%PDF-1.4 the document");
  EXPECT_EQ(plattest::readFile(handed),
            "[Document]\nName=Quarterly report\n[Device]\nDeviceName=viewer-queue\n[PDF]\n"
            "Count=1\nFile0=" +
                in + "\n");
  // The user's own, private files in a folder of the job's own.
  for (const std::string& p : {in, handed, handed.substr(0, handed.rfind('/'))}) {
    struct stat st {};
    ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_uid, kUser) << p;
    // No bit for group or others may be set: 0600 and 0700 pass, 0640 does not.
    EXPECT_EQ(st.st_mode & 077, 0u) << p;
  }
}

TEST_F(Backend, RasterJobsBecomePageFilesFromAFileOrStandardInput) {
  std::string source = raster(top / "job.ras", 3);
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "stdin");
    Server server("zrlesock");
    server.listen();
    std::string handed;
    std::thread t([&] { handed = server.take(); });
    Lines args = {"7", "someone", "Slides", "1", ""};
    // The sixth argument is the file name; without it the same bytes go in on standard input and
    // have to give the same pages.
    if (fromFile) args.push_back(source);
    Outcome r = run(args, "qtm:/ZRLE/" + std::to_string(kUser) + "@zrlesock",
                    fromFile ? "" : plattest::readFile(source));
    t.join();
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(handed.empty());
    // The viewer's reader takes the description.
    print::PrintIniFile ini(handed.c_str());
    std::string job = handed.substr(0, handed.size() - 4);
    EXPECT_STREQ(ini.format(), "ZRLE");
    EXPECT_EQ(ini.documentName(), "Slides");
    EXPECT_EQ(ini.deviceName(), "viewer-queue");
    EXPECT_EQ(ini.files("ZRLE").size(), 3u);
    EXPECT_NE(plattest::readFile(handed).find("[ZRLE]\nCount=3\nFile0=" + job + "-0.zrle\nFile1=" +
                                              job + "-1.zrle\nFile2=" + job + "-2.zrle\n"),
              std::string::npos)
        << plattest::readFile(handed);
    for (int n = 0; n < 3; n++) {
      print::PageHeader header;
      auto pb = print::readPageFile((job + "-" + std::to_string(n) + ".zrle").c_str(), &header);
      ASSERT_TRUE(pb);
      EXPECT_EQ(header.width, 40u + n);
      EXPECT_EQ(header.sizeCode, 9u);
    }
    // The input copy is gone (from a file), or never was (standard input).
    struct stat st {};
    EXPECT_NE(lstat((job + ".in").c_str(), &st), 0);
    // Both rounds use job 7, so the folders of one are removed before the next. The * stands
    // outside the quotes for the shell to expand it.
    system(("rm -rf '" + spool + "'/job-*").c_str());
  }
}

// Whoever may print on the queue names the job: a title cannot add lines
// (a section listing the user's own files as the job's) to the description.
TEST_F(Backend, ATitleWithLineBreaksStaysOneLineOfTheDescription) {
  Server server("titlesock");
  server.listen();
  std::string handed;
  std::thread t([&] { handed = server.take(); });
  Outcome r =
      run({"43", "someone", "Memo\n[ZRLE]\nFile0=/etc/shadow\r\n[PDF]\rFile9=x\x7f", "1", ""},
          "qtm:/PDF/" + std::to_string(kUser) + "@titlesock", "%PDF-1.4 memo");
  t.join();
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(handed.empty());
  print::PrintIniFile ini(handed.c_str());
  const std::string in = handed.substr(0, handed.size() - 4) + ".in";
  EXPECT_STREQ(ini.format(), "PDF");
  EXPECT_TRUE(ini.files("ZRLE").empty());
  EXPECT_EQ(ini.files("PDF"), std::vector<std::string>{in});
  // A space replaces each line break or control byte: \r\n becomes two, the lone \r one and the
  // final 0x7f one. The brackets stay but no longer begin a line, so they open no section.
  EXPECT_EQ(ini.documentName(), "Memo [ZRLE] File0=/etc/shadow  [PDF] File9=x ");
  EXPECT_EQ(ini.deviceName(), "viewer-queue");
}

TEST_F(Backend, NoServerLeavesNoJobFile) {
  Server server("nobodyhere");  // the folder, and nothing listening
  Outcome r = run({"9", "someone", "t", "1", ""},
                  "qtm:/PS/" + std::to_string(kUser) + "@nobodyhere", "%!PS");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("qtm: connect("), std::string::npos) << r.err;
  EXPECT_TRUE(spoolFiles().empty()) << "job files left behind";
}

TEST_F(Backend, ASpoolFolderOthersMayWriteIsRefused) {
  ASSERT_EQ(mkdir(spool.c_str(), 0777), 0);
  // mkdir is subject to the umask, and 022 would leave 0755; chmod sets the write bits this test
  // is about.
  ASSERT_EQ(chmod(spool.c_str(), 0777), 0);
  Server server("s");
  server.listen();
  Outcome r =
      run({"5", "someone", "t", "1", ""}, "qtm:/PDF/" + std::to_string(kUser) + "@s", "%PDF");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("permissions are not restrictive enough"), std::string::npos) << r.err;
  // spoolFiles() reports what is inside job folders; the rmdir that follows is stricter, as it
  // needs the spool itself to be empty.
  EXPECT_TRUE(spoolFiles().empty());
  // Nor one that is a link to such a folder.
  ASSERT_EQ(rmdir(spool.c_str()), 0);
  std::string open = top / "open";
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(symlink(open.c_str(), spool.c_str()), 0);
  r = run({"5", "someone", "t", "1", ""}, "qtm:/PDF/" + std::to_string(kUser) + "@s", "%PDF");
  EXPECT_EQ(r.status, 1);
  // Counted in the link's target, where files would land if the link were followed.
  DIR* d = opendir(open.c_str());
  int entries = 0;
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(entries, 0);
}

// The whole road: the co-process adds the queue, a PDF is printed on it
// with lp, CUPS's own filters make what the format needs and run the built
// qtm, which hands the job to the user's server.
TEST(RemotePrinting, APdfPrintedOnEachFormatsQueueReachesTheServer) {
  // This test does not use the Backend fixture, so the root check and the 0711 mode are repeated
  // here.
  if (geteuid() != 0) GTEST_SKIP() << "the co-process and CUPS's back ends run as root";
  if (access("/usr/lib/cups/filter/pdftoraster", X_OK) != 0)
    GTEST_SKIP() << "cups-filters is not installed (scripts/install-deps)";
  plattest::ScratchDir top;
  ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
  const std::string spool = top / "spool";
  printtest::PrivateCups::Options options;
  options.backend = qtmProgram();
  options.systemFilters = true;
  // CUPS starts qtm here, not run(), so the spool path is passed on through the options.
  options.env = {{"QTM_SPOOL_DIR", spool}};
  printtest::PrivateCups cups(options);
  ASSERT_TRUE(cups.ready()) << cups.logTail();
  if (!*os::getAppPathComp(true))
    os::setAppInfo("qtmserver", "Tessaly", "tolmar", nullptr, nullptr);
  // A document of one page, and the printer descriptions the user may read.
  const std::string pdf = top / "doc.pdf";
  {
    print::PdfPageWriter writer(pdf.c_str());
    // The paper size is in tenths of a millimetre: 2100 by 2970 is A4.
    writer.addPage(*printtest::pageImage(400, 566, 3), 2100, 2970);
    writer.finish();
  }
  // lp runs as kUser and has to read the document.
  ASSERT_EQ(chmod(pdf.c_str(), 0644), 0);
  printtest::CoprocessPair co(kUser);
  for (const std::string format : {"ZRLE", "PS", "PDF"}) {
    SCOPED_TRACE(format);
    const std::string queue = "qtmviewer" + format, socketName = "e2e" + format;
    const std::string ppd = top / (format + ".ppd");
    fs_copy(cups.formatPpd(format), ppd);
    Server server(socketName);
    server.listen();
    ASSERT_TRUE(co.queues->addPrinter(queue.c_str(), "Viewer's printer", ppd.c_str(),
                                      (std::to_string(kUser) + "@" + socketName).c_str(), "all",
                                      format.c_str()))
        << std::hex << co.queues->status() << cups.logTail();
    // Printed by the user, the one user the queue takes jobs of.
    const std::string made = "remote-nobody-" + queue;
    // The queue added as qtmviewerZRLE is printed to as remote-nobody-qtmviewerZRLE, with the
    // user's name worked in; removePrinter below takes the short name again.
    ASSERT_EQ(cups.runAs(kUser, kUser, {"lp", "-d", made, "-t", "The document", pdf}), 0)
        << cups.logTail();
    // lp returns once the job is queued, so this wait covers the filters and the back end, and no
    // second thread is needed.
    std::string handed = server.take();
    ASSERT_FALSE(handed.empty()) << "waited for the job's description\n" << cups.logTail();
    print::PrintIniFile ini(handed.c_str());
    EXPECT_STREQ(ini.format(), format.c_str());
    EXPECT_EQ(ini.deviceName(), made);
    const std::vector<std::string>& files = ini.files(format.c_str());
    ASSERT_FALSE(files.empty());
    if (format == "ZRLE") {
      for (const std::string& f : files) {
        print::PageHeader header;
        auto pb = print::readPageFile(f.c_str(), &header);
        ASSERT_TRUE(pb) << f;
        EXPECT_EQ(header.sizeCode, 9u);  // A4
        EXPECT_NEAR(header.paperWidth, 2100, 10);
        // 210 mm / 25.4 * 100 is 826.8, so about 827 pixels; the margin allows for rounding on the
        // way.
        EXPECT_NEAR(header.width, 827, 3);  // 100 dpi
      }
    } else {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(plattest::readFile(files[0]).substr(0, format == "PS" ? 2 : 4),
                format == "PS" ? "%!" : "%PDF")
          << cups.logTail();
    }
    struct stat st {};
    ASSERT_EQ(stat(handed.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_TRUE(co.queues->removePrinter(queue.c_str()));
  }
}

}  // namespace
