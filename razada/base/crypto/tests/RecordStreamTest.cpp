/*
 * Runs one set of tests over six kinds of record stream, HMAC, AES-GCM and AES-EAX in two
 * strengths each, through the common TaggedOutStream and TaggedInStream interfaces. A message on
 * the wire is a 2-byte big-endian body length, the body and a tag of 16, 20 or 32 bytes.
 * makeWriter and makeReader give both sides the same key and starting counter, and each message
 * moves the counter on, so messages must be read in the order they were sent. The tests vary how
 * bytes arrive, how they are written, where a stream is saved and what is damaged. Further tests
 * cover saved states, buffer clearing and key changes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "TrickleInStream.h"
#include "crypto/AesEaxStream.h"
#include "crypto/AesGcm.h"
#include "crypto/HmacShaStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemIoStream.h"
#include "rdr/MemOutStream.h"

using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

// kindName uses the position in this list as an index, so a new kind needs a name at the same
// place there, and an entry in the instantiation.
enum class Kind { HmacSha1, HmacSha256, Gcm128, Gcm256, Eax128, Eax256 };

// Values wrap after 255, so long data repeats with a period of 256 bytes.
std::vector<uint8_t> seq(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// The counter's lowest byte comes first. Starting it at ff makes the very first step carry into
// the next byte.
std::vector<uint8_t> counterFf() {
  std::vector<uint8_t> c(16, 0);
  c[0] = 0xff;
  return c;
}

// Keys and counters of the known-answer vectors below.
const std::vector<uint8_t> kHmacKey = seq(64);
const std::vector<uint8_t> kIv = seq(12, 0xa0);

// Besides the 2-byte length field, this is the whole overhead of a message.
int32_t tagLenOf(Kind k) { return k == Kind::HmacSha1 ? 20 : k == Kind::HmacSha256 ? 32 : 16; }

// GCM and EAX report a bad tag with the same words.
const char* authFailureOf(Kind k) {
  return k == Kind::HmacSha1 || k == Kind::HmacSha256 ? "HMAC authentication failure"
                                                      : "AES authentication failure";
}

// With keyed false the writer gets no key, which is what a stream about to be restored needs: its
// key has to come from the saved state.
std::unique_ptr<crypto::TaggedOutStream> makeWriter(Kind k, rdr::OutStream* under,
                                                    int32_t bufSize = 0, bool keyed = true) {
  switch (k) {
    case Kind::HmacSha1:
    case Kind::HmacSha256: {
      auto w = std::make_unique<crypto::HmacShaOutStream>(under, k == Kind::HmacSha1 ? 160 : 256,
                                                          bufSize);
      if (keyed) w->setKey(kHmacKey, k == Kind::HmacSha1 ? counterFf() : std::vector<uint8_t>(16));
      return w;
    }
    case Kind::Gcm128:
    case Kind::Gcm256: {
      auto w = std::make_unique<crypto::AesGcmOutStream>(under, bufSize);
      if (keyed) w->setKey(seq(k == Kind::Gcm128 ? 16 : 32), kIv);
      return w;
    }
    case Kind::Eax128:
    case Kind::Eax256: {
      auto w = std::make_unique<crypto::AesEaxOutStream>(under, crypto::Bytes(), bufSize);
      if (keyed) {
        // The 128-bit kind leaves the counter at its default and the 256-bit kind passes one, so
        // both ways of calling setKey are used. makeReader has to make the same choice or no tag
        // would match.
        if (k == Kind::Eax128)
          w->setKey(seq(16));
        else
          w->setKey(seq(32), counterFf());
      }
      return w;
    }
  }
  return nullptr;
}

// Mirrors makeWriter kind by kind. Any difference in key or starting counter between the two shows
// as an authentication failure on the first message.
std::unique_ptr<crypto::TaggedInStream> makeReader(Kind k, rdr::InStream* under,
                                                   int32_t bufSize = 0, bool keyed = true) {
  switch (k) {
    case Kind::HmacSha1:
    case Kind::HmacSha256: {
      auto r = std::make_unique<crypto::HmacShaInStream>(under, k == Kind::HmacSha1 ? 160 : 256,
                                                         bufSize);
      if (keyed) r->setKey(kHmacKey, k == Kind::HmacSha1 ? counterFf() : std::vector<uint8_t>(16));
      return r;
    }
    case Kind::Gcm128:
    case Kind::Gcm256: {
      auto r = std::make_unique<crypto::AesGcmInStream>(under, bufSize);
      if (keyed) r->setKey(seq(k == Kind::Gcm128 ? 16 : 32), kIv);
      return r;
    }
    case Kind::Eax128:
    case Kind::Eax256: {
      auto r = std::make_unique<crypto::AesEaxInStream>(under, crypto::Bytes(), bufSize);
      if (keyed) {
        if (k == Kind::Eax128)
          r->setKey(seq(16));
        else
          r->setKey(seq(32), counterFf());
      }
      return r;
    }
  }
  return nullptr;
}

std::string wireString(const rdr::MemOutStream& out) {
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
}

// Each text becomes one message.
std::string seal(Kind k, const std::vector<std::string>& messages, int32_t bufSize = 0) {
  rdr::MemOutStream sink;
  auto w = makeWriter(k, &sink, bufSize);
  for (const std::string& m : messages) {
    w->writeBytes(m.data(), static_cast<int32_t>(m.size()));
    // Closes the message here; without it short texts would gather in the buffer and go out as
    // one.
    w->flushMessage();
  }
  w->flush();
  return wireString(sink);
}

// Reads in pieces, moving the checkpoint on after each, as stream parsers do.
std::string readN(rdr::InStream& in, size_t n) {
  std::string s(n, '\0');
  for (size_t at = 0; at < n;) {
    // Moving the checkpoint lets the reader reuse the space of consumed bytes. That is how 70000
    // bytes can pass through a buffer that does not hold them at once.
    size_t piece = n - at < 1000 ? n - at : 1000;
    in.copyBytes(s.data() + at, static_cast<int32_t>(piece));
    in.setCheckpoint();
    at += piece;
  }
  return s;
}

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// For streams filled by feed(): a chunk of 1 MiB is larger than the inputs used here, so one
// refill hands over what was fed. An empty source means "not yet", where a MemInStream would
// report its end.
rdr::TrickleOptions fedOnDemand() {
  rdr::TrickleOptions o;
  o.chunk = 1 << 20;
  o.blockAtEnd = true;
  return o;
}

class RecordStream : public ::testing::TestWithParam<Kind> {};

// The lengths are 12, less than one AES block, and 43, two blocks and 11 bytes. They appear on the
// wire as 000c and 002b.
const char* const kMsg1 = "hello, world";
const char* const kMsg2 = "second message, a bit longer than one block";

// Wire bytes computed with python3 (hmac, hashlib and the cryptography
// package's AES-GCM; EAX built on its AES block), for kMsg1 and kMsg2 as two
// messages under the keys above.
std::string knownWire(Kind k) {
  // The HMAC kinds send the body as it is: 68656c6c6f behind 000c is "hello". The AES kinds keep
  // the length field readable and encrypt only the body.
  switch (k) {
    case Kind::HmacSha1:
      // The counter starts at ff 00 ...: the second message carries into byte 1.
      return "000c68656c6c6f2c20776f726c649bf40ba95dbdf7b384967b3d7ea1df248f4de314002b7365636f6e"
             "64206d6573736167652c206120626974206c6f6e676572207468616e206f6e6520626c6f636bb008e4"
             "a8ba74483fdeb6a19930a7beb9ddd1d0ad";
    case Kind::HmacSha256:
      return "000c68656c6c6f2c20776f726c64185d1379980c48a4bc118765e603f48059b68558d16b0d112b252d"
             "4065d166c3002b7365636f6e64206d6573736167652c206120626974206c6f6e676572207468616e20"
             "6f6e6520626c6f636b5aab026334f8c0071e5ea23520ba935024461461b970d7bd5c64e1b507fb16d7";
    case Kind::Gcm128:
      return "000cc2e354d711a5137de50ad9645ce80c9558e0ff89d398c37c067f634a002b977fb9eed138b8c0d1"
             "5f1d6c424873d1db69a881b5b91faa1820619a38c7e72171da29903abc391c5d4edd871f72b5c4e129"
             "0f2165e14d5b873c4d";
    case Kind::Gcm256:
      return "000c8e7d10412ae722c80d17ebb70620a511fcb426986fefa49106016c68002b5a4fa4dac5eab2b1c8"
             "6f776bb462bca60d829e865d3d15cec59892949474d29d36cf89ae8f5092a0338db562dc28d9f488ac"
             "1f866dd3fc589c779f";
    case Kind::Eax128:
      return "000c10f92a33a7aa067a42adddb2fc182d4e50e45bcd36e468d9b08e7831002b9361f38ee1b6ecf2c7"
             "36a54b585dca5c90fb5142c4a2d903617507aca73f2b2be333faa22fc510fbb35c0ddb8147e528271a"
             "4f58cb928feaa21aa8";
    case Kind::Eax256:
      return "000c71c33f34f8c41ff7e7d51ad3802745ba6423c6c730017e674dea1978002b6037cdad63a3acf444"
             "9f0f96c2706f42bfe1e07879c1e9afc588c1914d3d790f6e31b554452efcb5694ee8f9e896a308a9bc"
             "8f523faaca8da0f9b8";
  }
  return "";
}

TEST_P(RecordStream, MatchesKnownAnswerBothWays) {
  std::string wire = seal(GetParam(), {kMsg1, kMsg2});
  EXPECT_EQ(toHex(reinterpret_cast<const uint8_t*>(wire.data()), wire.size()),
            knownWire(GetParam()));

  // Reads the fixed bytes, not the writer's output, so a mistake shared by writer and reader
  // cannot cancel itself out.
  std::vector<uint8_t> bytes = fromHex(knownWire(GetParam()));
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  auto r = makeReader(GetParam(), &in);
  EXPECT_EQ(readN(*r, strlen(kMsg1) + strlen(kMsg2)), std::string(kMsg1) + kMsg2);
}

TEST_P(RecordStream, RoundTripsAnySize) {
  // The sizes lie on both sides of a 16-byte block and go up to 70000, which a 16-bit length field
  // cannot express in one message.
  for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(6600), size_t(10000),
                   size_t(70000)}) {
    std::vector<uint8_t> data = seq(n, 7);
    rdr::MemOutStream sink;
    auto w = makeWriter(GetParam(), &sink);
    w->writeBytes(data.data(), static_cast<int32_t>(n));
    w->flush();
    EXPECT_EQ(w->length(), static_cast<int32_t>(n));

    rdr::MemInStream in(sink.data(), sink.length());
    auto r = makeReader(GetParam(), &in);
    EXPECT_EQ(readN(*r, n), text(data)) << n;
    EXPECT_EQ(r->pos(), static_cast<int32_t>(n));
    // Behind the last message a clean end of input is reported as the end of the stream, not as an
    // authentication failure.
    EXPECT_THROW(r->readU8(), rdr::EndOfStream);
  }
}

TEST_P(RecordStream, CutsWritesIntoMessagesOfTheBufferSize) {
  rdr::MemOutStream sink;
  auto w = makeWriter(GetParam(), &sink, 8192);
  w->flush();
  EXPECT_EQ(sink.length(), 0) << "nothing written, nothing sent";

  std::vector<uint8_t> data = seq(10000);
  w->writeBytes(data.data(), 10000);
  w->flush();
  EXPECT_EQ(w->length(), 10000) << "plaintext only, no headers or tags";

  const int32_t tag = tagLenOf(GetParam());
  // 10000 bytes make one full message of 8192 and one of 1808.
  ASSERT_EQ(sink.length(), 2 + 8192 + tag + 2 + 1808 + tag);
  const uint8_t* p = sink.data();
  // The length field counts the body alone, without the field itself or the tag.
  EXPECT_EQ((p[0] << 8) | p[1], 8192);
  p += 2 + 8192 + tag;
  EXPECT_EQ((p[0] << 8) | p[1], 1808);

  // A second flush finds an empty buffer and must not send an empty message.
  w->flush();
  EXPECT_EQ(sink.length(), 2 + 8192 + tag + 2 + 1808 + tag);
}

TEST_P(RecordStream, ReleasesABodyOnlyAfterItsTag) {
  const std::string body(36, 'b');
  std::string wire = seal(GetParam(), {body});
  const size_t tag = static_cast<size_t>(tagLenOf(GetParam()));
  ASSERT_EQ(wire.size(), 2 + 36 + tag);

  rdr::TrickleInStream under("", fedOnDemand());
  auto r = makeReader(GetParam(), &under);
  EXPECT_FALSE(r->hasPendingData());
  size_t at = 0;
  // Length field and one body byte, then 15, then 20: nothing readable yet.
  for (size_t part : {size_t(3), size_t(15), size_t(20)}) {
    under.feed(wire.substr(at, part));
    at += part;
    EXPECT_FALSE(r->check(false, 1)) << at;
    // This tells an input that stopped inside a message from one that stopped between two.
    EXPECT_TRUE(r->hasPendingData());
  }
  under.feed(wire.substr(at));
  ASSERT_TRUE(r->check(false, 1));
  EXPECT_EQ(readN(*r, 36), body);
  r->setCheckpoint();
  EXPECT_FALSE(r->hasPendingData());
}

TEST_P(RecordStream, AnyPartitionOfTheInputGivesTheSamePlaintext) {
  std::vector<std::string> msgs = {std::string(1000, 'x'), "y", std::string(333, 'z')};
  std::string wire = seal(GetParam(), msgs);
  for (int32_t chunk : {1, 7, 16, 100}) {
    rdr::TrickleOptions o;
    o.chunk = chunk;
    // The source answers "not yet" before a refill, so the loop below has to ask again.
    o.blockBeforeRefill = true;
    rdr::TrickleInStream under(wire, o);
    auto r = makeReader(GetParam(), &under);
    std::string got;
    // 1000 + 1 + 333 = 1334 bytes of plaintext.
    while (got.size() < 1334) {
      if (!r->check(false, 1)) continue;
      int32_t n = r->nUnread();
      got.append(reinterpret_cast<const char*>(r->consume(n)), static_cast<size_t>(n));
      r->setCheckpoint();
    }
    EXPECT_EQ(got, msgs[0] + msgs[1] + msgs[2]) << chunk;
  }
}

// Takes what the reader gives until it has want bytes or has answered no
// `tries` times (a source that blocks now and then answers no in between).
void drain(crypto::TaggedInStream& r, std::string& got, size_t want = SIZE_MAX, size_t tries = 1) {
  while (got.size() < want && tries > 0) {
    if (!r.check(false, 1)) {
      tries--;
      continue;
    }
    int32_t n = r.nUnread();
    got.append(reinterpret_cast<const char*>(r.consume(n)), static_cast<size_t>(n));
    // Gives the consumed space back to the reader before more input is asked for.
    r.setCheckpoint();
  }
}

// Messages of lengths around the block size and past it, and more behind.
std::vector<std::string> splitMessages() {
  std::vector<std::string> m = {std::string(40, 'a'), "b", std::string(16, 'c'), "after"};
  std::string longer;
  for (int i = 0; i < 300; i++) longer += static_cast<char>('A' + i % 26);
  // The long message goes in second place, so the lengths are 40, 300, 1, 16 and 5, and the very
  // short ones follow one that spans many blocks.
  m.insert(m.begin() + 1, longer);
  return m;
}

std::string joined(const std::vector<std::string>& m) {
  std::string all;
  for (const std::string& s : m) all += s;
  return all;
}

TEST_P(RecordStream, InputSplitAtEveryByteThenTheRest) {
  const std::vector<std::string> msgs = splitMessages();
  const std::string wire = seal(GetParam(), msgs);
  const std::string all = joined(msgs);
  // All at once, and a few bytes a refill with would-block (thrown) between.
  rdr::TrickleOptions trickled = fedOnDemand();
  trickled.chunk = 5;
  trickled.blockBeforeRefill = true;
  trickled.throwBlock = true;
  for (const rdr::TrickleOptions& o : {fedOnDemand(), trickled}) {
    // Both ends are included: at 0 the first drain gets nothing, at wire.size() the second feed
    // adds nothing.
    for (size_t k = 0; k <= wire.size(); k++) {
      rdr::TrickleInStream under("", o);
      auto r = makeReader(GetParam(), &under);
      std::string got;
      under.feed(wire.substr(0, k));
      // Stops at the first "no", with the reader left wherever the split put it: in a length
      // field, a body, a tag or between messages.
      drain(*r, got);
      under.feed(wire.substr(k));
      // The trickled source refuses between refills, so many refusals are allowed. Nothing here
      // catches an exception, so a would-block thrown below has to come out of check() as false.
      drain(*r, got, all.size(), 2 * wire.size());
      ASSERT_EQ(got, all) << "split at " << k << ", chunk " << o.chunk;
      EXPECT_FALSE(r->hasPendingData()) << k;
    }
  }
}

// A reader saved at any byte of its input, messages under way included, and
// restored elsewhere goes on to the same plaintext.
TEST_P(RecordStream, SavedAtEveryByteGoesOnAlike) {
  const std::vector<std::string> msgs = splitMessages();
  const std::string wire = seal(GetParam(), msgs);
  for (size_t k = 0; k <= wire.size(); k++) {
    rdr::TrickleInStream under1("", fedOnDemand());
    auto r1 = makeReader(GetParam(), &under1);
    std::string got;
    under1.feed(wire.substr(0, k));
    drain(*r1, got);
    rdr::MemOutStream state;
    // Plaintext already taken is in got; the state has to carry what the reader had pulled from
    // below but not yet handed out.
    r1->serialize(state);

    rdr::TrickleInStream under2("", fedOnDemand());
    // The second reader is given no key, so it can go on only if key and counter are in the state.
    auto r2 = makeReader(GetParam(), &under2, 0, false);
    rdr::MemInStream stateIn(state.data(), state.length());
    r2->deserialize(stateIn);
    ASSERT_TRUE(stateIn.atEnd()) << k;
    // A length field or tag cut short stays with the stream below.
    under2.feed(wire.substr(static_cast<size_t>(under1.pos())));
    // under1.pos() above is the number of bytes the first reader really took, so the second source
    // starts with exactly the next one.
    drain(*r2, got, joined(msgs).size(), 1);
    ASSERT_EQ(got, joined(msgs)) << "saved at " << k;
  }
}

// However the bytes are handed over, messages are cut at the buffer size
// alike; whole ones may be sealed straight from the caller's bytes, into an
// underlying stream with any window size.
TEST_P(RecordStream, AnyWritePatternSendsTheSameMessages) {
  constexpr int32_t kBuf = 100;
  // 337 bytes at 100 to a message make three full messages and one of 37.
  const std::vector<uint8_t> data = seq(3 * kBuf + 37, 5);
  const int32_t n = static_cast<int32_t>(data.size());
  auto byteByByte = [&](crypto::TaggedOutStream& w) {
    for (uint8_t b : data) w.writeU8(b);
  };
  // Single bytes never offer the writer a whole message at once, so this reference is built
  // entirely through its buffer.
  const std::string expected = [&] {
    rdr::MemOutStream sink;
    auto w = makeWriter(GetParam(), &sink, kBuf);
    byteByByte(*w);
    w->flush();
    return wireString(sink);
  }();
  ASSERT_EQ(expected.size(), data.size() + 4 * (2 + static_cast<size_t>(tagLenOf(GetParam()))));

  struct Pattern {
    const char* name;
    std::vector<int32_t> pieces;  // lengths of successive writeBytes calls
  } patterns[] = {
      {"all at once", {n}},
      {"a message, then the rest", {kBuf, n - kBuf}},
      {"a few bytes, then the rest", {3, n - 3}},
      {"pieces of 7", {}},
      {"two and a half messages, then the rest", {250, n - 250}},
  };
  // Index 3 is the "pieces of 7" row and must move with it. 337 is 48 * 7 + 1, so the last piece
  // is a single byte.
  for (int32_t at = 0; at < n; at += 7) patterns[3].pieces.push_back(n - at < 7 ? n - at : 7);
  // Window 0 stands for a plain MemOutStream; the others give the stream below that window size.
  // Sizes of 1 and 5 cannot hold even a tag in one stretch, and 63 to 65 lie around a multiple of
  // the block size.
  for (int32_t window : {0, 1, 5, 63, 64, 65, 150, 2048}) {
    for (const Pattern& p : patterns) {
      std::string wire;
      if (window == 0) {
        rdr::MemOutStream sink;
        auto w = makeWriter(GetParam(), &sink, kBuf);
        int32_t at = 0;
        for (int32_t piece : p.pieces) {
          w->writeBytes(data.data() + at, piece);
          at += piece;
        }
        w->flush();
        EXPECT_EQ(w->length(), n);
        wire = wireString(sink);
      } else {
        rdr::MemIoStream pipe(nullptr, -1, window);
        auto w = makeWriter(GetParam(), &pipe, kBuf);
        int32_t at = 0;
        for (int32_t piece : p.pieces) {
          w->writeBytes(data.data() + at, piece);
          at += piece;
        }
        w->flush();
        // Empties the pipe after the final flush, in as many stretches as it offers.
        while (pipe.check(false, 1)) {
          int32_t got = pipe.nUnread();
          wire.append(reinterpret_cast<const char*>(pipe.consume(got)), static_cast<size_t>(got));
          pipe.setCheckpoint();
        }
      }
      EXPECT_EQ(toHex(reinterpret_cast<const uint8_t*>(wire.data()), wire.size()),
                toHex(reinterpret_cast<const uint8_t*>(expected.data()), expected.size()))
          << p.name << ", window " << window;
    }
  }
}

TEST_P(RecordStream, RefusesTamperedMessages) {
  const std::string body(40, 'q');
  const std::string good = seal(GetParam(), {body});
  // For the 40-byte body this is offset 42.
  const size_t tagAt = 2 + body.size();
  // A lowered length of 39 makes the last body byte the first byte of the supposed tag. A raised
  // length of 41 needs one more byte on the wire, or the reader would run out of input before it
  // could compare the tag.
  struct Case {
    const char* name;
    void (*change)(std::string& wire, size_t tagAt);
  } cases[] = {
      {"length lowered", [](std::string& w, size_t) { w[1] = static_cast<char>(w[1] - 1); }},
      {"length raised, one byte more",
       [](std::string& w, size_t) {
         w[1] = static_cast<char>(w[1] + 1);
         w += '\0';
       }},
      {"first body byte", [](std::string& w, size_t) { w[2] ^= 1; }},
      {"last body byte", [](std::string& w, size_t t) { w[t - 1] ^= 0x80; }},
      {"first tag byte", [](std::string& w, size_t t) { w[t] ^= 1; }},
      {"last tag byte", [](std::string& w, size_t) { w.back() ^= 1; }},
  };
  for (const Case& c : cases) {
    std::string wire = good;
    c.change(wire, tagAt);
    rdr::MemInStream in(wire.data(), static_cast<int32_t>(wire.size()));
    auto r = makeReader(GetParam(), &in);
    try {
      // The wire holds one message, so this first read already has to check its tag.
      r->readU8();
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), authFailureOf(GetParam())) << c.name;
    }
    EXPECT_EQ(r->nUnread(), 0) << c.name << ": no unauthenticated byte comes out";
  }
}

TEST_P(RecordStream, TruncatedInputEndsTheStream) {
  const std::string good = seal(GetParam(), {std::string(40, 'q')});
  // The cuts leave half a length field, a length field alone, 18 bytes of body, and a tag lacking
  // its last byte.
  for (size_t cut : {size_t(1), size_t(2), size_t(20), good.size() - 1}) {
    std::string wire = good.substr(0, cut);
    rdr::MemInStream in(wire.data(), static_cast<int32_t>(wire.size()));
    auto r = makeReader(GetParam(), &in);
    EXPECT_THROW(r->readU8(), rdr::EndOfStream) << cut;
    EXPECT_EQ(r->nUnread(), 0);
  }
}

TEST_P(RecordStream, RefusesAMessageLargerThanTheReadBuffer) {
  rdr::MemOutStream sink;
  // A writer buffer of 20000 lets the data go out as one message, which a reader buffer of 16800
  // can never hold as a whole.
  auto w = makeWriter(GetParam(), &sink, 20000);
  std::vector<uint8_t> data = seq(20000);
  w->writeBytes(data.data(), 20000);
  w->flush();
  rdr::MemInStream in(sink.data(), sink.length());
  auto r = makeReader(GetParam(), &in, 16800);
  try {
    r->readU8();
    ADD_FAILURE() << "read";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "TaggedInStream: message too large");
  }
}

TEST_P(RecordStream, HandsOutWhatFitsWhenTheNextMessageDoesNot) {
  // 12000 readable bytes, then a message too large for the rest of the buffer:
  // the reader gives out what it holds and takes the rest of the message once
  // the consumer has made room.
  std::string wire = seal(GetParam(), {std::string(12000, 'a'), std::string(10000, 'b')}, 12000);
  rdr::MemInStream in(wire.data(), static_cast<int32_t>(wire.size()));
  auto r = makeReader(GetParam(), &in, 16800);
  // 13000 bytes are asked for and the answer is true with 12000 at hand: waiting for more could
  // not succeed, as 12000 + 10000 exceeds 16800. The number to go by is nUnread().
  ASSERT_TRUE(r->check(true, 13000));
  EXPECT_EQ(r->nUnread(), 12000);
  EXPECT_EQ(readN(*r, 22000), std::string(12000, 'a') + std::string(10000, 'b'));
  EXPECT_EQ(r->pos(), 22000);
}

TEST_P(RecordStream, SavedWriterSendsTheSameBytes) {
  rdr::MemOutStream sinkA, sinkB;
  auto a = makeWriter(GetParam(), &sinkA, 8192);
  std::vector<uint8_t> first = seq(300, 1), pending = seq(100, 50), later = seq(9000, 3);
  a->writeBytes(first.data(), 300);
  // The first 300 bytes are sent and move the counter on; the next 100 stay in the buffer, so the
  // state needs the pending body as well as the counter.
  a->flushMessage();
  a->writeBytes(pending.data(), 100);

  rdr::MemOutStream state;
  a->serialize(state);
  // Made with another buffer size and no key, both of which the state has to replace. A buffer
  // left at 6600 would cut the later bytes at different places.
  auto b = makeWriter(GetParam(), &sinkB, 6600, false);
  rdr::MemInStream stateIn(state.data(), state.length());
  b->deserialize(stateIn);
  EXPECT_TRUE(stateIn.atEnd());
  // 300 bytes sent and 100 still waiting.
  EXPECT_EQ(b->length(), 400);
  EXPECT_EQ(b->bufSize(), 8192);

  // Only what follows the save is compared, since the second sink never saw the first message.
  const int32_t before = sinkA.length();
  a->writeBytes(later.data(), 9000);
  a->flush();
  // With the 100 waiting bytes this makes 9100, one message of 8192 and one of 908.
  b->writeBytes(later.data(), 9000);
  b->flush();
  std::string fromA = wireString(sinkA).substr(static_cast<size_t>(before));
  EXPECT_EQ(fromA, wireString(sinkB));
}

TEST_P(RecordStream, SavedReaderGoesOnInTheMiddleOfAMessage) {
  std::string m1(30, 'm'), m2;
  for (int i = 0; i < 5000; i++) m2 += static_cast<char>('A' + i % 26);
  std::string wire = seal(GetParam(), {m1, m2});
  const size_t m2At = 2 + 30 + static_cast<size_t>(tagLenOf(GetParam()));

  // The first message and 1000 bytes of the second's body have arrived; 10
  // bytes have been consumed.
  rdr::TrickleInStream under1("", fedOnDemand());
  under1.feed(wire.substr(0, m2At + 2 + 1000));
  auto r1 = makeReader(GetParam(), &under1);
  EXPECT_EQ(readN(*r1, 10), m1.substr(0, 10));
  r1->setCheckpoint();
  // Twenty bytes are readable; asking for 100 makes the reader take in the unfinished second
  // message before it is saved.
  EXPECT_FALSE(r1->check(false, 100));
  rdr::MemOutStream state;
  r1->serialize(state);

  rdr::TrickleInStream under2("", fedOnDemand());
  // Begins behind the 1000 body bytes that now exist only in the saved state.
  under2.feed(wire.substr(m2At + 2 + 1000));
  auto r2 = makeReader(GetParam(), &under2, 0, false);
  rdr::MemInStream stateIn(state.data(), state.length());
  r2->deserialize(stateIn);
  EXPECT_TRUE(stateIn.atEnd());
  EXPECT_EQ(r2->pos(), 10);
  EXPECT_TRUE(r2->hasPendingData());
  // The tag of the second message can match only if the body bytes before and after the save are
  // joined without a gap.
  EXPECT_EQ(readN(*r2, 20 + 5000), m1.substr(10) + m2);
}

TEST_P(RecordStream, SavedReaderBetweenMessagesGoesOnWithTheNextNonce) {
  std::string wire = seal(GetParam(), {"one", "two", "three"});
  const size_t tag = static_cast<size_t>(tagLenOf(GetParam()));
  // Two length fields, two tags and the 6 letters of "one" and "two".
  const size_t firstTwo = 2 * (2 + tag) + 6;
  rdr::MemInStream in1(wire.data(), static_cast<int32_t>(firstTwo));
  auto r1 = makeReader(GetParam(), &in1);
  EXPECT_EQ(readN(*r1, 6), "onetwo");
  rdr::MemOutStream state;
  r1->serialize(state);

  rdr::MemInStream in2(wire.data() + firstTwo, static_cast<int32_t>(wire.size() - firstTwo));
  auto r2 = makeReader(GetParam(), &in2, 0, false);
  rdr::MemInStream stateIn(state.data(), state.length());
  r2->deserialize(stateIn);
  // "three" was sealed as the third message, so a restored counter that started over would fail
  // its tag.
  EXPECT_EQ(readN(*r2, 5), "three");
}

TEST_P(RecordStream, SpaceAllowsForFramingOfEachMessage) {
  // A message with an empty body takes this much, so a sink with exactly this room has none left
  // for plaintext.
  const int32_t overhead = 2 + tagLenOf(GetParam());
  {
    rdr::MemOutStream sink(-1, overhead);
    EXPECT_EQ(makeWriter(GetParam(), &sink)->space(), 0);
  }
  {
    rdr::MemOutStream sink(-1, overhead + 1);
    EXPECT_EQ(makeWriter(GetParam(), &sink)->space(), 1);
  }
  {
    rdr::MemOutStream sink(-1, 2 * (overhead + 100) + overhead + 5);
    // The sink has room for two full messages of 100 and a third of 5 bytes, each with its own
    // overhead: 205 bytes of plaintext.
    EXPECT_EQ(makeWriter(GetParam(), &sink, 100)->space(), 205);
  }
  rdr::MemOutStream unlimited;
  EXPECT_EQ(makeWriter(GetParam(), &unlimited)->space(), INT32_MAX);
}

TEST_P(RecordStream, RefusesAnItemLargerThanAMessage) {
  rdr::MemOutStream sink;
  auto w = makeWriter(GetParam(), &sink, 16);
  try {
    // An item is never split between messages, so one that exceeds the buffer cannot be given room
    // by sending what is there.
    w->makeRoom(17);
    ADD_FAILURE() << "room made";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "TaggedOutStream overrun: max itemSize exceeded");
  }
  // Exactly the buffer size is still allowed.
  w->makeRoom(16);
  w->writeU32(0x01020304);
  w->writeU64(5);
  w->writeU32(6);
  // 4 + 8 + 4 = 16: a full buffer is not sent by itself, but when the next item needs room.
  EXPECT_EQ(sink.length(), 0) << "16 bytes fill one message exactly";
  w->writeU32(7);
  w->flush();
  // Two messages with bodies of 16 and 4 bytes.
  EXPECT_EQ(sink.length(), 2 * (2 + tagLenOf(GetParam())) + 20);
}

// GoogleTest puts these into the test names, which have to be unique and made of letters, digits
// and underscores.
std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
  static const char* const kNames[] = {"HmacSha1", "HmacSha256", "Gcm128",
                                       "Gcm256",   "Eax128",     "Eax256"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordStream,
                         ::testing::Values(Kind::HmacSha1, Kind::HmacSha256, Kind::Gcm128,
                                           Kind::Gcm256, Kind::Eax128, Kind::Eax256),
                         kindName);

// A zero-length message (never sent by a writer) is a length field and a tag.
TEST(HmacShaStream, AcceptsAnEmptyMessage) {
  std::vector<uint8_t> counter(16, 0);
  uint8_t lenField[2] = {0, 0};
  // The tag covers the counter, then the length field, then the body, which is empty here.
  std::vector<uint8_t> tagInput(counter);
  tagInput.insert(tagInput.end(), lenField, lenField + 2);
  uint8_t tag[20];
  crypto::hmacSha(160, kHmacKey, tagInput, tag, sizeof tag);
  std::string wire(reinterpret_cast<char*>(lenField), 2);
  wire.append(reinterpret_cast<char*>(tag), 20);
  // The counter has moved on: a normal message follows.
  rdr::MemOutStream sink;
  crypto::HmacShaOutStream w(&sink, 160);
  // Starts one step further on, as if this writer had already sent the empty message.
  counter[0] = 1;
  w.setKey(kHmacKey, counter);
  w.writeBytes("after", 5);
  w.flush();
  wire += wireString(sink);

  rdr::MemInStream in(wire.data(), static_cast<int32_t>(wire.size()));
  crypto::HmacShaInStream r(&in, 160);
  r.setKey(kHmacKey, std::vector<uint8_t>(16, 0));
  // The reader has to pass over the empty message by itself: its first body byte comes from the
  // second one.
  EXPECT_EQ(readN(r, 5), "after");
}

// Once sent, a body must not stay in the writer's buffer as plaintext: NULL
// encryption leaves it as written, and GCM seals it from the buffer into
// the stream below.
TEST(TaggedOutStream, SentPlaintextDoesNotStayInTheBuffer) {
  const std::string secret = "user\0hunter2";
  for (Kind k : {Kind::HmacSha256, Kind::Gcm128}) {
    rdr::MemOutStream sink;
    auto w = makeWriter(k, &sink);
    w->writeBytes(secret.data(), static_cast<int32_t>(secret.size()));
    w->flushMessage();
    // Makes sure that the bytes compared next lie inside the writer's buffer.
    ASSERT_GE(w->getEnd() - w->getPtr(), static_cast<ptrdiff_t>(secret.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w->getPtr()), secret.size()),
              std::string(secret.size(), '\0'));
    EXPECT_EQ(wireString(sink).find(secret) != std::string::npos, k == Kind::HmacSha256)
        << "it went out, encrypted under GCM";
  }
}

// Prepares one valid saved state before each test. The cases change copies of it, so a refusal is
// due to the one field that was changed.
class SavedStateTest : public ::testing::Test {
 protected:
  // A reader holding 10 unread bytes and part of a second message.
  void SetUp() override {
    wire_ = seal(Kind::HmacSha256, {std::string(30, 'm'), std::string(100, 'n')});
    under_ = std::make_unique<rdr::TrickleInStream>("", fedOnDemand());
    // The first message whole, with its 32-byte tag, then the second one's length field and 40 of
    // its 100 body bytes.
    under_->feed(wire_.substr(0, 2 + 30 + 32 + 2 + 40));
    reader_ = makeReader(Kind::HmacSha256, under_.get());
    readN(*reader_, 20);
    reader_->setCheckpoint();
    // Ten bytes are left unread, so asking for 11 makes the reader take the partial message into
    // its buffer.
    EXPECT_FALSE(reader_->check(false, 11));
    rdr::MemOutStream out;
    reader_->serialize(out);
    state_.assign(out.data(), out.data() + out.length());
  }

  // Restores a changed copy of the state into a fresh reader.
  std::string restore(void (*change)(std::vector<uint8_t>&)) {
    std::vector<uint8_t> s = state_;
    change(s);
    rdr::MemInStream in(s.data(), static_cast<int32_t>(s.size()));
    // Restoring must need nothing from the stream below, so an empty one is enough.
    rdr::MemInStream none("", 0);
    auto r = makeReader(Kind::HmacSha256, &none, 0, false);
    try {
      r->deserialize(in);
    } catch (const plat::Exception& e) {
      return e.msg();
    }
    return "restored";
  }

  // Overwrites one field in the big-endian order in which the state stores it.
  static void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
    s[at] = static_cast<uint8_t>(v >> 24);
    s[at + 1] = static_cast<uint8_t>(v >> 16);
    s[at + 2] = static_cast<uint8_t>(v >> 8);
    s[at + 3] = static_cast<uint8_t>(v);
  }

  std::string wire_;
  std::unique_ptr<rdr::TrickleInStream> under_;
  // Points into under_, so it is declared after it and destroyed before it.
  std::unique_ptr<crypto::TaggedInStream> reader_;
  std::vector<uint8_t> state_;
};

// Field offsets: bufSize 0, discarded 4, remaining 8, checkpoint position 12,
// rewindable 16, inMsg 17, checkpoint 18, read 22, end 26, pending 30, copyLen 34.
TEST_F(SavedStateTest, RefusesStatesThatReachOutsideTheBuffer) {
  // Most values break one rule each. Clearing inMsg leaves 40 pending bytes with no message to
  // belong to; a pending length of 16800 is too much because it counts from the end position;
  // checkpoint 5 lies beyond the saved read position.
  struct Case {
    const char* name;
    void (*change)(std::vector<uint8_t>&);
    const char* expected;
  } cases[] = {
      {"as saved", [](std::vector<uint8_t>&) {}, "restored"},
      {"no buffer", [](std::vector<uint8_t>& s) { put32(s, 0, 0); }, "TaggedInStream: bad bufSize"},
      {"huge buffer", [](std::vector<uint8_t>& s) { put32(s, 0, 0x7fffffff); },
       "TaggedInStream: bad bufSize"},
      {"end past the buffer", [](std::vector<uint8_t>& s) { put32(s, 26, 16801); },
       "TaggedInStream::serializePtrIn: ptr exceeds bufSize"},
      {"pending past the buffer", [](std::vector<uint8_t>& s) { put32(s, 30, 16800); },
       "TaggedInStream::serializePtrIn: ptr exceeds bufSize"},
      {"read before checkpoint", [](std::vector<uint8_t>& s) { put32(s, 18, 5); },
       "TaggedInStream::serializePtrIn: pointers out of order"},
      {"pending bytes outside a message", [](std::vector<uint8_t>& s) { s[17] = 0; },
       "TaggedInStream: bad state"},
      {"copy bytes in an in-place reader", [](std::vector<uint8_t>& s) { put32(s, 34, 1); },
       "TaggedInStream: bad state"},
      {"cut short", [](std::vector<uint8_t>& s) { s.pop_back(); }, "End of in-memory input stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(restore(c.change), c.expected) << c.name;
}

TEST(TaggedOutStreamState, RefusesABodyLongerThanTheBuffer) {
  rdr::MemOutStream sink, state;
  auto w = makeWriter(Kind::Gcm128, &sink, 100);
  w->writeBytes("abc", 3);
  w->serialize(state);
  std::vector<uint8_t> s(state.data(), state.data() + state.length());
  // The writer held 3 bytes; 101 is one more than the buffer size of 100 in the same state.
  s[11] = 101;  // plainLen
  rdr::MemInStream in(s.data(), static_cast<int32_t>(s.size()));
  // Its own size argument plays no part in the check: the limit is the buffer size read from the
  // state.
  auto fresh = makeWriter(Kind::Gcm128, &sink, 0, false);
  try {
    fresh->deserialize(in);
    ADD_FAILURE() << "restored";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "TaggedOutStream: plainLen exceeds bufSize");
  }
}

}  // namespace

namespace {

// EXPECT_DEATH runs its statement in a child process, so the streams here stay usable after each
// one. The patterns are regular expressions matched against the text of the failed assertion,
// hence the escaped brackets.
TEST(RecordStreamDeathTest, KeysAreCheckedAndChangedOnlyBetweenMessages) {
  rdr::MemOutStream sink;
  crypto::HmacShaOutStream hmac(&sink, 256);
  // The HMAC key must be 64 bytes long.
  EXPECT_DEATH(hmac.setKey(seq(63), std::vector<uint8_t>(16)), "correctKeyLen");

  crypto::AesGcmOutStream gcm(&sink);
  gcm.setKey(seq(16), kIv);
  // One unsent byte is enough to forbid a new key: it belongs to a message begun under the old
  // one.
  gcm.writeU8(1);
  EXPECT_DEATH(gcm.setKey(seq(16), kIv), "!plainLen\\(\\)");

  crypto::AesEaxOutStream eax(&sink);
  // A counter is a full 16 bytes, so 8 are refused. A key of 24 bytes, though valid for AES
  // itself, is refused as well.
  EXPECT_DEATH(eax.setKey(seq(16), seq(8)), "counter_");
  EXPECT_DEATH(eax.setKey(seq(24)), "key.size\\(\\) == 16");

  std::string wire = seal(Kind::Gcm128, {"abcdef"});
  rdr::TrickleInStream under("", fedOnDemand());
  // The length field and two body bytes put the reader inside a message, where a key change would
  // leave the rest of it unreadable.
  under.feed(wire.substr(0, 4));
  crypto::AesGcmInStream r(&under);
  r.setKey(seq(16), kIv);
  EXPECT_FALSE(r.check(false, 1));
  EXPECT_DEATH(r.setKey(seq(16), kIv), "!inMsg\\(\\)");
}

}  // namespace
