#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "ChannelVectors.h"
#include "FreedSecretWatch.h"
#include "HeadlessEngine.h"
#include "plat/Exception.h"
#include "plat/SecureHeap.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/StandardCodecSerializer.h"

namespace ztw::test {
namespace {

using V = DataTypesVariant;

Bytes encodeAll(const V::List& values) {
  rdr::MemOutStream out;
  for (const V& v : values) StandardCodecSerializer::GetInstance().WriteValue(v, out);
  return Bytes(out.data(), out.data() + out.length());
}

// Doubles compare numerically, so -0 and 0 would pass as equal: the bytes
// tell them apart.
void expectSameValues(const V::List& got, const V::List& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_TRUE(got[i] == want[i]) << "value " << i;
    EXPECT_EQ(toHex(encodeValue(got[i])), toHex(encodeValue(want[i]))) << "value " << i;
  }
}

TEST(StandardCodecSerializer, SharedVectors) {
  std::vector<ChannelVector> vectors =
      loadChannelVectors(QTM_SOURCE_DIR "/testdata/channel_values.json");
  ASSERT_FALSE(vectors.empty());
  for (const ChannelVector& v : vectors) {
    SCOPED_TRACE(v.name);
    if (v.mode == "error") {
      EXPECT_THROW(decodeValues(v.bytes), plat::Exception);
      continue;
    }
    if (v.mode == "both" || v.mode == "encode") {
      Bytes encoded = encodeAll(v.values);
      EXPECT_EQ(encoded.size(), v.length);
      Bytes head(encoded.begin(), encoded.begin() + std::min(encoded.size(), v.bytes.size()));
      EXPECT_EQ(toHex(head), toHex(v.bytes));
      if (v.mode == "both") expectSameValues(decodeValues(encoded), v.values);
    }
    if (v.mode == "decode") {
      testing::internal::CaptureStderr();
      V::List decoded = decodeValues(v.bytes);
      testing::internal::GetCapturedStderr();
      expectSameValues(decoded, v.values);
      EXPECT_EQ(toHex(encodeAll(decoded)), toHex(v.canonical));
    }
  }
}

TEST(StandardCodecSerializer, UnknownTypeReportsOnStandardError) {
  testing::internal::CaptureStderr();
  V::List values = decodeValues(fromHex("0f ff 02"));
  std::string err = testing::internal::GetCapturedStderr();
  expectSameValues(values, {V(), V(), V(false)});
  EXPECT_EQ(err,
            "Unknown type in StandardCodecSerializer::ReadValueOfType: 15\n"
            "Unknown type in StandardCodecSerializer::ReadValueOfType: 255\n");
}

TEST(StandardCodecSerializer, TruncatedMessageThrowsEndOfStream) {
  try {
    decodeValues(fromHex("03 0100"));
    FAIL() << "no exception";
  } catch (const rdr::EndOfStream& e) {
    EXPECT_STREQ(e.msg(), "End of in-memory input stream");
  }
}

TEST(StandardCodecSerializer, DeepNestingIsRefusedNotRecursedInto) {
  Bytes deep;
  for (int i = 0; i < 100000; i++) {
    deep.push_back(0x0c);
    deep.push_back(0x01);
  }
  deep.push_back(0x00);
  EXPECT_THROW(decodeValues(deep), NestingTooDeep);

  // The limit itself still reads, and leaves the depth count clean.
  Bytes ok;
  for (int i = 0; i < StandardCodecSerializer::kMaxDepth; i++) {
    ok.push_back(0x0d);
    ok.push_back(0x01);
    ok.push_back(0x00);
  }
  ok.push_back(0x00);
  EXPECT_EQ(decodeValues(ok).size(), 1u);
}

TEST(StandardCodecSerializer, EveryTruncationOfAValidMessageFailsCleanly) {
  V::Map map;
  map.emplace(V("key"), V(V::DoubleList{1.5, -2}));
  map.emplace(V(int32_t(7)), V(V::List{V(true), V(V::FloatList{1.0f}), V(int64_t(-1))}));
  Bytes whole = encodeValue(V(map));
  for (size_t n = 0; n < whole.size(); n++) {
    SCOPED_TRACE(n);
    EXPECT_THROW(decodeValues(Bytes(whole.begin(), whole.begin() + n)), rdr::EndOfStream);
  }
}

// A map read from a channel keeps its nodes and key texts together; the
// map and copies of it must behave as any other map however they are used
// and freed afterwards (the address sanitizer watches every free).
TEST(StandardCodecSerializer, ReadMapsLiveOnAsAnyOther) {
  // {"b": 1, "b": 2 (dropped: the first pair stays), "a\0cut": {"x": 3},
  //  5: "five"}
  const Bytes bytes = {13, 4, 7, 1, 'b', 3, 1,   0,   0,   0,  7,   1,   'b', 3,   2, 0,
                       0,  0, 7, 5, 'a', 0, 'c', 'u', 't', 13, 1,   7,   1,   'x', 3, 3,
                       0,  0, 0, 3, 5,   0, 0,   0,   7,   4,  'f', 'i', 'v', 'e'};
  V::List read = decodeValues(bytes);
  ASSERT_EQ(read.size(), 1u);
  V decoded = std::move(read[0]);
  read.clear();
  const V::Map& m = decoded.getMap();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at(V("b")).getInt32(), 1);
  EXPECT_EQ(m.at(V("a")).getMap().at(V("x")).getInt32(), 3);
  EXPECT_STREQ(m.at(V(int32_t(5))).getString().get(), "five");

