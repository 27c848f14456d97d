// The device URI of the per-connection queues, read and built.
#include <gtest/gtest.h>

#include <string>

#include "plat/Exception.h"
#include "print/AddRemPrinter.h"

namespace {

// Checks the reader and the builder of the queues' device URIs, whose shape is
// qtm:/format/uid@name, against tables of good and bad input. The reader takes a uid from negative
// values up to 4294967295 and ends the name at the next slash. The builder must refuse whatever
// would not read back as the same parts.
TEST(DeviceUri, ReadsFormatUidAndName) {
  struct Case {
    const char* uri;
    bool ok;
    const char* format;
    int64_t uid;
    const char* name;
  } cases[] = {
      {"qtm:/PDF/-2@abc", true, "PDF", -2, "abc"},
      {"qtm:/ZRLE/1000@sock", true, "ZRLE", 1000, "sock"},
      {"qtm:/PS/4294967295@n", true, "PS", 4294967295ll, "n"},
      {"qtm:/PDF/1@n/more", true, "PDF", 1, "n"},
      {"qtm:/PDF/1000", false, "", 0, ""},
      {"qtm:/PDF/1000@", false, "", 0, ""},
      {"qtm:/PDF", false, "", 0, ""},
      {"ipp://host/printers/x", false, "", 0, ""},
      {"qtm:/PDF/x@n", false, "", 0, ""},
      {"qtm:/PDF/4294967296@n", false, "", 0, ""},
      {"qtm:/PDF/-2147483649@n", false, "", 0, ""},
      {"qtm:/PDF/@n", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    plat::String format, name;
    int64_t uid = 0;
    EXPECT_EQ(print::parseDeviceUri(c.uri, &format, &uid, &name), c.ok);
    // For a refused URI just the return value counts; the empty format and name in those rows are
    // fillers and are not compared.
    if (!c.ok) continue;
    EXPECT_STREQ(format.c_str(), c.format);
    EXPECT_EQ(uid, c.uid);
    EXPECT_STREQ(name.c_str(), c.name);
  }
  // Without the uid wanted, its text is not read.
  EXPECT_TRUE(print::parseDeviceUri("qtm:/PDF/x@n", nullptr, nullptr, nullptr));
}

TEST(DeviceUri, IsBuiltOnlyAsItReadsBack) {
  EXPECT_STREQ(print::makeDeviceUri("ZRLE", "1000@s").c_str(), "qtm:/ZRLE/1000@s");
  EXPECT_STREQ(print::makeDeviceUri("PDF", "-2@abc").c_str(), "qtm:/PDF/-2@abc");
  struct Bad {
    const char* format;
    const char* target;
  } bad[] = {
      {"PDF/0@x", "1000@s"},  // a format that would name uid 0
      {"pdf", "1000@s"},     {"PNG", "1000@s"},  {"", "1000@s"},  {"PDF", "1000@s/x"},
      {"PDF", "1000@a@b"},   {"PDF", "01000@s"}, {"PDF", "1000"}, {"PDF", "x@s"},
  };
  // Joined blindly, format PDF/0@x and target 1000@s would give qtm:/PDF/0@x/1000@s, which reads
  // as uid 0 and name x. Likewise 01000@s would come back as 1000@s.
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.format) + " " + b.target);
    EXPECT_THROW(print::makeDeviceUri(b.format, b.target), plat::Exception);
  }
}

}  // namespace
