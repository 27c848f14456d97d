// Print jobs that a server shares back over a socket pair reach the queues
// of a print system of the test's own (PrivateCups); the printer offered and
// its paper size come from that print system too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ClientDriver.h"
#include "ClientFixture.h"
#include "FtTestPeer.h"
#include "PageFiles.h"
#include "PrintRecorders.h"
#include "PrivateCups.h"
#include "RecordingCallback.h"
#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "TestDaemon.h"
#include "TestMsgBoxes.h"
#include "cmisc/MsgBox.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuMessageBox.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "os/AppInfo.h"
#include "os/HostInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/LogDestFile.h"
#include "print/PageImagePdf.h"
#include "print/PrintConnMgr.h"
#include "print/PrinterIniProxy.h"
#include "print/gtk/CFeaturePrinting.h"
#include "print/gtk/CModulePrint.h"
#include "print/gtk/ProgressDlg.h"
#include "rfb/CConnection.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/CConn.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/DialogParent.h"
#include "vwr/ServerRec.h"

namespace {

using printtest::ProgressRecorder;
using printtest::readAll;
using printtest::writeAll;
using Peer = rfbtest::ScriptedRfbServer::Peer;
using File = fttest::ShareServer::File;
using Lines = std::vector<std::string>;

std::string pdf(const char* text) { return printtest::pdfDoc(text); }

std::string postScript(const char* text) {
  return std::string(
             "%!PS-Adobe-3.0\n%%Pages: 1\n/Helvetica findfont 20 scalefont setfont\n"
             "72 720 moveto (") +
         text + ") show showpage\n%%EOF\n";
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The printer description files it offers, kept.
class OfferRecorder : public print::CPrintConnMgrPdf {
 public:
  using print::CPrintConnMgrPdf::CPrintConnMgrPdf;
  void offerPrinterFile(std::unique_ptr<print::PrinterIniProxy> file) override {
    offered.push_back(file->content());
    print::CPrintConnMgrPdf::offerPrinterFile(std::move(file));
  }
  Lines offered;
};

// Jobs on the print system's queues: the files the server shares and what
// the queues printed during the test.
class JobsTest : public printtest::PrintSystemTest {
 protected:
  static void SetUpTestSuite() {
    PrintSystemTest::SetUpTestSuite();
    queues_ = queues_ && cups_->run({"lpadmin", "-p", "A4Desk", "-o", "media-default=A4"}) == 0;
  }
  void SetUp() override {
    PrintSystemTest::SetUp();
    if (HasFatalFailure()) return;
    rfbtest::useEnglishTexts();
    a4Start_ = readAll(cups_->allJobs("A4Desk")).size();
    letterStart_ = readAll(cups_->allJobs("LetterDesk")).size();
  }
  // A job of the files (name → bytes) with its description first.
  std::vector<File> job(const char* format,
                        const std::vector<std::pair<std::string, std::string>>& docs,
                        const std::string& printer) {
    std::vector<std::string> names;
    std::vector<File> files;
    for (const auto& [name, bytes] : docs) names.push_back(name);
    const std::string ini = printtest::jobIni("Test job", format, names, printer);
    writeAll(dir / "job.ini", ini);
    files.push_back({dir / "job.ini", "job.ini"});
    for (const auto& [name, bytes] : docs) {
      writeAll(dir / name, bytes);
      files.push_back({dir / name, name});
    }
    return files;
  }
  // What a queue printed during this test, once it has `size` bytes.
  std::string printed(const char* queue, size_t size) {
    const size_t start = std::string(queue) == "A4Desk" ? a4Start_ : letterStart_;
    const std::string all = cups_->allJobs(queue);
    EXPECT_TRUE(printtest::waitForSize(all, start + size))
        << "waited for " << size << " bytes on " << queue << "\n"
        << cups_->logTail();
    const std::string text = readAll(all);
    return text.size() > start ? text.substr(start) : "";
  }

  // Page files from the project's encoder, and the PDF made of them here
  // (cairo's output is stable, so its size is the printed one's).
  struct PageJob {
    std::vector<std::pair<std::string, std::string>> files;
    std::string pdf;
  };
  PageJob pageJob(uint32_t count) {
    PageJob j;
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < count; i++) {
      const std::string name = "page-" + std::to_string(i) + ".zrle";
      j.files.emplace_back(name,
                           printtest::pageFile(*printtest::pageImage(124, 175, i), 2100, 2970));
      paths.push_back(dir / ("own-" + name));
      writeAll(paths.back(), j.files.back().second);
    }
    std::vector<const char*> files;
    for (const auto& p : paths) files.push_back(p.c_str());
    print::writePageImagesPdf(files, (dir / "own.pdf").c_str());
    j.pdf = readAll(dir / "own.pdf");
    return j;
  }

  plattest::ScratchDir dir;
  printtest::JobShares shares;
  size_t a4Start_ = 0;
  size_t letterStart_ = 0;
};

class PrintJobs : public JobsTest {
 protected:
  void TearDown() override {
    if (!started_) return;
    share.stop = true;
    EXPECT_TRUE(server.wait()) << server.error();
    conn.enableExtension(&cext, false);
    driver.detach();
  }