  // A copy outlives the original; a moved-out map takes its arena along.
  V copy = decoded;
  V::Map moved = std::move(decoded.getMap());
  decoded = V();
  EXPECT_EQ(copy.getMap().size(), 3u);
  EXPECT_TRUE(copy == V(moved));

  // Erased entries make room for new ones, with keys from the heap.
  moved.erase(V("b"));
  moved.emplace(V("c"), V(true));
  moved.emplace(V("b"), V(false));
  EXPECT_EQ(moved.size(), 4u);

  // Assigned, swapped and copied back and forth between heap maps and read ones.
  V::Map plain{{V("p"), V()}};
  plain.swap(moved);
  EXPECT_EQ(plain.size(), 4u);
  moved = plain;
  plain = std::move(copy.getMap());
  copy = V();
  EXPECT_TRUE(V(plain) == V(decodeValues(bytes)[0]));
  EXPECT_EQ(moved.at(V("c")).getBool(), true);
}

// Large read maps take their memory in blocks a thread keeps for the next
// map; long keys take the heap. Read on one thread and freed on another,
// then read again, everything stays intact.
TEST(StandardCodecSerializer, LargeReadMapsCrossThreadsAndLongKeys) {
  V::Map source;
  char key[32];
  for (int i = 0; i < 5000; i++) {
    std::snprintf(key, sizeof key, "entry-%08d", i);
    source.emplace(V(key), V(int32_t(i)));
  }
  const std::string longKey(5000, 'k');
  source.emplace(V(longKey.c_str()), V("long"));
  const Bytes bytes = encodeValue(V(source));

  V::List read;
  std::thread([&] { read = decodeValues(bytes); }).join();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0] == V(source));
  EXPECT_STREQ(read[0].getMap().at(V(longKey.c_str())).getString().get(), "long");
  read.clear();  // freed here: this thread keeps the blocks
  for (int round = 0; round < 3; round++) {
    V::List again = decodeValues(bytes);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0] == V(source)) << round;
  }
}

// Random values of every kind, nested a few levels.
class ValueMaker {
 public:
  explicit ValueMaker(uint32_t seed) : rng_(seed) {}

