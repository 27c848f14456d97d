/*
 * Checks that text appended through a TextWriter lands in the stream under it and stays readable
 * as a C string. The terminating NUL lies just past length() and is overwritten by the next
 * append, which lets the tests read data() directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "rdr/Exceptions.h"
#include "rdr/MemOutStream.h"
#include "rdr/TextWriter.h"

namespace rdr {
namespace {

const char* text(MemOutStream& out) { return reinterpret_cast<const char*>(out.data()); }

TEST(TextWriterTest, AppendKeepsANulAfterTheText) {
  MemOutStream out(0);
  TextWriter w(out);
  w.append("abc");
  EXPECT_EQ(3, out.length());
  EXPECT_EQ(0, out.data()[3]);
  w.append("defgh", 2);
  w.append("xy\0z", 4);  // stops at the NUL
  w.append("ignored", 0);
  EXPECT_STREQ("abcdexy", text(out));
  EXPECT_EQ(7, out.length());
}

TEST(TextWriterTest, AppendfGrowsTheStreamForLongText) {
  MemOutStream out(8);
  TextWriter w(out);
  std::string big(5000, 'q');
  w.appendf("<%s|%d>", big.c_str(), 42);
  EXPECT_EQ("<" + big + "|42>", std::string(text(out)));
  // The five extra bytes are "<", "|", "42" and ">".
  EXPECT_EQ(static_cast<int32_t>(big.size() + 5), out.length());
  w.appendf("%s", "");
  EXPECT_EQ(static_cast<int32_t>(big.size() + 5), out.length());
}

TEST(TextWriterTest, AppendRepeated) {
  MemOutStream out(0);
  TextWriter w(out);
  w.appendRepeated('-', 3);
  w.appendRepeated(0xE9, 3);     // two bytes each
  w.appendRepeated(0x1F600, 1);  // four bytes
  w.appendRepeated('x', 0);
  EXPECT_STREQ("---\xc3\xa9\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80", text(out));
  // 3 dashes, 3 characters of 2 bytes and one of 4 make 3 + 6 + 4 = 13.
  EXPECT_EQ(13, out.length());
  // One past the last Unicode code point, 0x10FFFF.
  EXPECT_THROW(w.appendRepeated(0x110000, 1), plat::Exception);
}

TEST(TextWriterTest, FullStreamPassesItsError) {
  MemOutStream out(4, 6);
  TextWriter w(out);
  EXPECT_THROW(w.appendf("%s", "too long text"), OutStreamFull);
}

}  // namespace
}  // namespace rdr