  // Connects, and offers the default printer once the peer has the
  // extension; returns when the server has its description.
  void start() {
    shares.attach(share);
    conn.enableExtension(&cext, true);
    conn.startProtocol();
    driver.attach(conn);
    server.run([this](Peer& peer) { share.serve(peer); });
    started_ = true;
    ASSERT_TRUE(run([&] { return cext.hasConnection(&conn); }))
        << "waited for the server to enable the extension; " << server.error();
    mgr.sharePrinter(true, false);
    ASSERT_TRUE(run([&] { return shares.printerShares() > 0; }))
        << "waited for the server to list the printer share; " << server.error();
  }
  bool run(const std::function<bool()>& done) {
    return driver.runUntil([&] {
      if (conn.state() == rfb::CConnection::kNormal) conn.notifyWriteReady();
      return done();
    });
  }
  // The server shares the files; true once their share went back to it.
  bool offer(const std::vector<File>& files, uint32_t flags) {
    shares.queue(files, flags);
    return run([&] { return shares.released(); });
  }
  rfbtest::ScriptedRfbServer server;
  rfbtest::ClientDriver driver{server.takeClientFd()};
  rfbtest::RecordingCallback cb;
  rfb::CConnection conn{&cb};
  fttest::TestCExtension cext{"Printing"};
  ProgressRecorder progress;
  OfferRecorder mgr{&cext, &progress};
  fttest::ShareServer share{{}, "Printing"};

 private:
  bool started_ = false;