  V make(int depth) {
    int kind = pick(0, depth > 0 ? 12 : 9);
    switch (kind) {
      case 0:
        return V();
      case 1:
        return V(pick(0, 1) == 1);
      case 2:
        return V(static_cast<int32_t>(rng_()));
      case 3:
        return V(static_cast<int64_t>((uint64_t(rng_()) << 32) | rng_()));
      case 4:
        return V(dbl());
      case 5: {
        std::string s;
        for (int i = pick(0, 300); i > 0; i--) s += static_cast<char>(pick(1, 255));
        return V(plat::String(s.c_str()));
      }
      case 6: {
        V::ByteList b(static_cast<size_t>(pick(0, 70000)));
        for (auto& x : b) x = static_cast<uint8_t>(rng_());
        return V(std::move(b));
      }
      case 7: {
        V::Int32List l(static_cast<size_t>(pick(0, 20)));
        for (auto& x : l) x = static_cast<int32_t>(rng_());
        return V(std::move(l));
      }
      case 8: {
        V::Int64List l(static_cast<size_t>(pick(0, 20)));
        for (auto& x : l) x = static_cast<int64_t>((uint64_t(rng_()) << 32) | rng_());
        return V(std::move(l));
      }
      case 9: {
        V::FloatList l(static_cast<size_t>(pick(0, 20)));
        for (auto& x : l) x = static_cast<float>(dbl());
        return V(std::move(l));
      }
      case 10: {
        V::DoubleList l(static_cast<size_t>(pick(0, 20)));
        for (auto& x : l) x = dbl();
        return V(std::move(l));
      }
      case 11: {
        V::List l;
        for (int i = pick(0, 6); i > 0; i--) l.push_back(make(depth - 1));
        return V(std::move(l));
      }
      default: {
        V::Map m;
        for (int i = pick(0, 6); i > 0; i--) m.emplace(make(depth - 1), make(depth - 1));
        return V(std::move(m));
      }
    }
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double dbl() {
    switch (pick(0, 4)) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      case 2:
        return std::numeric_limits<double>::infinity();
      default:
        return std::uniform_real_distribution<double>(-1e9, 1e9)(rng_);
    }
  }
  std::mt19937 rng_;
};

TEST(StandardCodecSerializer, RandomValuesSurviveTheRoundTripAtEveryAlignment) {
  for (uint32_t seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE(seed);
    ValueMaker maker(seed);
    V value = maker.make(3);
    // Leading bools shift the value through every position modulo 8.
    V::List values(seed % 8, V(true));
    values.push_back(value);
    Bytes bytes = encodeAll(values);
    V::List back = decodeValues(bytes);
    expectSameValues(back, values);
    EXPECT_EQ(encodeAll(back), bytes);
  }
}

