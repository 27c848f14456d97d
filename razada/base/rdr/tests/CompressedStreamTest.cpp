#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "TrickleInStream.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/ZlibInStream.h"
#include "rdr/ZlibOutStream.h"
#include "rdr/ZstdInStream.h"

namespace rdr {
namespace {

std::string fixture(const char* name) {
  std::ifstream f(std::string(QTM_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f) << name;
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads n bytes in pieces, committing each with a checkpoint so the stream's
// buffer never has to hold more than a piece.
std::string readAll(InStream& in, size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    size_t piece = n - done < 777 ? n - done : 777;
    in.copyBytes(out.data() + done, static_cast<int32_t>(piece));
    in.setCheckpoint();
    done += piece;
  }
  return out;
}

std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "no exception";
}

// zlib's own inflate, for checking what the output stream makes.
std::string inflateWith(const std::string& data, int windowBits) {
  z_stream zs{};
  EXPECT_EQ(Z_OK, inflateInit2(&zs, windowBits));
  std::string out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buf[4096];
  int r;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    r = inflate(&zs, Z_SYNC_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (r == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
  inflateEnd(&zs);
  return out;
}

std::string str(const MemOutStream& m) {
  return std::string(reinterpret_cast<const char*>(m.data()), m.length());
}

TEST(CompressedStreamTest, InflatesPythonZlibDataInAnyPieces) {
  std::string plain = fixture("sample.bin");
  std::string packed = fixture("sample.bin.zlib");
  for (int32_t chunk : {1, 7, 4096, 1 << 20}) {
    TrickleOptions o;
    o.chunk = chunk;
    TrickleInStream src(packed, o);
    ZlibInStream zin;
    zin.setUnderlying(&src);
    EXPECT_EQ(plain, readAll(zin, plain.size())) << chunk;
    EXPECT_EQ(static_cast<int32_t>(plain.size()), zin.pos());
    try {
      zin.readU8();
      FAIL();
    } catch (const EndOfStream& e) {  // a ZlibEndOfStream is an EndOfStream
      EXPECT_STREQ("End of zlib stream", e.msg());
      EXPECT_STREQ("ZlibEndOfStream", e.type());
    }
  }
}

TEST(CompressedStreamTest, GunzipsMembersWithEveryHeaderField) {
  std::string plain = fixture("sample.bin");
  for (const char* name : {"sample.bin.gz", "sample.flags.gz"}) {
    std::string packed = fixture(name);
    for (int32_t chunk : {3, 100000}) {
      TrickleOptions o;
      o.chunk = chunk;
      TrickleInStream src(packed, o);
      ZlibInStream zin(0, true);
      zin.setUnderlying(&src);
      zin.setRewindable(false);
      EXPECT_EQ(plain, readAll(zin, plain.size())) << name;
    }
  }
}

TEST(CompressedStreamTest, BadGzipHeader) {
  std::string packed = fixture("sample.bin.gz");
  for (size_t at : {0, 1, 2}) {
    std::string bad = packed;
    bad[at] ^= 0x40;
    MemInStream src(bad.data(), static_cast<int32_t>(bad.size()));
    ZlibInStream zin(0, true);
    EXPECT_EQ("Bad gzip header", message([&] { zin.setUnderlying(&src); })) << at;
  }
}

TEST(CompressedStreamTest, CorruptZlibDataFailsClearly) {
  std::string packed = fixture("sample.bin.zlib");
  packed[40] ^= 0xff;
  packed[41] ^= 0x55;
  MemInStream src(packed.data(), static_cast<int32_t>(packed.size()));
  ZlibInStream zin;
  zin.setUnderlying(&src);
  zin.setRewindable(false);
  EXPECT_EQ("ZlibInStream: inflate failed with error -3", message([&] { zin.skip(30000); }));

  // Made by python3: zlib.compressobj(zdict=b'hello hello hello'); zlib asks for the dictionary.
  const uint8_t withDict[] = {0x78, 0xbb, 0x3a, 0x2e, 0x06, 0x7d, 0xcb, 0x40, 0x17, 0x50, 0x28,
                              0xcf, 0x2f, 0xca, 0x49, 0x01, 0x00, 0x68, 0x7d, 0x08, 0xc5};
  MemInStream dictSrc(withDict, sizeof withDict);
  ZlibInStream dictIn;
  dictIn.setUnderlying(&dictSrc);
  EXPECT_EQ("ZlibInStream: inflate failed with error 2", message([&] { dictIn.readU8(); }));
}

TEST(CompressedStreamTest, NoUnderlyingStream) {
  ZlibInStream zin;
  EXPECT_EQ("ZlibInStream overrun: no underlying stream", message([&] { zin.readU8(); }));
  ZstdInStream zst;
  EXPECT_EQ("ZstdInStream overrun: no underlying stream", message([&] { zst.readU8(); }));
  ZlibOutStream zout;
  zout.writeU8(1);
  EXPECT_EQ("ZlibOutStream: no underlying stream", message([&] { zout.flushCompressor(false); }));
}

TEST(CompressedStreamTest, OutputRoundTripsPartByPart) {
  // As a rectangle encoder uses it: one compressor, flushed after each part,
  // and one decompressor that gets each part as its own bounded stream.
  std::string plain = fixture("sample.bin");
  MemOutStream wire;
  ZlibOutStream zout(&wire, 0, 6);
  std::vector<std::string> parts;
  std::vector<size_t> sizes;
  size_t done = 0;
  for (size_t size : {size_t(1), size_t(500), size_t(0), size_t(9000), size_t(11316)}) {
    int32_t before = wire.length();
    zout.writeBytes(plain.data() + done, static_cast<int32_t>(size));
    zout.flush();
    parts.push_back(str(wire).substr(static_cast<size_t>(before)));
    sizes.push_back(size);
    done += size;
  }
  ASSERT_EQ(plain.size(), done);
  EXPECT_EQ(static_cast<int32_t>(plain.size()), zout.length());

  ZlibInStream zin;
  std::string got;
  for (size_t i = 0; i < parts.size(); i++) {
    MemInStream part(parts[i].data(), static_cast<int32_t>(parts[i].size()));
    zin.setUnderlying(&part);
    got += readAll(zin, sizes[i]);
    EXPECT_EQ(part.pos(), static_cast<int32_t>(parts[i].size())) << i;  // part used up
  }
  EXPECT_EQ(plain, got);
  EXPECT_EQ(plain, inflateWith(str(wire), 15));
}

TEST(CompressedStreamTest, FlushIsNotRepeatedButAFullFlushStillRuns) {
  MemOutStream wire;
  ZlibOutStream zout(&wire);
  zout.flush();  // nothing written since construction: nothing to do
  EXPECT_EQ(0, wire.length());
  zout.writeBytes("abc", 3);
  zout.flush();
  int32_t afterFirst = wire.length();
  EXPECT_GT(afterFirst, 0);
  zout.flush();
  EXPECT_EQ(afterFirst, wire.length());
  zout.flushCompressor(true);
  EXPECT_GT(wire.length(), afterFirst);
  EXPECT_EQ("abc", inflateWith(str(wire), 15));
}

TEST(CompressedStreamTest, RawOutputAndFullFlushRestartPoints) {
  std::string plain = fixture("sample.bin");
  MemOutStream wire;
  ZlibOutStream zout(&wire, 0, 9, true);
  zout.writeBytes(plain.data(), 10000);
  zout.flushCompressor(true);
  int32_t restart = wire.length();
  zout.writeBytes(plain.data() + 10000, static_cast<int32_t>(plain.size() - 10000));
  zout.flushCompressor(false);
  std::string all = str(wire);
  EXPECT_EQ(plain, inflateWith(all, -15));
  // After a full flush nothing refers back: a fresh inflater starts there.
  EXPECT_EQ(plain.substr(10000), inflateWith(all.substr(static_cast<size_t>(restart)), -15));
}

TEST(CompressedStreamTest, ResetStartsAnIndependentStream) {
  MemOutStream wire;
  ZlibOutStream zout(&wire);
  zout.writeBytes("first", 5);
  zout.flush();
  zout.writeBytes("dropped", 7);
  zout.reset();
  int32_t second = wire.length();
  zout.writeBytes("second", 6);
  zout.flush();
  EXPECT_EQ(18, zout.length());  // dropped bytes still count
  std::string all = str(wire);
  EXPECT_EQ("second", inflateWith(all.substr(static_cast<size_t>(second)), 15));

  // The reader meets the new stream in a part of its own, as a protocol
  // that resets marks it.
  MemInStream firstPart(all.data(), second);
  ZlibInStream zin;
  zin.setUnderlying(&firstPart);
  EXPECT_EQ("first", readAll(zin, 5));
  zin.reset();
  MemInStream secondPart(all.data() + second, static_cast<int32_t>(all.size()) - second);
  zin.setUnderlying(&secondPart);
  EXPECT_EQ("second", readAll(zin, 6));
}

TEST(CompressedStreamTest, ItemLargerThanTheBuffer) {
  MemOutStream wire;
  ZlibOutStream zout(&wire, 4);
  zout.writeU32(7);
  EXPECT_EQ("ZlibOutStream overrun: max itemSize exceeded", message([&] { zout.writeU64(1); }));
}

TEST(CompressedStreamTest, DrainConsumesTheRestOfAPart) {
  std::string plain = fixture("sample.bin");
  std::string packed = fixture("sample.bin.zlib");
  MemInStream src(packed.data(), static_cast<int32_t>(packed.size()));
  ZlibInStream zin(4096);
  zin.setUnderlying(&src);
  EXPECT_EQ(plain.substr(0, 100), readAll(zin, 100));
  int steps = 0;
  try {
    while (zin.drain()) steps++;
  } catch (const ZlibEndOfStream&) {
  }
  EXPECT_GT(steps, 0);
  EXPECT_TRUE(src.atEnd());
}

TEST(CompressedStreamTest, ZstdFramesFromTheCommandLineTool) {
  std::string plain = fixture("sample.bin");
  for (const char* name : {"sample.bin.zst", "sample.two.zst"}) {
    std::string packed = fixture(name);
    for (int32_t chunk : {5, 1 << 20}) {
      TrickleOptions o;
      o.chunk = chunk;
      TrickleInStream src(packed, o);
      ZstdInStream zin;
      zin.setUnderlying(&src);
      EXPECT_EQ(plain, readAll(zin, plain.size())) << name << " " << chunk;
      // After the last frame the stream asks its source for more.
      EXPECT_EQ("End of trickle stream", message([&] { zin.readU8(); })) << name;
    }
  }
}

TEST(CompressedStreamTest, ZstdInOneBytePartsWithoutBlocking) {
  std::string plain = fixture("sample.bin");
  std::string packed = fixture("sample.bin.zst");
  TrickleOptions o;
  o.chunk = 1;
  o.blockBeforeRefill = true;
  o.blockAtEnd = true;
  TrickleInStream src(packed, o);
  ZstdInStream zin;
  zin.setUnderlying(&src);
  std::string got;
  int wouldBlock = 0;
  while (got.size() < plain.size()) {
    try {
      if (zin.nUnread() == 0) zin.check(true, 1);
      got.append(reinterpret_cast<const char*>(zin.getPtr()), zin.nUnread());
      zin.setPtr(zin.getEnd());
      zin.setCheckpoint();
    } catch (const BlockException&) {
      wouldBlock++;
      ASSERT_LT(wouldBlock, 1000000);
    }
  }
  EXPECT_EQ(plain, got);
  EXPECT_GT(wouldBlock, static_cast<int>(packed.size()) / 2);
  EXPECT_FALSE(zin.check(false, 1));  // the source has nothing more for now
}

TEST(CompressedStreamTest, ZstdRefusesWindowsAboveTheLimit) {
  // A frame header asking for a 2^28-byte window, then an empty last raw block.
  const uint8_t frame[] = {0x28, 0xb5, 0x2f, 0xfd, 0x00, 0x90, 0x01, 0x00, 0x00};
  MemInStream src(frame, sizeof frame);
  ZstdInStream zin;
  zin.setUnderlying(&src);
  std::string text = message([&] { zin.readU8(); });
  EXPECT_EQ(0u, text.find("ZSTD_decompressStream: Frame requires too much memory for decoding"))
      << text;

  // The same frame with a 2^20 window is fine (and empty): the reader runs
  // into the end of its source instead.
  const uint8_t small[] = {0x28, 0xb5, 0x2f, 0xfd, 0x00, 0x50, 0x01, 0x00, 0x00};
  MemInStream src2(small, sizeof small);
  ZstdInStream zin2;
  zin2.setUnderlying(&src2);
  EXPECT_EQ("End of in-memory input stream", message([&] { zin2.readU8(); }));
}

TEST(CompressedStreamTest, ZstdCorruptDataFailsClearly) {
  std::string packed = fixture("sample.bin.zst");
  packed[60] ^= 0xff;
  packed[61] ^= 0x0f;
  MemInStream src(packed.data(), static_cast<int32_t>(packed.size()));
  ZstdInStream zin;
  zin.setUnderlying(&src);
  zin.setRewindable(false);
  std::string text = message([&] { zin.skip(30000); });
  EXPECT_EQ(0u, text.find("ZSTD_decompressStream: ")) << text;
}

TEST(CompressedStreamTest, ZstdResetAndDrain) {
  std::string plain = fixture("sample.bin");
  std::string packed = fixture("sample.bin.zst");
  MemInStream src(packed.data(), static_cast<int32_t>(packed.size()));
  ZstdInStream zin(4096);
  zin.setUnderlying(&src);
  EXPECT_EQ(plain.substr(0, 10), readAll(zin, 10));
  while (zin.drain()) {
  }
  EXPECT_TRUE(src.atEnd());
  zin.reset();
  MemInStream again(packed.data(), static_cast<int32_t>(packed.size()));
  zin.setUnderlying(&again);
  EXPECT_EQ(plain.substr(0, 2000), readAll(zin, 2000));
}

}  // namespace
}  // namespace rdr