 protected:
  std::string printerName() { return shares.printerName(); }
};

TEST_F(PrintJobs, PdfJobPrintsOnTheOfferedQueue) {
  start();
  ASSERT_EQ(mgr.offered.size(), 1u);
  EXPECT_NE(mgr.offered[0].find("PrintFormats=PDF,ZRLE\nMakeDefault=1\nPaperSize=9\n"),
            std::string::npos)
      << mgr.offered[0];
  EXPECT_NE(mgr.offered[0].find("RealPrinterName=A4Desk\n"), std::string::npos);
  EXPECT_EQ(printerName().rfind("Front desk", 0), 0u) << printerName();
  EXPECT_EQ(mgr.offeredPrinter(), "A4Desk");

  const std::string doc = pdf("one");
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", doc}}, "A4Desk"), 0x40))
      << "waited for the job's share to be released; " << server.error();
  EXPECT_EQ(progress.events, Lines{"done"});
  EXPECT_EQ(progress.lastPercent, 100);
  EXPECT_EQ(printed("A4Desk", doc.size()), doc);
  EXPECT_EQ(firstLine(readAll(cups_->jobRecord("A4Desk"))), "application/pdf");
}

TEST_F(PrintJobs, PostScriptJobOfThreeFilesPrintsInOrder) {
  start();
  const std::string a = postScript("first"), b = postScript("second"), c = postScript("third");
  ASSERT_TRUE(offer(job("PS", {{"p1.ps", a}, {"p2.ps", b}, {"p3.ps", c}}, "A4Desk"), 0x40))
      << "waited for the job's share to be released; " << server.error();
  EXPECT_EQ(progress.events, Lines{"done"});
  EXPECT_EQ(printed("A4Desk", a.size() + b.size() + c.size()), a + b + c);
  EXPECT_EQ(firstLine(readAll(cups_->jobRecord("A4Desk"))), "application/postscript");
}

// Page images come back as one PDF document, a page per file, in order.
TEST_F(PrintJobs, PageImageJobPrintsAsOnePdf) {
  start();
  const PageJob pages = pageJob(3);
  ASSERT_TRUE(offer(job("ZRLE", pages.files, "A4Desk"), 0x40))
      << "waited for the job's share to be released; " << server.error();
  EXPECT_EQ(progress.events, Lines{"done"});
  const std::string got = printed("A4Desk", pages.pdf.size());
  EXPECT_EQ(got.size(), pages.pdf.size());
  EXPECT_EQ(got.rfind("%PDF-", 0), 0u);
  EXPECT_NE(got.find("/Count 3"), std::string::npos);
  EXPECT_EQ(firstLine(readAll(cups_->jobRecord("A4Desk"))), "application/pdf");
}

// The download completes first; the page that fails ends the job before printing.
TEST_F(PrintJobs, BadPageFileFailsTheJobAndPrintsNothing) {
  start();
  printtest::PageLayout narrow;
  narrow.dw = -1;
  auto image = printtest::pageImage(64, 64, 1);
  ASSERT_TRUE(offer(job("ZRLE",
                        {{"p1.zrle", printtest::pageFile(*image, 2100, 2970)},
                         {"p2.zrle", printtest::pageFile(*image, 2100, 2970, narrow)}},
                        "A4Desk"),
                    0x40))
      << "waited for the job's share to be released; " << server.error();
  EXPECT_EQ(progress.events, (Lines{"done", "failed Protocol error: Bad ZRLE rect"}));
  EXPECT_EQ(readAll(cups_->allJobs("A4Desk")).size(), a4Start_);
}

// A job may not choose another of the viewer's queues; one that names none
// prints on the queue offered, and letter case does not matter.
TEST_F(PrintJobs, OnlyTheOfferedQueuePrints) {
  start();
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", pdf("elsewhere")}}, "LetterDesk"), 0x40));
  EXPECT_EQ(progress.events,
            (Lines{"done",
                   "failed The job names the printer 'LetterDesk', which this session did not "
                   "offer"}));
  const std::string unnamed = pdf("unnamed"), cased = pdf("cased");
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", unnamed}}, ""), 0x40));
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", cased}}, "a4desk"), 0x40));
  EXPECT_EQ(printed("A4Desk", unnamed.size() + cased.size()), unnamed + cased);
  EXPECT_EQ(readAll(cups_->allJobs("LetterDesk")).size(), letterStart_);
}

TEST_F(PrintJobs, CancelDuringTheFirstFileThenTheNextJobPrints) {
  start();
  progress.refuseFrom = 1;
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", pdf("cancelled")}}, "A4Desk"), 0x40))
      << "waited for the cancelled share to be released";
  EXPECT_TRUE(progress.events.empty());
  progress.refuseFrom = 0;
  const std::string doc = pdf("after");
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", doc}}, "A4Desk"), 0x40));
  EXPECT_EQ(printed("A4Desk", doc.size()), doc);
}

TEST_F(PrintJobs, PrinterShareFromThePeerIsLeftAlone) {
  start();
  writeAll(dir / "printer.ini", "[TolmarPrinting]\nVersion=1.0\n");
  ASSERT_TRUE(offer({{dir / "printer.ini", "Their printer"}}, 0x80))
      << "waited for the printer share to be released";
  EXPECT_TRUE(progress.events.empty());
  EXPECT_EQ(progress.calls, 0);
  const std::string doc = pdf("then a job");
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", doc}}, "A4Desk"), 0x40));
  EXPECT_EQ(printed("A4Desk", doc.size()), doc);
}

// The paper size offered, from the default printer's media and its
// printer description.
TEST_F(PrintJobs, PaperSizeOfTheDefaultPrinter) {
  const struct {
    const char* queue;
    const char* media;
    const char* line;  // "" for none
  } cases[] = {
      {"A4Desk", "A4", "PaperSize=9\n"},
      {"A4Desk", "Letter", "PaperSize=1\n"},
      // Names the description does not know: the hint when there is one.
      {"A4Desk", "iso_a4_210x297mm", "PaperSize=10\n"},
      {"LetterDesk", "na_letter_8.5x11in", "PaperSize=1\n"},
      {"A4Desk", "Folio", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.queue) + " " + c.media);
    ASSERT_EQ(cups_->run({"lpadmin", "-d", c.queue}), 0);
    ASSERT_EQ(cups_->run({"lpadmin", "-p", c.queue, "-o", std::string("media-default=") + c.media}),
              0);
    fttest::TestCExtension ext("Printing");
    OfferRecorder m(&ext, nullptr);
    m.sharePrinter(false, true);
    ASSERT_EQ(m.offered.size(), 1u) << cups_->logTail();
    const std::string& ini = m.offered[0];
    EXPECT_NE(ini.find(std::string("RealPrinterName=") + c.queue + "\n"), std::string::npos) << ini;
    if (*c.line)
      EXPECT_NE(ini.find(c.line), std::string::npos) << ini;
    else
      EXPECT_EQ(ini.find("PaperSize="), std::string::npos) << ini;
  }
  ASSERT_EQ(cups_->run({"lpadmin", "-d", "A4Desk"}), 0);
  ASSERT_EQ(cups_->run({"lpadmin", "-p", "A4Desk", "-o", "media-default=A4"}), 0);
  ASSERT_EQ(cups_->run({"lpadmin", "-p", "LetterDesk", "-o", "media-default=Letter"}), 0);
}