TEST(DataTypesVariant, OrdersByKindThenContent) {
  struct Case {
    V a, b;
  } cases[] = {
      {V(), V(false)},
      {V(false), V(true)},
      {V(true), V(int32_t(-5))},
      {V(int32_t(-5)), V(int32_t(3))},
      {V(int32_t(100)), V(int64_t(1))},
      {V(int64_t(-1)), V(int64_t(0))},
      {V(int64_t(5)), V(-1.0)},
      {V(-1.0), V(2.5)},
      {V(2.5), V(std::nan(""))},
      {V(plat::String()), V("")},
      {V("a"), V("b")},
      {V("ab"), V("b")},
      {V("z"), V("\xc3\xa9")},  // bytes compare unsigned
      {V("a"), V("ab")},
      {V(V::ByteList{1, 2}), V(V::ByteList{1, 3})},
      {V(V::ByteList{1}), V(V::ByteList{1, 0})},
      {V(V::Int32List{-1}), V(V::Int32List{0})},
      {V(V::List{V(int32_t(1))}), V(V::List{V(int32_t(1)), V()})},
      {V(V::List{V(true)}), V(V::List{V(int32_t(0))})},
      {V(V::Map{{V(int32_t(1)), V()}}), V(V::Map{{V(int32_t(1)), V(true)}})},
      {V(V::Map{{V(int32_t(1)), V()}}), V(V::Map{{V(int32_t(2)), V()}})},
      {V(V::FloatList{1.0f}), V(V::FloatList{2.0f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toHex(encodeValue(c.a)) + " < " + toHex(encodeValue(c.b)));
    EXPECT_LT(c.a.compare(c.b), 0);
    EXPECT_GT(c.b.compare(c.a), 0);
    EXPECT_EQ(c.a.compare(c.a), 0);
    EXPECT_TRUE(c.a < c.b);
    EXPECT_FALSE(c.b < c.a);
    EXPECT_FALSE(c.a < c.a);
  }
  EXPECT_EQ(V(0.0).compare(V(-0.0)), 0);  // numerically
  EXPECT_EQ(V(std::nan("")).compare(V(std::nan(""))), 0);
}

TEST(DataTypesVariant, CopiesAreDeep) {
  V::Map inner;
  inner.emplace(V("k"), V(V::List{V("x")}));
  V a(inner);
  V b = a;
  b.getMap().begin()->second.getList().push_back(V(true));
  EXPECT_EQ(a.getMap().begin()->second.getList().size(), 1u);
  EXPECT_EQ(b.getMap().begin()->second.getList().size(), 2u);
  a = b;
  EXPECT_TRUE(a == b);
}

TEST(DataTypesVariant, ReadingAnotherKindThrows) {
  EXPECT_THROW(V(int32_t(1)).getInt64(), WrongKind);
  EXPECT_THROW(V(1.0).getFloatList(), WrongKind);
  EXPECT_THROW(V().getString(), WrongKind);
  EXPECT_THROW(V(V::List{}).getMap(), WrongKind);
  EXPECT_EQ(V(int64_t(1)).getInt64(), 1);
  try {
    V("x").getBool();
  } catch (const WrongKind& e) {
    EXPECT_STREQ(e.msg(), "Channel value holds string, not bool");
  }
}

// A secret leaves the value for the secure heap; wiping empties the value
// and every text in it.
TEST(DataTypesVariant, ASecretIsTakenOutAndTheRestWiped) {
  V text("pass word");
  plat::SecureString secret = text.takeSecret();
  EXPECT_STREQ(secret.get(), "pass word");
  EXPECT_TRUE(plat::secureHeap::holds(secret.get()));
  EXPECT_EQ(text.kind(), V::kString);
  EXPECT_TRUE(text.getString().isNull());
  EXPECT_THROW(V(int32_t(1)).takeSecret(), WrongKind);

  V::Map m;
  m.emplace(V("key"), V(V::List{V("a"), V(V::ByteList{1, 2}), V(int32_t(3))}));
  V all(V::List{V("x"), V(std::move(m))});
  all.wipe();
  EXPECT_TRUE(all.isNull());

  // A map read from a channel keeps its key texts in its arena: wiping
  // clears them there, and frees none of them on its own.
  V::Map secrets;
  secrets.emplace(V("password"), V("pass word"));
  secrets.emplace(V(int32_t(1)), V(V::Map{{V("token"), V("t0k3n")}}));
  const Bytes bytes = encodeValue(V(V::List{V(std::move(secrets))}));
  V read = std::move(decodeValues(bytes)[0]);
  ASSERT_EQ(read.getList()[0].getMap().size(), 2u);
  ASSERT_STREQ(read.getList()[0].getMap().rbegin()->first.getString().get(), "password");
  plat::test::FreedSecretWatch watch({"pass word", "t0k3n", "password", "token"});
  read.wipe();
  EXPECT_TRUE(read.isNull());
  if (plat::test::FreedSecretWatch::available()) EXPECT_EQ(watch.hits(), 0);
}

}  // namespace
}  // namespace ztw::test
