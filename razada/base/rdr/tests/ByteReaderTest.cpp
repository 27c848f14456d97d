#include <gtest/gtest.h>

#include <string>

#include "TrickleInStream.h"
#include "rdr/ByteReader.h"
#include "rdr/MemInStream.h"

namespace rdr {
namespace {

TEST(ByteReaderTest, InPlaceWhenContiguous) {
  MemInStream in("abcdef", 6);
  ByteReader r;
  r.init(&in, 4);
  ByteReader::Data d = r.getData(true);
  ASSERT_NE(nullptr, d.ptr);
  EXPECT_EQ(in.getPtr() - 4, d.ptr);  // a pointer into the window
  EXPECT_EQ("abcd", std::string(reinterpret_cast<const char*>(d.ptr), 4));
  r.reset();
  r.init(&in, 2, nullptr, true);
  d = r.getData(true);
  EXPECT_EQ("ef", std::string(reinterpret_cast<const char*>(d.ptr), 2));
  EXPECT_NE(in.getPtr() - 2, d.ptr);  // copied
}

TEST(ByteReaderTest, ResumesAcrossWouldBlock) {
  TrickleInStream::Options o;
  o.chunk = 3;
  o.blockAtEnd = true;
  TrickleInStream in("", o);
  ByteReader r;
  r.init(&in, 10);
  EXPECT_EQ(nullptr, r.getData(false).ptr);
  in.feed("0123");
  r.init(&in, 10);  // the same length: the read goes on
  EXPECT_EQ(nullptr, r.getData(false).ptr);
  EXPECT_EQ(4, r.have());
  in.feed("456789tail");
  ByteReader::Data d = r.getData(false);
  ASSERT_NE(nullptr, d.ptr);
  EXPECT_EQ("0123456789", std::string(reinterpret_cast<const char*>(d.ptr), 10));
  r.reset();
  EXPECT_EQ('t', in.readU8());
}

TEST(ByteReaderTest, InitWithAnotherLengthWhileBusyFails) {
  TrickleInStream::Options o;
  o.blockAtEnd = true;
  TrickleInStream in("ab", o);
  ByteReader r;
  r.init(&in, 5);
  EXPECT_EQ(nullptr, r.getData(false).ptr);
  try {
    r.init(&in, 6);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("ByteReader::init: bad len", e.msg());
  }
  r.abort();
  EXPECT_TRUE(r.idle());
}

TEST(ByteReaderTest, SkipAcrossWouldBlock) {
  TrickleInStream::Options o;
  o.chunk = 2;
  o.blockAtEnd = true;
  TrickleInStream in("abc", o);
  ByteReader r;
  r.init(&in, 5);
  EXPECT_FALSE(r.skip(false));
  in.feed("dexyz");
  EXPECT_TRUE(r.skip(false));
  r.reset();
  EXPECT_EQ('x', in.readU8());
}

TEST(ByteReaderTest, ResumableStringRead) {
  TrickleInStream::Options o;
  o.chunk = 2;
  o.blockAtEnd = true;
  std::string msg = std::string("\0\0\0\x05hel", 7);
  TrickleInStream in(msg, o);
  ByteReader r;
  plat::String s;
  for (int i = 0; i < 10 && s.isNull(); i++) s = readString(r, in, 100, false);
  EXPECT_TRUE(s.isNull());
  in.feed("lo\xff");
  for (int i = 0; i < 10 && s.isNull(); i++) s = readString(r, in, 100, false);
  EXPECT_STREQ("hello", s.c_str());
  EXPECT_TRUE(r.idle());

  std::string tooLong = std::string("\0\0\0\x65", 4);
  MemInStream in2(tooLong.data(), 4);
  EXPECT_THROW(readString(r, in2, 100, false), StringTooLongException);
}

}  // namespace
}  // namespace rdr