// The debug file lands in the user's log folder, owner-only, replacing
// whatever stood at its name without writing through it.
TEST_F(PrintJobs, DebugFileInTheLogFolder) {
  plat::logDirParam().setParam(dir.path().c_str(), 20);
  plat::logFileParam().setParam("viewer.log", 20);
  print::CPrintConnMgrBase::enablePrintDebugParam().setParam("1", 20);
  const std::string path = print::CPrintConnMgr::debugFilePath();
  EXPECT_EQ(path, dir / "tolmarprint_sharedprinter_debug.txt");
  writeAll(dir / "victim", "untouched");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), path.c_str()), 0);

  fttest::TestCExtension ext("Printing");
  OfferRecorder m(&ext, nullptr);
  m.sharePrinter(false, false);
  print::CPrintConnMgrBase::enablePrintDebugParam().unset(20, false);
  plat::logDirParam().unset(20, false);
  plat::logFileParam().unset(20, false);

  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readAll(dir / "victim"), "untouched");
  const std::string text = readAll(path);
  plat::String os = os::getOsVersionText();
  EXPECT_EQ(firstLine(text), std::string("Platform: ") + os.get());
  EXPECT_NE(text.find("\nPrinter name: Front desk via Tolmar from "), std::string::npos) << text;
  EXPECT_NE(text.find("\nPaper size: A4, 595 x 842\nSize code: 9\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n-------------- INI FILE --------------\n\n[TolmarPrinting]"),
            std::string::npos);
  EXPECT_NE(text.find("\n-------------- PPD FILE --------------\n\n*PPD-Adobe"), std::string::npos);
}

// The printing module in a real session: the scripted server offers the
// "Printing" file share (or another), the module offers the default printer
// of the private print system and prints what comes back, with the progress
// window and message boxes of the dialog toolkit without a display.

using Boxes = cmisctest::TestMsgBoxes;

plat::SharedPtr<vwr::ServerRec> loopbackRecord() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

