/*
 * Runs one table of input, reader and expected text through three setups: all bytes in memory,
 * refills of one to five bytes, and a source that keeps blocking and makes the reader start again
 * from its checkpoint. Each reader turns what it read into text, and exceptions become text too,
 * so a single comparison covers success and failure. The tests after the table deal with what it
 * cannot express: item counts, checkpoint movement, line length limits and the limit on repeated
 * random draws.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "TrickleInStream.h"
#include "plat/BinToHex.h"
#include "plat/DString.h"
#include "plat/Utf8.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"

namespace rdr {
namespace {

using Reader = std::function<std::string(InStream&)>;

std::string hex(const void* p, size_t n) { return plat::binToHex(n, p).c_str(); }

// Reads one line and makes the NUL flag visible by adding "<nul>" to it. The string is built from
// text.length(), because c_str() alone would end at an embedded NUL.
std::string line(InStream& in, int32_t max = 0) {
  plat::DString text;
  bool nul = false;
  in.readLine(text, max, &nul);
  std::string s(text.c_str(), text.length());
  return nul ? s + "<nul>" : s;
}

// Runs a reader; an exception becomes "!" and its message.
std::string run(const Reader& reader, InStream& in) {
  try {
    // A BlockException must leave this function untouched, since the resuming test catches it to
    // try again. Turned into text, it would end that test's loop with a wrong result.
    return reader(in);
  } catch (const BlockException&) {
    throw;
  } catch (const plat::Exception& e) {
    return std::string("!") + e.msg();
  }
}

// One row of the table. An expected text that starts with "!" stands for an exception with that
// message.
struct Case {
  const char* name;
  std::string input;
  Reader reader;
  std::string expected;
};

// Takes int values so that 0xff and the like can be listed without a narrowing error where char is
// signed.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

const std::vector<Case>& cases() {
  // Built once and shared by the three table tests, which run a reader many times and may abandon
  // it halfway. A reader must therefore keep its state in local variables and start afresh on each
  // call.
  static const std::vector<Case> c = {
      {"typed items",
       bytes({0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e,
              0x0f, 0xff, 0xfe}),
       [](InStream& in) {
         char buf[80];
         uint8_t a = in.readU8();
         uint16_t b = in.readU16();
         uint32_t c = in.readU32();
         uint64_t d = in.readU64();
         int16_t e = in.readS16();
         // Integers are read high byte first: 02 03 gives 0203, and the last two bytes ff fe give
         // 0xfffe, which is -2 as a signed 16-bit value.
         snprintf(buf, sizeof buf, "%02x %04x %08x %016llx %d", a, b, c,
                  static_cast<unsigned long long>(d), e);
         return std::string(buf);
       },
       "81 0203 04050607 08090a0b0c0d0e0f -2"},
      {"bytes in place or copied", "0123456789abcdef",
       [](InStream& in) {
         char buf[16];
         // The result may point into the stream's own buffer or into buf, so only p may be used
         // afterwards. The final position is 10 read + 2 skipped + 4 copied = 16.
         const uint8_t* p = in.readBytes(buf, 10);
         std::string s(reinterpret_cast<const char*>(p), 10);
         in.skip(2);
         char rest[4];
         in.copyBytes(rest, 4);
         return s + "|" + std::string(rest, 4) + "|" + std::to_string(in.pos());
       },
       "0123456789|cdef|16"},
      {"length-prefixed strings", bytes({0, 0, 0, 3, 'a', 'b', 'c', 2, 'h', 'i', 0, 0, 0, 0}),
       [](InStream& in) {
         // The first and third strings carry a four-byte length, the second a one-byte length. A
         // length of zero gives an empty string and reads no body.
         std::string a = in.readString(3).c_str();
         std::string b = in.readString8().c_str();
         std::string c = in.readString(0).c_str();
         return a + "|" + b + "|" + c + "|";
       },
       "abc|hi||"},
      {"string one above the maximum", bytes({0, 0, 0, 4, 'a', 'b', 'c', 'd'}),
       [](InStream& in) {
         try {
           in.readString(3);
         } catch (const StringTooLongException& e) {
           // Position 4 shows that the length was consumed but none of the body, so the limit is
           // applied before any text is read.
           return std::string(e.msg()) + "@" + std::to_string(in.pos());
         }
         return std::string("no exception");
       },
       "String exceeds maximum length@4"},
      {"string repaired", bytes({0, 0, 0, 3, 'a', 0xff, 'b'}),
       [](InStream& in) { return hex(in.readString(10, true).c_str(), 5); }, "61efbfbd62"},
      {"string cut short", bytes({0, 0, 0, 9, 'a'}),
       [](InStream& in) { return std::string(in.readString(10).c_str()); },
       "!End of in-memory input stream"},
      {"lines with CR LF", "ab\r\ncd",
       [](InStream& in) {
         // The last line has no line feed; the end of the data ends it as well, without an
         // exception.
         std::string a = line(in);
         return a + "|" + line(in);
       },
       "ab|cd"},
      {"CR inside a line is dropped", "a\rb\nc\r\r\n\n",
       [](InStream& in) {
         // The input holds three lines: "a\rb" becomes "ab", "c\r\r" becomes "c", and the last is
         // empty. The empty line is a real result, distinct from the end of the data.
         std::string a = line(in);
         std::string b = line(in);
         return a + "|" + b + "|" + line(in);
       },
       "ab|c|"},
      {"NUL is kept and reported", std::string("a\0b\nc\n", 6),
       [](InStream& in) {
         // The text has 8 bytes: a, NUL, b and the five of "<nul>". It is compared in hex so that
         // the NUL takes part.
         std::string a = line(in);
         return hex(a.data(), a.size()) + "|" + line(in);
       },
       hex("a\0b<nul>", 8) + "|c"},
      {"line at the cap", "abc\nabcd\n",
       [](InStream& in) {
         std::string a = line(in, 3);
         // The old content "junk" shows that a failed readLine leaves the text empty rather than
         // unchanged or partly filled.
         plat::DString text("junk");
         try {
           in.readLine(text, 3);
         } catch (const StringTooLongException&) {
           return a + "|too long, kept '" + text.c_str() + "'";
         }
         return a + "|no exception";
       },
       "abc|too long, kept ''"},
      {"end of data with nothing read", "x\n",
       [](InStream& in) {
         // Uses up the only line. The next call has read no character when the data ends, so it
         // throws instead of returning an empty line.
         line(in);
         return line(in);
       },
       "!End of in-memory input stream"},
      {"uniform values", bytes({0, 0, 0, 5, 0x80, 0, 0, 8, 0x12, 0x34, 0x56, 0x78}),
       [](InStream& in) {
         // 5 lies below the threshold of bound 0x80000001 and is drawn again.
         uint32_t a = in.readUniformU32(0x80000001u);
         // The threshold for the first bound is 2^32 mod 0x80000001 = 0x7fffffff. The second draw,
         // 0x80000008, is above it and leaves 7 modulo the bound. A bound of 0 returns the 32 bits
         // as they come: 0x12345678 is 305419896.
         uint32_t b = in.readUniformU32(0);
         return std::to_string(a) + " " + std::to_string(b);
       },
       "7 305419896"},
  };
  return c;
}

// The direct form over all of the input at once.
TEST(InStreamTest, ReaderCasesOverMemory) {
  for (const Case& c : cases()) {
    if (c.expected.empty()) continue;
    MemInStream in(c.input.data(), static_cast<int32_t>(c.input.size()));
    EXPECT_EQ(c.expected, run(c.reader, in)) << c.name;
  }
}

// Adapts expected texts written for the memory source; other texts pass through unchanged.
std::string endText(const std::string& expected) {
  // The trickle source ends with its own text.
  const std::string mem = "!End of in-memory input stream";
  return expected == mem ? "!End of trickle stream" : expected;
}

// Items straddle refills of every small size; the result never changes.
TEST(InStreamTest, ReaderCasesAcrossRefills) {
  for (const Case& c : cases()) {
    if (c.expected.empty()) continue;
    for (int32_t chunk = 1; chunk <= 5; chunk++) {
      for (bool rewindable : {true, false}) {
        TrickleInStream::Options o;
        o.chunk = chunk;
        o.rewindable = rewindable;
        TrickleInStream in(c.input, o);
        EXPECT_EQ(endText(c.expected), run(c.reader, in))
            << c.name << " chunk " << chunk << (rewindable ? "" : " non-rewindable");
      }
    }
  }
}

// A parser on a source that keeps saying "would block" restarts each step
// from its checkpoint and ends with the same result.
TEST(InStreamTest, ReaderCasesResumedAfterWouldBlock) {
  for (const Case& c : cases()) {
    if (c.expected.empty()) continue;
    for (int32_t chunk : {1, 3}) {
      for (bool throwBlock : {false, true}) {
        TrickleInStream::Options o;
        o.chunk = chunk;
        o.blockBeforeRefill = true;
        o.throwBlock = throwBlock;
        TrickleInStream in(c.input, o);
        // Each retry starts from this checkpoint, so it has to be set before the first attempt.
        in.setCheckpoint();
        std::string result;
        int attempts = 0;
        for (;;) {
          attempts++;
          try {
            result = run(c.reader, in);
            break;
          } catch (const BlockException&) {
            // A blocked read must put the stream back at its checkpoint before the exception
            // arrives here. Otherwise the next attempt would start in the middle of the input.
            // ASSERT also leaves the loop on failure, which would otherwise spin.
            ASSERT_EQ(in.checkpointPos(), in.pos()) << "rewound to the checkpoint";
          }
        }
        EXPECT_EQ(endText(c.expected), result) << c.name << " chunk " << chunk;
        // A single attempt would mean the source never blocked and the case proved nothing about
        // resuming.
        EXPECT_GT(attempts, 1) << c.name;
      }
    }
  }
}

// On entry n is the largest number of items wanted, on return the number delivered. An item split
// by a refill is put together in buf, which has room for just one, so the caller must read through
// p. The 8 input bytes hold two whole items of 3 bytes.
TEST(InStreamTest, GetItemsGivesWholeContiguousItemsOrOneCopy) {
  for (int32_t chunk = 1; chunk <= 8; chunk++) {
    TrickleInStream::Options o;
    o.chunk = chunk;
    TrickleInStream in("abcdefgh", o);
    std::string all;
    int32_t items = 0;
    while (items < 2) {
      char buf[3];
      int32_t n = 5;
      const uint8_t* p = in.getItems(buf, 3, &n);
      ASSERT_GE(n, 1);
      all.append(reinterpret_cast<const char*>(p), n * 3);
      items += n;
    }
    EXPECT_EQ("abcdef", all.substr(0, 6)) << chunk;
  }
}

TEST(InStreamTest, GetItemsNoWaitAnswersNullWhenShort) {
  TrickleInStream::Options o;
  o.chunk = 2;
  o.blockAtEnd = true;
  TrickleInStream in("ab", o);
  int32_t n = 4;
  // Only "ab" has arrived, short of the 4 bytes of one item. The call answers null and keeps those
  // bytes, as the later "abcd" shows.
  EXPECT_EQ(nullptr, in.getItemsNoWait(4, &n, false));
  in.feed("cd");
  in.setChunk(4);
  // The call reports its count through n, so n is set again before it is reused.
  n = 4;
  const uint8_t* p = in.getItemsNoWait(4, &n, false);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1, n);
  EXPECT_EQ("abcd", std::string(reinterpret_cast<const char*>(p), 4));
}

// The first two reads use up the first chunk, and the third needs a refill at position 2. The
// checkpoint moves from 0 to 2, so the earlier bytes can no longer be returned to and rewind is
// refused.
TEST(InStreamTest, CheckOnNonRewindableStreamMovesTheCheckpoint) {
  TrickleInStream::Options o;
  o.chunk = 2;
  o.rewindable = false;
  TrickleInStream in("abcd", o);
  in.setCheckpoint();
  in.readU8();
  in.readU8();
  in.readU8();  // refills, moving the checkpoint to the current position first
  EXPECT_EQ(2, in.checkpointPos());
  try {
    in.rewind();
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("Attempt to rewind a non-rewindable stream", e.msg());
  }
}

TEST(InStreamTest, Reposition) {
  std::string data = "0123456789";
  MemInStream in(data.data(), 10);
  in.skip(3);
  in.setCheckpoint();
  in.skip(4);
  // The checkpoint is at 3 and the reader at 7. Going back to 5 is allowed, while 2 lies before
  // the checkpoint and is refused.
  in.reposition(5);
  EXPECT_EQ('5', in.readU8());
  try {
    in.reposition(2);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("Can't reposition before checkpoint", e.msg());
  }
}

TEST(InStreamTest, CheckpointPinningAFullBufferIsReported) {
  // A zero-byte refill after a "successful" overrun means the item cannot fit.
  struct Pinned : InStream {
    uint8_t b[2] = {1, 2};
    // All three pointers stand at the end of b: nothing is unread and the checkpoint leaves no
    // space. Since overrun claims success without adding a byte, readU8 has to notice this itself
    // instead of reading past b or looping.
    Pinned() { ptr_ = end_ = checkpointPtr_ = b + 2; }
    int32_t pos() const override { return 0; }
    bool overrun(int32_t) override { return true; }
  } in;
  try {
    in.readU8();
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("InStream overrun: buffer size exceeded", e.msg());
  }
}

// The default limit is inclusive: 0x40000 characters pass, and the extra 'y' makes the line too
// long and leaves the text empty. A negative limit is refused before any input is consumed, so the
// position stays 0.
TEST(InStreamTest, ReadLineCapAndEdgeMaxima) {
  std::string big(0x40000, 'x');
  {
    MemInStream in(big.data(), static_cast<int32_t>(big.size()));
    plat::DString text;
    EXPECT_TRUE(in.readLine(text));  // default cap 262144, exactly reached at the end
    EXPECT_EQ(0x40000, text.length());
  }
  {
    std::string over = big + "y\n";
    MemInStream in(over.data(), static_cast<int32_t>(over.size()));
    plat::DString text;
    EXPECT_THROW(in.readLine(text), StringTooLongException);
    EXPECT_EQ(0, text.length());
  }
  {
    MemInStream in("abc\n", 4);
    plat::DString text;
    EXPECT_THROW(in.readLine(text, -1), StringTooLongException);
    EXPECT_EQ(0, in.pos());
  }
}

// At INT32_MAX a limit plus one no longer fits in an int32_t, so these values show that the limit
// arithmetic does not wrap and reject short lines.
TEST(InStreamTest, ReadLineTakesTheLargestLimits) {
  for (int32_t max : {INT32_MAX, INT32_MAX - 1}) {
    SCOPED_TRACE(max);
    TrickleInStream in(std::string("first line\r\nsecond"), TrickleOptions{.chunk = 3});
    EXPECT_EQ("first line", line(in, max));
    EXPECT_EQ("second", line(in, max));
    EXPECT_THROW(line(in, max), EndOfStream);
  }
}

TEST(InStreamTest, ReadLineRepairReportsWhetherTextWasValid) {
  // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it. The second line is
  // therefore repaired, and readLine returns false to say so.
  std::string data = "ok\n\xc3\x28x\n";
  MemInStream in(data.data(), static_cast<int32_t>(data.size()));
  plat::DString text;
  EXPECT_TRUE(in.readLine(text, 0, nullptr, true));
  EXPECT_STREQ("ok", text.c_str());
  EXPECT_FALSE(in.readLine(text, 0, nullptr, true));
  EXPECT_TRUE(plat::isValidUtf8(text.c_str()));
}

TEST(InStreamTest, ReadDStringAndMBuf) {
  std::string data = std::string("ab\0c", 4) + "wxyz";
  MemInStream in(data.data(), static_cast<int32_t>(data.size()));
  plat::DString text;
  in.readDString(4, text);
  EXPECT_EQ(4, text.length());
  // Comparing 5 bytes covers the embedded NUL as well as the terminator behind the 4 characters.
  EXPECT_EQ(0, std::memcmp(text.c_str(), "ab\0c", 5));
  plat::MBuf m = in.readMBuf(4);
  EXPECT_EQ(4, m.size());
  EXPECT_FALSE(m.secure());
  EXPECT_EQ('z', m[3]);
}

}  // namespace
}  // namespace rdr

namespace rdr {
namespace {

// Nine rejected draws of 4 bytes use 36 of the 40 bytes; then a value is returned anyway, so a
// source of constant zeros cannot hold the reader forever. With bound 1 the threshold is 0, so the
// first draw is accepted and the result is 0.
TEST(InStreamTest, UniformValuesStopAfterNineDraws) {
  std::string zeros(40, '\0');
  MemInStream in(zeros.data(), 40);
  EXPECT_EQ(0u, in.readUniformU32(3));  // 0 is below the threshold 1 every time
  EXPECT_EQ(36, in.pos());
  std::string any = "\xde\xad\xbe\xef";
  MemInStream one(any.data(), 4);
  EXPECT_EQ(0u, one.readUniformU32(1));
}

}  // namespace
}  // namespace rdr
