// The CUPS binding against a print system of the test's own (PrivateCups).
#include <cups/cups.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PrivateCups.h"
#include "TestDaemon.h"
#include "plat/unix/DynamicLib.h"
#include "print/Cups.h"

namespace {

using printtest::PrivateCups;

// Runs the CUPS binding's listing, printing and queue administration against a private print
// server, and checks the outcome by the bytes and job records at the device, the server's own
// attributes and the list of destinations. The suite's tests share two file-backed queues, A4Desk
// (the default) and LetterDesk. A queue that a test adds is removed at its end, because other
// tests count exactly two destinations. Jobs reach the device after the print call returns, so the
// printing tests wait for its file to grow before they read it. The last test repeats the main
// operations through a shim library that lacks three functions.
const char* kPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";
// Like the PDF above, this must hold no zero byte: the tests take its length with strlen, both to
// wait for the job and to compare what arrived.
const char* kPostScript =
    "%!PS-Adobe-3.0\n%%Pages: 1\n/Helvetica findfont 20 scalefont setfont\n"
    "72 720 moveto (qtm test page) show showpage\n%%EOF\n";

// A line counts once its newline is there; text after the last newline is dropped. A record of
// three ended lines thus gives three entries, with no empty fourth one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

// A printer's attribute as the print server answers it, asked directly.
std::vector<std::string> printerAttribute(const char* queue, const char* name) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = std::string("ipp://localhost/printers/") + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name);
  // cupsDoRequest frees the request whatever the outcome, so the response is all that is left to
  // delete here.
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::vector<std::string> values;
  // No response, or one without the attribute, gives an empty list, which then fails the caller's
  // comparison instead of crashing.
  if (ipp_attribute_t* a = response ? ippFindAttribute(response, name, IPP_TAG_ZERO) : nullptr)
    for (int i = 0; i < ippGetCount(a); i++) values.emplace_back(ippGetString(a, i, nullptr));
  ippDelete(response);
  return values;
}