const char* const kBusy =
    "292|Print Progress|A print operation is in progress. If you close Tolmar Viewer now, it "
    "will be cancelled. Are you sure you want to quit?";

class ModulePrint : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    if (HasFatalFailure()) return;
    mui::installHeadlessFactories();
    if (!*os::getAppName(true)) os::setAppName("qtmconnect");
  }
  void TearDown() override {
    if (started_) {
      share->stop = true;
      session.close(false, true);
      vwrtest::settle(loop);
      EXPECT_TRUE(server.wait()) << server.error();
    }
    if (module) session.registerModule(module.get(), false);
    session.registerModule(&connect, false);
  }

  // A session with the module against a server whose file share is named
  // peerExt; returns once the session started.
  void start(bool enabled = true, const char* peerExt = "Printing") {
    vwr::CFeatureMgr features;
    print::CFeaturePrinting printing(&features);
    printing.registerParameters(session.config());
    session.config().set("EnableRemotePrinting", enabled ? "1" : "0", 10);
    share = std::make_unique<fttest::ShareServer>(std::vector<File>{}, peerExt);
    shares.attach(*share);
    module = std::make_unique<print::CModulePrint>(&session);
    const int port = server.port();
    connect.connector = [port] { return vwrtest::loopbackConnector(port); };
    session.registerModule(&connect, true);
    session.registerModule(module.get(), true);
    session.setAutoReconnectAllowed(false);
    server.run([this](Peer& peer) { share->serve(peer); });
    started_ = true;
    session.connect();
    ASSERT_TRUE(run([this] { return connect.started == 1; }))
        << "waited for the session to start; " << server.error();
  }
  bool run(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  bool offer(const std::vector<File>& files, uint32_t flags) {
    shares.queue(files, flags);
    return run([&] { return shares.released(); });
  }
  // A PDF of about 4 MB: its transfer takes many progress reports.
  static std::string bigPdf(const char* text) {
    return printtest::pdfDoc((std::string(text) + " " + std::string(4 << 20, 'x')).c_str());
  }
  // Queues the document as a job and waits until its progress shows.
  void startBigJob(const std::string& doc) {
    shares.queue(job("PDF", {{"big.pdf", doc}}, "A4Desk"), 0x40);
    ASSERT_TRUE(run([this] { return module->progressDlg().isVisible(); }))
        << "waited for the progress window; " << server.error();
  }

  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, loopbackRecord()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule connect{&session, "m", &trace};
  rfbtest::ScriptedRfbServer server{rfbtest::ScriptedRfbServer::Transport::Loopback};
  std::unique_ptr<fttest::ShareServer> share;
  std::unique_ptr<print::CModulePrint> module;
  Boxes boxes;
  bool started_ = false;
};

TEST_F(ModulePrint, OffersThePrinterAndPrintsPdfPostScriptAndPageImageJobs) {
  start();
  ASSERT_TRUE(run([this] { return shares.printerShares() == 1; }))
      << "waited for the printer's description; " << server.error();
  EXPECT_EQ(shares.printerName().rfind("Front desk via Tolmar from ", 0), 0u)
      << shares.printerName();
  ASSERT_NE(module->connMgr(), nullptr);

  const std::string doc = pdf("module");
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", doc}}, "A4Desk"), 0x40))
      << "waited for the job's share to be released; " << server.error();
  EXPECT_EQ(printed("A4Desk", doc.size()), doc);
  EXPECT_FALSE(module->progressDlg().isVisible());
  EXPECT_EQ(module->progressDlg().barValue(), 100);

  // PostScript goes to the queue as it came, its files in order.
  const std::string a = postScript("module first"), b = postScript("module second");
  ASSERT_TRUE(offer(job("PS", {{"p1.ps", a}, {"p2.ps", b}}, "A4Desk"), 0x40))
      << "waited for the PostScript job's share to be released; " << server.error();
  const size_t before = doc.size() + a.size() + b.size();
  EXPECT_EQ(printed("A4Desk", before).substr(doc.size()), a + b);
  EXPECT_EQ(firstLine(readAll(cups_->jobRecord("A4Desk"))), "application/postscript");

  const PageJob pages = pageJob(2);
  ASSERT_TRUE(offer(job("ZRLE", pages.files, "A4Desk"), 0x40))
      << "waited for the page-image job's share to be released; " << server.error();
  const std::string got = printed("A4Desk", before + pages.pdf.size()).substr(before);
  EXPECT_EQ(got.rfind("%PDF-", 0), 0u);
  EXPECT_NE(got.find("/Count 2"), std::string::npos);
  EXPECT_EQ(module->failureBox(), nullptr);

  // Nothing in transfer: the session closes without a question.
  session.close();
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(owner.closing, 1);
}

