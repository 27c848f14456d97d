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
#include "os/HostInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/LogDestFile.h"
#include "print/PageImagePdf.h"
#include "print/PrintConnMgr.h"
#include "print/PrinterIniProxy.h"
#include "rfb/CConnection.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using printtest::ProgressRecorder;
using printtest::readAll;
using printtest::writeAll;
using Peer = rfbtest::ScriptedRfbServer::Peer;
using File = fttest::ShareServer::File;
using Lines = std::vector<std::string>;

std::string pdf(const char* text) {
  return std::string("%PDF-1.4\n% ") + text +
         "\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
         "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
         "trailer<</Root 1 0 R>>\n%%EOF\n";
}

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

class PrintJobs : public printtest::PrintSystemTest {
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
    share.onIdle = [this](fttest::ShareServer& s, Peer&) { serverIdle(s); };
    conn.enableExtension(&cext, true);
    conn.startProtocol();
    driver.attach(conn);
    server.run([this](Peer& peer) { share.serve(peer); });
    started_ = true;
    ASSERT_TRUE(run([&] { return cext.hasConnection(&conn); }))
        << "waited for the server to enable the extension; " << server.error();
    mgr.sharePrinter(true, false);
    ASSERT_TRUE(run([&] { return printerSeen_.load(); }))
        << "waited for the server to list the printer share; " << server.error();
  }
  bool run(const std::function<bool()>& done) {
    return driver.runUntil([&] {
      if (conn.state() == rfb::CConnection::kNormal) conn.notifyWriteReady();
      return done();
    });
  }
  // On the server's thread.
  void serverIdle(fttest::ShareServer& s) {
    if (ft::ShareProxy* current = s.ext.getCurrentShare()) {
      if (current->flags() == 0x80 && current->entries().size() == 1) {
        std::lock_guard<std::mutex> guard(lock_);
        printerName_ = current->entries()[0]->name.c_str();
        printerSeen_ = true;
      }
      current->release();
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [files, flags] : pending_) lastSeq_ = s.offer(files, flags);
    pending_.clear();
    if (lastSeq_ && !s.managers.upload.hasHistory(lastSeq_)) released_ = lastSeq_.load();
  }
  // The server shares the files; true once their share went back to it.
  bool offer(const std::vector<File>& files, uint32_t flags) {
    released_ = 0;
    lastSeq_ = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending_.emplace_back(files, flags);
    }
    return run([&] { return released_ != 0 && released_ == lastSeq_; });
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

  plattest::ScratchDir dir;
  rfbtest::ScriptedRfbServer server;
  rfbtest::ClientDriver driver{server.takeClientFd()};
  rfbtest::RecordingCallback cb;
  rfb::CConnection conn{&cb};
  fttest::TestCExtension cext{"Printing"};
  ProgressRecorder progress;
  OfferRecorder mgr{&cext, &progress};
  fttest::ShareServer share{{}, "Printing"};
  size_t a4Start_ = 0;
  size_t letterStart_ = 0;

 private:
  bool started_ = false;
  std::mutex lock_;
  std::atomic<bool> printerSeen_{false};
  std::string printerName_;
  std::vector<std::pair<std::vector<File>, uint32_t>> pending_;
  std::atomic<uint32_t> lastSeq_{0};
  std::atomic<uint32_t> released_{0};

 protected:
  std::string printerName() {
    std::lock_guard<std::mutex> guard(lock_);
    return printerName_;
  }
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
  std::vector<std::pair<std::string, std::string>> pages;
  for (uint32_t i = 0; i < 3; i++)
    pages.emplace_back("page-" + std::to_string(i) + ".zrle",
                       printtest::pageFile(*printtest::pageImage(124, 175, i), 2100, 2970));
  // The same document made here, for its size (cairo's output is stable).
  std::vector<std::string> paths;
  std::vector<const char*> files;
  for (const auto& [name, bytes] : pages) {
    paths.push_back(dir / ("own-" + name));
    writeAll(paths.back(), bytes);
  }
  for (const auto& p : paths) files.push_back(p.c_str());
  print::writePageImagesPdf(files, (dir / "own.pdf").c_str());
  const std::string own = readAll(dir / "own.pdf");

  ASSERT_TRUE(offer(job("ZRLE", pages, "A4Desk"), 0x40))
      << "waited for the job's share to be released; " << server.error();
  EXPECT_EQ(progress.events, Lines{"done"});
  const std::string got = printed("A4Desk", own.size());
  EXPECT_EQ(got.size(), own.size());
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

}  // namespace
