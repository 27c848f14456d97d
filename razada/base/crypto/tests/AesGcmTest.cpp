/*
 * Checks AES-GCM as single sealed messages and as a stream. The message tests compare with
 * published vectors and then damage length, tag or ciphertext. The stream tests take wire text
 * from sealStream and feed slices of it to a reader, watching what becomes readable at each point,
 * or save a state, alter it and restore it elsewhere. A streamed message is a 2-byte length, the
 * ciphertext and a 16-byte tag, whereas a single sealed message has its tag in front. The byte
 * offsets in the tests follow from these layouts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "TrickleInStream.h"
#include "crypto/AesGcm.h"
#include "crypto/MbedTls.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

// The same key and IV as the third specification vector below.
const std::vector<uint8_t> kKey = fromHex("feffe9928665731c6d6a8f9467308308");
const std::vector<uint8_t> kIv = fromHex("cafebabefacedbaddecaf888");

std::string hexOf(const plat::MBuf& b) { return toHex(b.data(), static_cast<size_t>(b.size())); }

// Returns the message of the exception, or a fixed text that matches none of the expected ones. It
// takes a plain function pointer, so the lambdas passed in cannot capture and use only their own
// locals and the file's constants.
std::string expectThrow(void (*f)()) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "no exception";
}

// Test cases 1 to 3 of the GCM specification (McGrew and Viega), AES-128 without
// additional data; sealed messages put the tag first.
TEST(AesGcmMessage, GcmSpecificationVectors) {
  struct Case {
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
    const char* tag;
  } cases[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "", "",
       "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
       "ab6e47d42cec13bdf53a67b21257bddf"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
       "49a6b525b16aedf5aa0de657ba637b391aafd255",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5a"
       "ac84aa051ba30b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
  };
  for (const Case& c : cases) {
    plat::MBuf sealed = crypto::aesGcmSeal(fromHex(c.key), fromHex(c.iv), fromHex(c.plain));
    EXPECT_EQ(hexOf(sealed), std::string(c.tag) + c.cipher);
    std::vector<uint8_t> message = fromHex(std::string(c.tag) + c.cipher);
    plat::MBuf opened = crypto::aesGcmOpen(fromHex(c.key), fromHex(c.iv), message);
    EXPECT_EQ(hexOf(opened), c.plain);
    EXPECT_TRUE(opened.secure());
  }
}

TEST(AesGcmMessage, OpenRefusesShortAndForgedMessages) {
  EXPECT_EQ(expectThrow([] {
              // One byte less than a tag, so the message is refused for its length before any
              // question of authenticity.
              std::vector<uint8_t> m(15);
              crypto::aesGcmOpen(kKey, kIv, m);
            }),
            "invalid data");
  EXPECT_EQ(expectThrow([] {
              // The first vector's tag with its last bit flipped, 5a to 5b. The message is nothing
              // but a tag, so this shows that an empty plaintext is authenticated too.
              std::vector<uint8_t> m = fromHex("58e2fccefa7e3061367f1d57a4e7455b");
              crypto::aesGcmOpen(std::vector<uint8_t>(16), std::vector<uint8_t>(12), m);
            }),
            "AES authentication failure");
  EXPECT_EQ(expectThrow([] {
              plat::MBuf m = crypto::aesGcmSeal(kKey, kIv, std::vector<uint8_t>(40, 1));
              // The tag fills bytes 0 to 15, so index 20 is the fifth ciphertext byte.
              m[20] ^= 4;
              crypto::aesGcmOpen(kKey, kIv, crypto::Bytes(m.data(), 40 + 16));
            }),
            "AES authentication failure");
}

// Exposes how far the reader has decrypted.
class PeekGcmInStream : public crypto::AesGcmInStream {
 public:
  using AesGcmInStream::AesGcmInStream;
  using AesGcmInStream::copyLen;
  using AesGcmInStream::pending;
};

// Lets a test decide what has arrived: the chunk size exceeds every wire text in this file, and
// running dry counts as a wait for more instead of the end, so check returns false and the test
// can feed again.
rdr::TrickleOptions fedOnDemand() {
  rdr::TrickleOptions o;
  o.chunk = 1 << 20;
  o.blockAtEnd = true;
  return o;
}

// Seals each text and flushes after it. A text meant to stay one message must fit the writer's
// buffer, which is why a test with a 12000-byte text passes that size.
std::string sealStream(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                       const std::vector<std::string>& msgs, int32_t bufSize = 0) {
  rdr::MemOutStream sink;
  crypto::AesGcmOutStream w(&sink, bufSize);
  w.setKey(key, iv);
  for (const std::string& m : msgs) {
    w.writeBytes(m.data(), static_cast<int32_t>(m.size()));
    w.flushMessage();
  }
  return std::string(reinterpret_cast<const char*>(sink.data()),
                     static_cast<size_t>(sink.length()));
}

// A body is decrypted in one call once it is all there, from the stream
// below when it arrives whole; nothing of it is readable before its tag.
TEST(AesGcmStream, DecryptsABodyOnceCompleteAndReleasesItAtTheTag) {
  const std::string body = "seventeen bytes!!";
  // The slice positions below are worked out for 17 bytes, one full AES block and one byte over.
  ASSERT_EQ(body.size(), 17u);
  std::string wire = sealStream(kKey, kIv, {body, body});
  // Each message is 2 + 17 + 16 = 35 bytes, so the second starts at 35.
  const size_t second = wire.size() / 2;
  rdr::TrickleInStream under("", fedOnDemand());
  PeekGcmInStream r(&under);
  r.setKey(kKey, kIv);

  // The length field and 10 of the 17 body bytes.
  under.feed(wire.substr(0, 2 + 10));
  EXPECT_FALSE(r.check(false, 1));
  EXPECT_EQ(r.pending(), 0);
  EXPECT_EQ(r.copyLen(), 10) << "held until the body is complete";
  // The last 7 body bytes arrive. All 17 are now decrypted and count as pending, but check still
  // refuses them because the tag could yet prove them false.
  under.feed(wire.substr(12, 7));
  EXPECT_FALSE(r.check(false, 1)) << "no tag yet";
  EXPECT_EQ(r.pending(), 17);
  EXPECT_EQ(r.copyLen(), 0);
  // Bytes 19 to 34 are the tag, which releases the body.
  under.feed(wire.substr(19, second - 19));
  ASSERT_TRUE(r.check(false, 17));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.getPtr()), 17), body);
  // Taking the bytes and moving the checkpoint leaves the reader free to drop the first body
  // before the second arrives.
  r.consume(17);
  r.setCheckpoint();

  // This time the body comes in one piece, so no part of it has to be held back undecrypted.
  under.feed(wire.substr(second, 2 + 17));
  EXPECT_FALSE(r.check(false, 1)) << "no tag yet";
  EXPECT_EQ(r.pending(), 17) << "decrypted where it arrived";
  EXPECT_EQ(r.copyLen(), 0);
  under.feed(wire.substr(second + 2 + 17));
  ASSERT_TRUE(r.check(false, 17));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.getPtr()), 17), body);
}

TEST(AesGcmStream, WritersKeyedAlikeAgreeAndAnotherIvFails) {
  // The wire depends on key, IV and texts alone, with no random part, so two separate writers must
  // agree byte for byte.
  EXPECT_EQ(sealStream(kKey, kIv, {"same", "text"}), sealStream(kKey, kIv, {"same", "text"}));
  std::string wire = sealStream(kKey, kIv, {"same"});
  rdr::MemInStream in(wire.data(), static_cast<int32_t>(wire.size()));
  crypto::AesGcmInStream r(&in);
  std::vector<uint8_t> otherIv = kIv;
  // Flips one bit in the last of the 12 IV bytes; the key and the wire stay the same.
  otherIv[11] ^= 1;
  r.setKey(kKey, otherIv);
  try {
    r.readU8();
    ADD_FAILURE() << "read";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "AES authentication failure");
  }
}

// A body split so that undecrypted bytes wait while the readable plaintext
// nearly fills the buffer: the reader keeps their room, never writing past it.
TEST(AesGcmStream, KeepsRoomForBytesNotYetDecrypted) {
  std::string first(12000, 'a'), second(4805, 'b');
  std::string wire = sealStream(kKey, kIv, {first, second}, 12000);
  // The second message starts at 12018, after the first one's length, body and tag.
  const size_t secondAt = 2 + 12000 + 16;
  rdr::TrickleInStream under("", fedOnDemand());
  // The two bodies total 16805 bytes, five more than this buffer, so they cannot both be held in
  // full.
  PeekGcmInStream r(&under, 16800);
  r.setKey(kKey, kIv);
  // Ends 7 bytes into the second body, so those wait undecrypted behind 12000 readable bytes.
  under.feed(wire.substr(0, secondAt + 2 + 7));
  EXPECT_FALSE(r.check(false, 13000));
  under.feed(wire.substr(secondAt + 2 + 7));
  ASSERT_TRUE(r.check(false, 13000));
  EXPECT_EQ(r.nUnread(), 12000);
  // Beside the 12000 unread bytes there is room for 4800, less than the 4805 of the second body.
  EXPECT_LE(r.pending(), 16800 - 12000);

  std::string got(reinterpret_cast<const char*>(r.getPtr()), 12000);
  r.consume(12000);
  r.setCheckpoint();
  // Each turn consumes what is readable and moves the checkpoint, which gives the reader room for
  // the rest. The final comparison would show bytes lost, repeated or overwritten at the buffer's
  // edge.
  while (got.size() < 16805) {
    ASSERT_TRUE(r.check(false, 1));
    int32_t n = r.nUnread();
    got.append(reinterpret_cast<const char*>(r.consume(n)), static_cast<size_t>(n));
    r.setCheckpoint();
  }
  EXPECT_EQ(got, first + second);
}

// The key schedule in a saved GCM state: rounds at byte 45 after the IV.
TEST(AesGcmStream, RefusesASavedKeyScheduleOutsideItsArea) {
  rdr::MemOutStream sink, state;
  crypto::AesGcmOutStream w(&sink);
  w.setKey(kKey, kIv);
  w.serialize(state);
  std::vector<uint8_t> saved(state.data(), state.data() + state.length());
  // The fields before the rounds add up to 70 bytes. Numbers are stored high byte first, so the
  // low byte of the 4-byte rounds is at + 3 and that of the 2-byte offset at + 5. The assertion
  // after it catches a change of layout before the cases patch the wrong bytes.
  const size_t roundsAt = 12 + 12 + 4 + 1 + 16 + 4 + 16 + 4 + 1;
  ASSERT_EQ(saved[roundsAt + 3], 10) << "AES-128 has 10 rounds";

  // The offset counts 4-byte words in an area of 68. Ten rounds need 11 round keys of 4 words, 44
  // in all, so offset 24 would just fit and 25 would end at 69. Fourteen rounds is a valid AES
  // count, but belongs to a 256-bit key, so it is refused by a different check from 11.
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
    const char* expected;
  } cases[] = {
      {"offset 68", roundsAt + 5, 68, "AES state: round keys outside their area"},
      {"round keys cross the end", roundsAt + 5, 25, "AES state: round keys outside their area"},
      {"rounds 11", roundsAt + 3, 11, "AES state: bad number of rounds"},
      {"rounds for another key size", roundsAt + 3, 14, "GCM state: bad key size"},
      {"operation 2", 12 + 12 + 4, 2, "GCM state: bad field"},
      {"unprocessed length 17", 12 + 12 + 4 + 1 + 16 + 3, 17, "GCM state: bad field"},
  };
  for (const Case& c : cases) {
    // Each case patches a fresh copy in one byte, so the expected message can only come from that
    // field.
    std::vector<uint8_t> s = saved;
    s[c.at] = c.value;
    rdr::MemInStream in(s.data(), static_cast<int32_t>(s.size()));
    crypto::AesGcmOutStream fresh(&sink);
    try {
      fresh.deserialize(in);
      ADD_FAILURE() << c.name << ": restored";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), c.expected) << c.name;
    }
  }

  // Unchanged, it restores and seals as the original would.
  rdr::MemInStream in(saved.data(), static_cast<int32_t>(saved.size()));
  rdr::MemOutStream sinkB;
  crypto::AesGcmOutStream b(&sinkB);
  // No setKey here: key, IV and position all come from the state. It was saved before w wrote
  // anything, so both writers stand at the same point and must produce equal bytes.
  b.deserialize(in);
  w.writeBytes("x", 1);
  w.flush();
  b.writeBytes("x", 1);
  b.flush();
  EXPECT_EQ(toHex(sink.data(), static_cast<size_t>(sink.length())),
            toHex(sinkB.data(), static_cast<size_t>(sinkB.length())));
}

TEST(AesGcmStream, UnkeyedReaderReportsTheLibraryError) {
  std::string wire = sealStream(kKey, kIv, {"abc"});
  rdr::MemInStream in(wire.data(), static_cast<int32_t>(wire.size()));
  // The missing setKey is not noticed at construction; the error surfaces when the first read
  // makes the library start a message.
  crypto::AesGcmInStream r(&in);
  try {
    r.readU8();
    ADD_FAILURE() << "read";
  } catch (const crypto::MbedTlsException& e) {
    EXPECT_STREQ(e.type(), "MbedTls");
    EXPECT_NE(e.code(), 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the text open.
    EXPECT_EQ(std::string(e.msg()).rfind("mbedtls_gcm_starts: ", 0), 0u) << e.msg();
  }
}

}  // namespace

namespace {

// The saved form of a reader part-way through a message is mbedtls's
// context: one made from the bytes processed so far must equal the one of a
// reader that went on from a restored state.
TEST(AesGcmStream, SavedFormMidMessageMatchesTheLibrarysOwn) {
  std::string body;
  for (int i = 0; i < 3000; i++) body += static_cast<char>('a' + i % 23);
  std::string wire = sealStream(kKey, kIv, {"first", body, "third"});
  // The first message takes 2 + 5 + 16 bytes and the second length 2 more, so the long body begins
  // at 25.
  const size_t bodyAt = 2 + 5 + 16 + 2;
  auto save = [](crypto::AesGcmInStream& r) {
    rdr::MemOutStream out;
    r.serialize(out);
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length()));
  };

  rdr::TrickleInStream under1("", fedOnDemand());
  crypto::AesGcmInStream r1(&under1);
  r1.setKey(kKey, kIv);
  // Stops 1000 bytes into the body, which is 62 blocks and 8 bytes, so the saved state includes a
  // partly used block.
  under1.feed(wire.substr(0, bodyAt + 1000));
  // Six bytes are one more than "first" supplies, so the reader has to work into the long body,
  // yet cannot release any of it without the tag.
  EXPECT_FALSE(r1.check(false, 6));
  std::string atA = save(r1);

  rdr::TrickleInStream under2("", fedOnDemand());
  crypto::AesGcmInStream r2(&under2);
  rdr::MemInStream stateIn(atA.data(), static_cast<int32_t>(atA.size()));
  r2.deserialize(stateIn);
  // Restoring and saving again must reproduce the state exactly, before any further input.
  EXPECT_EQ(save(r2), atA);

  // Both go on to the same point.
  for (auto* u : {&under1, &under2}) u->feed(wire.substr(bodyAt + 1000, 1237));
  // Both readers are now at 2237 body bytes, 139 blocks and 13 bytes, again inside a block. Equal
  // states here show that the restored one carried on the same computation.
  EXPECT_FALSE(r1.check(false, 6));
  EXPECT_FALSE(r2.check(false, 6));
  EXPECT_TRUE(save(r1) == save(r2));

  for (auto* u : {&under1, &under2}) u->feed(wire.substr(bodyAt + 2237));
  for (auto* r : {&r1, &r2}) {
    std::string got;
    // Both readers must deliver all 3010 bytes. The second was never fed the wire bytes of
    // "first", so it can have that text only from the saved state.
    while (got.size() < 5 + body.size() + 5) {
      ASSERT_TRUE(r->check(false, 1));
      int32_t n = r->nUnread();
      got.append(reinterpret_cast<const char*>(r->consume(n)), static_cast<size_t>(n));
      r->setCheckpoint();
    }
    EXPECT_EQ(got, "first" + body + "third");
  }
}

// The key is taken from a saved schedule only when the schedule is that key's.
TEST(AesGcmStream, RefusesASavedScheduleThatIsNotItsKeys) {
  rdr::MemOutStream sink, state;
  crypto::AesGcmOutStream w(&sink);
  w.setKey(kKey, kIv);
  w.serialize(state);
  std::vector<uint8_t> saved(state.data(), state.data() + state.length());
  // Round keys follow the rounds (4 bytes) and offset (2 bytes); change a
  // byte of the last one.
  const size_t roundsAt = 12 + 12 + 4 + 1 + 16 + 4 + 16 + 4 + 1;
  const size_t offset = size_t(saved[roundsAt + 4]) << 8 | saved[roundsAt + 5];
  // Skips rounds and offset (6 bytes), the offset in words of 4 bytes, and ten round keys of 16
  // bytes, to reach the fourth byte of the eleventh and last. The key, rounds and offset stay
  // valid, so only a comparison of the schedule with its key can refuse this state.
  saved[roundsAt + 6 + 4 * offset + 4 * 4 * 10 + 3] ^= 1;
  rdr::MemInStream in(saved.data(), static_cast<int32_t>(saved.size()));
  crypto::AesGcmOutStream fresh(&sink);
  try {
    fresh.deserialize(in);
    ADD_FAILURE() << "restored";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "GCM state: key schedule does not match its key");
  }
}

}  // namespace