TEST_F(ModulePrint, CancelInTheWindowDropsTheJobWithoutAFailure) {
  start();
  ASSERT_TRUE(run([this] { return shares.printerShares() == 1; }))
      << "waited for the printer's description; " << server.error();
  ASSERT_NO_FATAL_FAILURE(startBigJob(bigPdf("cancelled")));
  ASSERT_TRUE(module->progressDlg().cancelButton()->runCommand(mui::MuElement::kCmdClick, nullptr));
  EXPECT_FALSE(module->progressDlg().isVisible());
  ASSERT_TRUE(run([this] { return shares.released(); }))
      << "waited for the cancelled share to be released; " << server.error();
  EXPECT_FALSE(module->progressDlg().isVisible());
  EXPECT_EQ(module->failureBox(), nullptr);
  // The next job prints, and alone.
  const std::string doc = pdf("after the cancel");
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", doc}}, "A4Desk"), 0x40));
  EXPECT_EQ(printed("A4Desk", doc.size()), doc);
}

TEST_F(ModulePrint, ClosingDuringATransferAsksAndNoKeepsTheJob) {
  start();
  ASSERT_TRUE(run([this] { return shares.printerShares() == 1; }))
      << "waited for the printer's description; " << server.error();
  const std::string doc = bigPdf("kept");
  ASSERT_NO_FATAL_FAILURE(startBigJob(doc));
  session.close();
  EXPECT_EQ(boxes.shown, Lines{kBusy});
  EXPECT_NE(module->pendingQuestion(), nullptr);
  EXPECT_EQ(owner.closing, 0);
  boxes.answer(false);
  EXPECT_EQ(module->pendingQuestion(), nullptr);
  ASSERT_TRUE(run([this] { return shares.released(); }))
      << "waited for the job's share to be released; " << server.error();
  EXPECT_EQ(owner.closing, 0);
  EXPECT_EQ(printed("A4Desk", doc.size()).size(), doc.size());
}

// The job's files go with the session: none is left in the temporary folder.
TEST_F(ModulePrint, ClosingDuringATransferAsksAndYesCloses) {
  plattest::ScratchDir tmp;
  io::test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  auto files = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) n += !e.path().empty();
    return n;
  };
  start();
  ASSERT_TRUE(run([this] { return shares.printerShares() == 1; }))
      << "waited for the printer's description; " << server.error();
  ASSERT_NO_FATAL_FAILURE(startBigJob(bigPdf("given up")));
  EXPECT_EQ(files(), 1u) << "the file in transfer";
  session.close();
  EXPECT_EQ(boxes.shown, Lines{kBusy});
  EXPECT_EQ(owner.closing, 0);
  boxes.answer(true);
  EXPECT_EQ(module->pendingQuestion(), nullptr);
  EXPECT_EQ(owner.closing, 1);
  EXPECT_STREQ(session.closeType(), "ViewerClosed");
  EXPECT_EQ(boxes.shown.size(), 1u);
  ASSERT_TRUE(run([this] { return owner.ended == 1; })) << "waited for the session to end";
  EXPECT_EQ(readAll(cups_->allJobs("A4Desk")).size(), a4Start_);
  EXPECT_EQ(files(), 0u);
  // The viewer went with the job's data unread: the server may see a reset.
  share->stop = true;
  server.wait();
  started_ = false;
}

