/*
 * Checks the printer description that is offered as a file without existing on disk: its name, its
 * exact text, its size, and the streams opened on it. Expected texts are written out in full, so a
 * changed key, order or line end fails the comparison. The stream test compares what is left to
 * read with the tail of content().
 */
#include <gtest/gtest.h>

#include <string>

#include "TestLocales.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "print/PrinterIniProxy.h"
#include "rdr/InStream.h"

namespace {

// A memory stream holds everything in its window.
std::string rest(const rdr::InStream& in) {
  return std::string(reinterpret_cast<const char*>(in.getPtr()),
                     reinterpret_cast<const char*>(in.getEnd()));
}

TEST(PrinterIniProxy, TheFileByteForByte) {
  // The expected names contain translated words, so the locale is fixed before a proxy is built.
  loctest::LocaleParamScope english("en_US");
  // Each row holds the constructor's arguments, then the expected name and text. An unknown paper
  // size leaves out the PaperSize line altogether. A "/" becomes "-" in the name, while
  // RealPrinterName keeps its own.
  struct Case {
    const char* what;
    const char* description;
    const char* formats;
    bool makeDefault;
    uint32_t paper;
    const char* real;
    const char* name;
    const char* content;
  } cases[] = {
      {"paper size known, not the default", "Office Laser", "PDF,PS", false, 9, "Office_Laser",
       "Office Laser via Tolmar from studio",
       "[TolmarPrinting]\nVersion=1.0\n[PrintSettings]\nPrintFormats=PDF,PS\nMakeDefault=0\n"
       "PaperSize=9\n[TolmarPrinterInfo]\nRealPrinterName=Office_Laser\n"},
      {"unknown paper size, made the default", "Office Laser", "PDF,ZRLE", true,
       print::PrinterIniProxy::kUnknownPaperSize, "Office_Laser",
       "Office Laser via Tolmar from studio",
       "[TolmarPrinting]\nVersion=1.0\n[PrintSettings]\nPrintFormats=PDF,ZRLE\nMakeDefault=1\n"
       "[TolmarPrinterInfo]\nRealPrinterName=Office_Laser\n"},
      {"a \"/\" in the description", "Floor 2/East", "PDF,PS", false, 1, "floor2/east",
       "Floor 2-East via Tolmar from studio",
       "[TolmarPrinting]\nVersion=1.0\n[PrintSettings]\nPrintFormats=PDF,PS\nMakeDefault=0\n"
       "PaperSize=1\n[TolmarPrinterInfo]\nRealPrinterName=floor2/east\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    print::PrinterIniProxy proxy(c.description, c.formats, c.makeDefault, c.paper, c.real,
                                 "studio");
    EXPECT_STREQ(proxy.name.get(), c.name);
    EXPECT_EQ(proxy.content(), c.content);
    EXPECT_EQ(proxy.size, std::string(c.content).size());
    EXPECT_EQ(proxy.flags, 0u);
    EXPECT_EQ(proxy.time1 + proxy.time2 + proxy.time3, 0u);
  }
}

TEST(PrinterIniProxy, TheHostNameComesFromTheSystem) {
  // Without the last argument the host name varies by machine, so only the description is looked
  // for.
  print::PrinterIniProxy proxy("Office", "PDF,PS", false, 9, "office");
  EXPECT_NE(std::string(proxy.name.get()).find("Office"), std::string::npos);
}

TEST(PrinterIniProxy, StreamsStartAtTheOffset) {
  print::PrinterIniProxy proxy("Office", "PDF,PS", false, 9, "office", "studio");
  const std::string& content = proxy.content();
  // The start, a point inside the text, and the exact end, which is valid and leaves nothing to
  // read.
  for (uint64_t start : {uint64_t{0}, uint64_t{17}, proxy.size}) {
    auto in = proxy.open(start, nullptr, nullptr);
    EXPECT_EQ(in->pos(), static_cast<int32_t>(start));
    EXPECT_EQ(rest(*in), content.substr(start)) << start;
  }
  // The offset comes from the peer: past the end it is refused, not fatal.
  try {
    proxy.open(proxy.size + 1, nullptr, nullptr);
    FAIL() << "an offset past the end was accepted";
  } catch (const plat::AssertionFail& e) {
    // Matching the condition's text shows that the range check refused the offset, not some other
    // assertion.
    EXPECT_NE(std::string(e.msg()).find("start <= size"), std::string::npos) << e.msg();
  }
}

}  // namespace
