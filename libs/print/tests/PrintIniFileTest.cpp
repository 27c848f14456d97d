#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "print/PrintIniFile.h"
#include "rdr/MemInStream.h"

namespace {

using Files = std::vector<std::string>;

print::PrintIniFile parse(const std::string& text) {
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  return print::PrintIniFile(in);
}

std::string errorOf(const std::string& text) {
  try {
    parse(text);
  } catch (const plat::Exception& e) {
    return std::string(e.type()) + "|" + e.msg();
  }
  return "<no error>";
}

const char* orNone(const char* s) { return s ? s : "<none>"; }

TEST(PrintIniFile, AJobAsTheBackEndWritesIt) {
  const print::PrintIniFile f = parse(
      "[Document]\nName=Quarterly report.pdf\nCopies=2\nCollate=1\nOrientation=1\n"
      "PaperSize=9\nPaperWidth=2100\nPaperLength=2970\nHorizontalResolution=600\n"
      "VerticalResolution=-600\n[Device]\nDeviceName=Office Laser via Tolmar from studio\n"
      "[TolmarPrinterInfo]\nRealPrinterName=Office_Laser\n[PDF]\nCount=1\n"
      "File0=/var/spool/qtm/job-7.pdf\n");
  EXPECT_EQ(f.documentName(), "Quarterly report.pdf");
  EXPECT_EQ(f.deviceName(), "Office Laser via Tolmar from studio");
  EXPECT_EQ(f.realPrinterName(), "Office_Laser");
  EXPECT_STREQ(orNone(f.format()), "PDF");
  EXPECT_EQ(f.files("PDF"), Files{"/var/spool/qtm/job-7.pdf"});
  EXPECT_EQ(f.copies(), 2);
  EXPECT_TRUE(f.collateGiven());
  EXPECT_EQ(f.collate(), 1);
  EXPECT_EQ(f.orientation(), 1);
  EXPECT_EQ(f.paperSize(), 9);
  EXPECT_EQ(f.paperWidth(), 2100);
  EXPECT_EQ(f.paperLength(), 2970);
  EXPECT_EQ(f.horizontalResolution(), 600);
  EXPECT_EQ(f.verticalResolution(), -600);
}

TEST(PrintIniFile, EdgeCasesOfTheLayout) {
  struct Case {
    const char* what;
    const char* text;
    const char* format;
    const char* section;  // whose files are checked
    Files files;
    std::string name;
    int32_t copies;
    bool collateGiven;
  } cases[] = {
      {"nothing at all", "", nullptr, "PDF", {}, "", 0, false},
      {"comments only", ";[PDF]\n;File0=a\n\n;x\n", nullptr, "PDF", {}, "", 0, false},
      {"ZRLE comes before PS",
       "[PS]\nFile0=p\n[ZRLE]\nFile0=z\n",
       "ZRLE",
       "ZRLE",
       {"z"},
       "",
       0,
       false},
      {"PDF comes before PS", "[PS]\nFile0=p\n[PDF]\nFile0=d\n", "PDF", "PS", {"p"}, "", 0, false},
      {"a lower-case section does not count",
       "[zrle]\nFile0=z\n",
       nullptr,
       "zrle",
       {"z"},
       "",
       0,
       false},
      {"a format section without files", "[PDF]\nCount=0\n", nullptr, "PDF", {}, "", 0, false},
      {"files in the order of the lines",
       "[ZRLE]\nCount=2\nFile2=second\nFile1=first\n",
       "ZRLE",
       "ZRLE",
       {"second", "first"},
       "",
       0,
       false},
      {"what counts as a file key",
       "[PS]\nFile=a\nFile1x=b\nFile99999999999=c\nfile1=d\nFile 3=e\nFile-4=f\nFile+5=g\n"
       "Files1=h\nFile7=\n",
       "PS",
       "PS",
       {"e", "f", "g", ""},
       "",
       0,
       false},
      {"files before any section", "File0=x\n[PS]\n", nullptr, "", {"x"}, "", 0, false},
      {"a space before = makes another key",
       "[Document]\nName =x\nCopies =3\n",
       nullptr,
       "PDF",
       {},
       "",
       0,
       false},
      {"values keep their spaces and =",
       "[Document]\nName= a=b \n",
       nullptr,
       "PDF",
       {},
       " a=b ",
       0,
       false},
      {"a later name replaces the first",
       "[Document]\nName=one\nName=two\n",
       nullptr,
       "PDF",
       {},
       "two",
       0,
       false},
      {"CR LF line ends",
       "[Document]\r\nName=t\r\nCopies=4\r\n[PDF]\r\nFile0=a.pdf\r\n",
       "PDF",
       "PDF",
       {"a.pdf"},
       "t",
       4,
       false},
      {"text after ] is ignored", "[PDF] trailing\nFile0=a\n", "PDF", "PDF", {"a"}, "", 0, false},
      {"numbers as the C library reads them",
       "[Document]\nCopies=  +12abc\nCollate=x\n",
       nullptr,
       "PDF",
       {},
       "",
       12,
       true},
      {"a number beyond 32 bits is clamped",
       "[Document]\nCopies=99999999999\n",
       nullptr,
       "PDF",
       {},
       "",
       INT32_MAX,
       false},
      {"a last line without LF", "[PDF]\nFile0=a", "PDF", "PDF", {"a"}, "", 0, false},
      {"keys of other sections are not the document's",
       "[Device]\nName=n\nCopies=3\n[Other]\nName=m\n",
       nullptr,
       "PDF",
       {},
       "",
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const print::PrintIniFile f = parse(c.text);
    EXPECT_STREQ(orNone(f.format()), orNone(c.format));
    EXPECT_EQ(f.files(c.section), c.files);
    EXPECT_EQ(f.documentName(), c.name);
    EXPECT_EQ(f.copies(), c.copies);
    EXPECT_EQ(f.collateGiven(), c.collateGiven);
  }
}

TEST(PrintIniFile, BadLinesAndOversizedInputEndTheRead) {
  std::string manySections;
  for (uint32_t i = 0; i <= print::IniParser::kMaxSections; i++) manySections += "[S]\n";
  std::string manyFiles = "[PDF]\n";
  for (size_t i = 0; i <= print::PrintIniFile::kMaxFiles; i++) manyFiles += "File1=a\n";
  std::string manyPairs = "[Document]\n";
  for (uint32_t i = 0; i <= print::IniParser::kMaxPairs; i++) manyPairs += "Copies=1\n";
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"a section without ]", "[Document\n", "|bad Section"},
      {"a pair without =", "[Document]\nCopies\n", "|bad Name/Value pair"},
      {"an error after good lines", "[PDF]\nFile0=a\n[Bad\n", "|bad Section"},
      {"too many sections", manySections, "|too many sections"},
      {"too many pairs", manyPairs, "|too many Name/Value pairs"},
      {"too many files", manyFiles, "|too many files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(c.text), c.error);
  }
}

// A line past 4096 bytes is cut there, at a character's start, and the job
// goes on with the lines after it.
TEST(PrintIniFile, AnOverlongLineIsCutAndTheRestRead) {
  struct Case {
    const char* what;
    std::string name;
    std::string read;
  } cases[] = {
      {"4096 bytes", std::string(4091, 'x'), std::string(4091, 'x')},
      {"4097 bytes", std::string(4092, 'x'), std::string(4091, 'x')},
      {"a megabyte", std::string(1 << 20, 'x'), std::string(4091, 'x')},
      {"a letter across the cut", std::string(4090, 'x') + "\xc3\xa9", std::string(4090, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const print::PrintIniFile f = parse("[Document]\nName=" + c.name + "\nCopies=3\n");
    EXPECT_EQ(f.documentName(), c.read);
    EXPECT_EQ(f.copies(), 3);
  }
}

TEST(PrintIniFile, ReadsAFileAndFailsOnAMissingOne) {
  char path[] = "/tmp/qtm-printini-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "[Document]\nName=From disk\n[PS]\nFile0=one.ps\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  print::PrintIniFile f(path);
  EXPECT_EQ(f.documentName(), "From disk");
  EXPECT_STREQ(orNone(f.format()), "PS");
  unlink(path);
  EXPECT_THROW(print::PrintIniFile missing(path), plat::Exception);
}

}  // namespace