// The download ends ("done" hides the window) before the printing fails;
// the box stays up without holding the session, whose next job prints. A
// server failing job after job keeps one box up, with the latest failure.
TEST_F(ModulePrint, FailureShowsABoxAndTheSessionGoesOn) {
  // The box goes over the window the application names for the session.
  vwr::CSession* asked = nullptr;
  vwr::setDialogParentHook([&asked](vwr::CSession* s) -> void* {
    asked = s;
    return nullptr;
  });
  struct Unhook {
    ~Unhook() { vwr::setDialogParentHook({}); }
  } unhook;
  start();
  ASSERT_TRUE(run([this] { return shares.printerShares() == 1; }))
      << "waited for the printer's description; " << server.error();
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", pdf("elsewhere")}}, "LetterDesk"), 0x40));
  EXPECT_FALSE(module->progressDlg().isVisible());
  mui::MuMessageBox* shown = module->failureBox();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(asked, static_cast<vwr::CSession*>(&session));
  const std::string text = shown->message()->label();
  // The label holds the text escaped as markup.
  EXPECT_EQ(text.rfind("Printing failed: The job names the printer ", 0), 0u) << text;
  EXPECT_NE(text.find("LetterDesk"), std::string::npos) << text;
  EXPECT_NE(text.find("which this session did not offer"), std::string::npos) << text;
  const std::string doc = pdf("while the box is up");
  ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", doc}}, "A4Desk"), 0x40));
  EXPECT_EQ(printed("A4Desk", doc.size()), doc);
  EXPECT_EQ(module->failureBox(), shown);
  for (const char* queue : {"NowhereDesk", "GoneDesk"}) {
    ASSERT_TRUE(offer(job("PDF", {{"doc.pdf", pdf(queue)}}, queue), 0x40)) << queue;
    ASSERT_NE(module->failureBox(), nullptr) << queue;
    const std::string latest = module->failureBox()->message()->label();
    EXPECT_NE(latest.find(queue), std::string::npos) << latest;
    EXPECT_EQ(latest.find("LetterDesk"), std::string::npos) << latest;
  }
  // Answered, it goes, and no other stood behind it.
  module->failureBox()->dialog()->close();
  EXPECT_EQ(module->failureBox(), nullptr);
}

// Switched off, or facing a server without printing: no manager, no offer.
TEST_F(ModulePrint, NoOfferWhileSwitchedOffUntilItIsOn) {
  start(false);
  EXPECT_EQ(session.conn()->findExtension("Printing"), nullptr);
  EXPECT_EQ(module->connMgr(), nullptr);
  // The server's extensions came before ServerInit, which has been read.
  EXPECT_EQ(shares.printerShares(), 0);
  session.config().set("EnableRemotePrinting", "1", 10);
  session.settingsChanged();
  EXPECT_NE(session.conn()->findExtension("Printing"), nullptr);
  ASSERT_TRUE(run([this] { return shares.printerShares() == 1; }))
      << "waited for the printer's description; " << server.error();
  EXPECT_NE(module->connMgr(), nullptr);
}

TEST_F(ModulePrint, NoOfferToAServerWithoutPrinting) {
  start(true, "FtTest");
  EXPECT_NE(session.conn()->findExtension("Printing"), nullptr);
  EXPECT_EQ(module->connMgr(), nullptr);
  EXPECT_EQ(shares.printerShares(), 0);
}

TEST_F(ModulePrint, EveryPeerReportOffersAgainFromOneManager) {
  start();
  ASSERT_TRUE(run([this] { return shares.printerShares() == 1; }))
      << "waited for the printer's description; " << server.error();
  print::CPrintConnMgrBase* mgr = module->connMgr();
  session.conn()->peerExtensionEnabled("Printing", true);
  ASSERT_TRUE(run([this] { return shares.printerShares() == 2; }))
      << "waited for the second description; " << server.error();
  EXPECT_EQ(module->connMgr(), mgr);
}

}  // namespace