int jobCount() {
  cups_job_t* jobs = nullptr;
  // Counts the jobs of all users on all printers, finished ones included, so that a job which
  // printed quickly is not missed.
  int n = cupsGetJobs(&jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  cupsFreeJobs(n, jobs);
  return n;
}

std::string writeScratch(const PrivateCups& cups, const char* name, const std::string& bytes) {
  const std::string path = cups.dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

class CupsIntegration : public printtest::PrintSystemTest {
 protected:
  static void SetUpTestSuite() {
    PrintSystemTest::SetUpTestSuite();
    // The option is set just when the base class got its queues up, and a failure of lpadmin
    // clears the shared flag too. The server's number-up-default shows up in the destination's
    // options as number-up, which gives the first test a known option to look for.
    queues_ = queues_ && cups_->run({"lpadmin", "-p", "A4Desk", "-o", "number-up-default=2"}) == 0;
  }
};

TEST_F(CupsIntegration, TheDefaultDestinationAndItsOptions) {
  EXPECT_TRUE(cups::isAvailable());
  cups::Dests dests;
  ASSERT_EQ(dests.count(), 2);
  EXPECT_EQ(dests.defaultName().value_or("<none>"), "A4Desk");
  EXPECT_EQ(dests.defaultOrFirstName().value_or("<none>"), "A4Desk");
  EXPECT_EQ(dests.find("NoSuchQueue"), nullptr);
  cups_dest_t* a4 = dests.find("A4Desk");
  ASSERT_NE(a4, nullptr);
  EXPECT_STREQ(cupsGetOption("printer-info", a4->num_options, a4->options), "Front desk");
  EXPECT_STREQ(cupsGetOption("number-up", a4->num_options, a4->options), "2");

  // The destination's options, then the format and fit-to-page (the library keeps
  // its lists sorted by name).
  cups::Options options;
  cups::buildPrintOptions(options, *a4, "application/pdf", true);
  // The exact count shows that the format and fit-to-page were added as new options and that none
  // of the destination's own was lost or doubled.
  ASSERT_EQ(options.count(), a4->num_options + 2);
  for (int i = 0; i < a4->num_options; i++)
    EXPECT_STREQ(cupsGetOption(a4->options[i].name, options.count(), options.get()),
                 a4->options[i].value)
        << a4->options[i].name;
  EXPECT_STREQ(cupsGetOption("document-format", options.count(), options.get()), "application/pdf");
  EXPECT_STREQ(cupsGetOption("fitplot", options.count(), options.get()), "true");
  cups::Options plain;
  // With no format and no fit-to-page, the job carries the destination's options and nothing more.
  cups::buildPrintOptions(plain, *a4, nullptr, false);
  EXPECT_EQ(plain.count(), a4->num_options);

  // Letter case aside, a name marks its destination; an unknown one clears every mark.
  dests.setDefault("letterdesk");
  // The mark must move, not be added: A4Desk loses it in the same call.
  EXPECT_EQ(dests.defaultName().value_or("<none>"), "LetterDesk");
  EXPECT_FALSE(dests.find("A4Desk")->is_default);
  dests.setDefault("NoSuchQueue");
  EXPECT_FALSE(dests.defaultName());
  // With no mark left, the fallback is the first entry of the list, whichever queue that is.
  EXPECT_EQ(dests.defaultOrFirstName().value_or("<none>"), dests.at(0)->name);
}

TEST_F(CupsIntegration, APdfAndAPostScriptFileReachTheDeviceUnchanged) {
  struct Case {
    const char* queue;
    const char* file;
    const char* bytes;
    const char* mime;
    bool fit;
  } cases[] = {
      {"A4Desk", "report.pdf", kPdf, "application/pdf", true},
      {"LetterDesk", "memo.ps", kPostScript, "application/postscript", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const std::string path = writeScratch(*cups_, c.file, c.bytes);
    ASSERT_NO_THROW(cups::printFile(c.queue, path.c_str(), c.file, c.mime, c.fit));
    // The print call returns once the server has the job, while the device file is written later
    // by the server's own processes. Reading at once could find it empty or half written.
    ASSERT_TRUE(printtest::waitForSize(cups_->deviceFile(c.queue), std::strlen(c.bytes)))
        << "waited 30 s for the job to reach " << cups_->deviceFile(c.queue) << "\n"
        << cups_->logTail();
    EXPECT_EQ(io::test::readFile(cups_->deviceFile(c.queue)), c.bytes);
    const std::vector<std::string> job = lines(io::test::readFile(cups_->jobRecord(c.queue)));
    // The record's lines are the MIME type, the options and the title. This assertion leaves the
    // test on a short record, before the indexing below could run past its end.
    ASSERT_EQ(job.size(), 3u);
    EXPECT_EQ(job[0], c.mime);
    // The two cases differ in fit, so the option is checked both for being passed on and for
    // staying away.
    EXPECT_EQ(job[1].find("fitplot") != std::string::npos, c.fit) << job[1];
  }
}

// A job's title is the server's document name: whatever it holds, the job
// prints, under a title the print server takes (its names are at most 255
// bytes of UTF-8 without control characters).
TEST_F(CupsIntegration, AnyTitleGivesAJobThatPrints) {
  const std::string longAscii(300, 'x');
  std::string longUtf8;
  // Two bytes a character make 400 bytes. A cut at 255 would split the 128th character, so 127
  // whole ones, 254 bytes, are expected.
  for (int i = 0; i < 200; i++) longUtf8 += "\xc3\xa9";
  const struct {
    std::string title;
    std::string shown;
  } cases[] = {
      {"Plain report", "Plain report"},
      {longAscii, std::string(255, 'x')},
      // Cut before a character, never inside one.
      {longUtf8, longUtf8.substr(0, 254)},
      {"Tab\tand\x01"
       "bell\x07 and \x1b[31mred\x7f",
       "Tab and bell  and  [31mred "},
      {"Bad \xff\xfe bytes \xc3", "Bad ?? bytes ?"},
      {"Over\xc0\xaflong \xed\xa0\x80", "Over??long ???"},
      {"", ""},
  };
  const std::string path = writeScratch(*cups_, "titled.pdf", kPdf);
  // A control byte becomes one space, and a malformed sequence one question mark per byte: the
  // overlong slash gives two, the encoded surrogate three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // This file gathers the bytes of successive jobs, from earlier tests as well. Without the size
    // taken beforehand, the wait below would be met by old bytes and the record read could be the
    // previous job's.
    const size_t before = io::test::readFile(cups_->allJobs("LetterDesk")).size();
    ASSERT_NO_THROW(
        cups::printFile("LetterDesk", path.c_str(), c.title.c_str(), "application/pdf", false));
    ASSERT_TRUE(printtest::waitForSize(cups_->allJobs("LetterDesk"), before + std::strlen(kPdf)))
        << "waited 30 s for the job to reach " << cups_->allJobs("LetterDesk") << "\n"
        << cups_->logTail();
    const std::vector<std::string> job = lines(io::test::readFile(cups_->jobRecord("LetterDesk")));
    ASSERT_EQ(job.size(), 3u);
    EXPECT_EQ(job[2], c.shown);
  }
}

TEST_F(CupsIntegration, AnUnknownPrinterFailsBeforeAnythingIsSent) {
  const std::string path = writeScratch(*cups_, "lost.pdf", kPdf);
  const int before = jobCount();
  try {
    cups::printFile("NoSuchQueue", path.c_str(), "Lost report", "application/pdf", false);
    FAIL() << "printing to an unknown printer succeeded";
  } catch (const cups::PrintFailed& e) {
    // The message names the title and the printer, not the path of the file.
    EXPECT_STREQ(e.msg(), "Failed to print 'Lost report' to unknown printer 'NoSuchQueue'");
    EXPECT_STREQ(e.type(), "PrintFailed");
  }
  // An unchanged count shows that no job was created and then abandoned on the server.
  EXPECT_EQ(jobCount(), before);
}

TEST_F(CupsIntegration, AJobThePrinterRefusesFailsWithTheServersReason) {
  ASSERT_TRUE(cups_->addFileQueue("Refusing", cups_->a4Ppd(), "Refusing"));
  // The queue exists but takes no jobs, so the lookup succeeds and the failure comes from the
  // server's answer, unlike with an unknown printer.
  ASSERT_EQ(cups_->run({"cupsreject", "Refusing"}), 0);
  const std::string path = writeScratch(*cups_, "refused.pdf", kPdf);
  try {
    cups::printFile("Refusing", path.c_str(), "Refused", "application/pdf", false);
    FAIL() << "a printer that rejects jobs took one";
  } catch (const cups::PrintFailed& e) {
    // CUPS keeps the text of the last error per thread, so it must be read here before another
    // CUPS call replaces it.
    EXPECT_EQ(
        std::string(e.msg()),
        std::string("Failed to print 'Refused' to printer 'Refusing': ") + cupsLastErrorString());
  }
  EXPECT_TRUE(cups::removePrinter("Refusing"));
}

TEST_F(CupsIntegration, AQtmQueueIsAddedChangedAndRemoved) {
  // The target and the format passed apart are joined in the device URI: 501@bob and PDF give
  // qtm:/PDF/501@bob.
  ASSERT_TRUE(cups::addPrinter("qtm-bob", "Bob's desk via Tolmar", cups_->a4Ppd().c_str(),
                               "501@bob", "bob", "PDF"))
      << cups_->logTail();
  EXPECT_EQ(cups::lastError(), IPP_STATUS_OK);
  EXPECT_EQ(print::getPrinterDeviceUri("qtm-bob").value_or("<none>"), "qtm:/PDF/501@bob");
  EXPECT_EQ(printerAttribute("qtm-bob", "printer-info"),
            std::vector<std::string>{"Bob's desk via Tolmar"});
  EXPECT_EQ(printerAttribute("qtm-bob", "requesting-user-name-allowed"),
            std::vector<std::string>{"bob"});
  // Under this policy a job that fails is dropped, where stopping the printer would hold up the
  // jobs after it.
  EXPECT_EQ(printerAttribute("qtm-bob", "printer-error-policy"),
            std::vector<std::string>{"abort-job"});
  {
    cups::Ppd ppd("qtm-bob");
    // Sizes are in points. A4 is about 595.28 by 841.89, so the tolerance of 1 allows for a PPD
    // that rounds.
    EXPECT_NEAR(ppd.pageWidth("A4"), 595, 1);
    EXPECT_NEAR(ppd.pageLength("A4"), 842, 1);
    EXPECT_NEAR(ppd.pageWidth("Letter"), 612, 1);
    EXPECT_NEAR(ppd.pageLength("Letter"), 792, 1);
  }

  // The same queue again changes it.
  ASSERT_TRUE(
      cups::addPrinter("qtm-bob", "Bob's desk via Tolmar", nullptr, "501@bob", "bob", "ZRLE"));
  EXPECT_EQ(print::getPrinterDeviceUri("qtm-bob").value_or("<none>"), "qtm:/ZRLE/501@bob");
  // The new name replaces the list instead of joining it: bob is no longer allowed.
  ASSERT_TRUE(cups::setAllowedUsers("qtm-bob", "alice"));
  EXPECT_EQ(printerAttribute("qtm-bob", "requesting-user-name-allowed"),
            std::vector<std::string>{"alice"});

  ASSERT_TRUE(cups::removePrinter("qtm-bob"));
  EXPECT_FALSE(print::getPrinterDeviceUri("qtm-bob"));
  cups::Dests dests;
  EXPECT_EQ(dests.find("qtm-bob"), nullptr);
  // The removed queue must be gone from all three views: its device URI, the list of destinations
  // and its PPD.
  EXPECT_THROW(cups::Ppd("qtm-bob"), cups::PrintFailed);
}

TEST_F(CupsIntegration, NamesThatWouldChangeTheServersPathsAreRefused) {
  // None of these reaches the print server, so nothing changes there.
  EXPECT_FALSE(cups::removePrinter("../jobs"));
  // A queue name becomes part of a path such as /printers/A4Desk, where a slash, dots, a question
  // mark or a hash would address something else.
  EXPECT_FALSE(cups::removePrinter("A4Desk/../LetterDesk"));
  EXPECT_FALSE(cups::removePrinter("A4Desk?x=1"));
  EXPECT_FALSE(cups::removePrinter(""));
  // CUPS allows at most 127 characters in a queue name, so this is the shortest one that is too
  // long.
  EXPECT_FALSE(cups::removePrinter(std::string(128, 'q').c_str()));
  EXPECT_FALSE(print::getPrinterDeviceUri("A4Desk#x"));
  EXPECT_THROW(cups::Ppd("../printers/A4Desk"), cups::PrintFailed);
  EXPECT_FALSE(cups::setAllowedUsers("A4 Desk", "alice"));
  // Here the queue name is good, but the target, and on the next line the format, would add
  // characters to the device URI that change how it reads.
  EXPECT_FALSE(cups::addPrinter("qtm-eve", "Eve", nullptr, "501@eve/../x", "eve", "PDF"));
  EXPECT_FALSE(cups::addPrinter("qtm-eve", "Eve", nullptr, "501@eve", "eve", "PDF?x"));
  EXPECT_FALSE(print::getPrinterDeviceUri("qtm-eve"));
  cups::Dests dests;
  // The refused calls have neither removed one of the suite's queues nor left a new one behind.
  EXPECT_EQ(dests.count(), 2);
  EXPECT_TRUE(print::getPrinterDeviceUri("A4Desk"));
}

// An older library without ippNewRequest, cupsLastErrorString and
// httpAssembleURI: the binding's own code stands in for them.
TEST_F(CupsIntegration, TheFallbacksServeALibraryWithoutThreeFunctions) {
  {
    plat::DynamicLib probe(QTM_CUPS_SHIM, "ippNewRequest", true);
    ASSERT_EQ(probe.fn(), nullptr) << "the shim still has ippNewRequest";
    // A library that failed to load would give a null function as well. Finding ippNew in it
    // proves that the null above means a missing function.
    plat::DynamicLib other(QTM_CUPS_SHIM, "ippNew", true);
    ASSERT_NE(other.fn(), nullptr) << "the shim did not load: " << dlerror();
  }
  cups::LibraryOverride shim(QTM_CUPS_SHIM);
  {
    cups::IppRequest req("A4Desk", IPP_OP_GET_PRINTER_ATTRIBUTES);
    ASSERT_TRUE(req.valid());
    EXPECT_EQ(ippGetRequestId(req.request()), 1);
    EXPECT_EQ(ippGetOperation(req.request()), IPP_OP_GET_PRINTER_ATTRIBUTES);
    std::vector<std::string> names;
    for (ipp_attribute_t* a = ippFirstAttribute(req.request()); a;
         a = ippNextAttribute(req.request()))
      names.emplace_back(ippGetName(a));
    EXPECT_EQ(names, (std::vector<std::string>{"attributes-charset", "attributes-natural-language",
                                               "printer-uri"}));
    ipp_attribute_t* uri = ippFindAttribute(req.request(), "printer-uri", IPP_TAG_URI);
    ASSERT_NE(uri, nullptr);
    // Without httpAssembleURI the binding puts this address together by itself, and it must come
    // out in the same form.
    EXPECT_STREQ(ippGetString(uri, 0, nullptr), "ipp://localhost/printers/A4Desk");
  }
  // Whole operations work through them.
  EXPECT_EQ(print::getPrinterDeviceUri("A4Desk").value_or("<none>"),
            "file://" + cups_->deviceFile("A4Desk"));
  ASSERT_TRUE(cups::addPrinter("qtm-old", "Old library", nullptr, "502@old", "old", "PS"));
  EXPECT_EQ(print::getPrinterDeviceUri("qtm-old").value_or("<none>"), "qtm:/PS/502@old");
  EXPECT_TRUE(cups::removePrinter("qtm-old"));

  ASSERT_TRUE(cups_->addFileQueue("OldRefusing", cups_->a4Ppd(), "Refusing"));
  ASSERT_EQ(cups_->run({"cupsreject", "OldRefusing"}), 0);
  const std::string path = writeScratch(*cups_, "old.pdf", kPdf);
  try {
    cups::printFile("OldRefusing", path.c_str(), "Old", "application/pdf", false);
    FAIL() << "a printer that rejects jobs took one";
  } catch (const cups::PrintFailed& e) {
    // Without cupsLastErrorString the reason is the general text for the status code, so the
    // expected message is built from ippErrorString here, not from the server's own words.
    EXPECT_EQ(std::string(e.msg()),
              std::string("Failed to print 'Old' to printer 'OldRefusing': ") +
                  ippErrorString(cupsLastError()));
  }
  EXPECT_TRUE(cups::removePrinter("OldRefusing"));
}

}  // namespace
