#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TrickleInStream.h"
#include "hosted/Bed.h"
#include "plat/Time.h"
#include "rdr/MemOutStream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hosted::BedPtr;

std::string hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

BedPtr decode(const Bytes& b, bool topLevel = false, const char* type = nullptr) {
  hosted::BedReader reader(b.data(), b.size());
  return hosted::bedDecode(reader, type, topLevel);
}

std::string decodeError(const Bytes& b, bool topLevel = false, const char* type = nullptr) {
  try {
    decode(b, topLevel, type);
  } catch (const hosted::BedException& e) {
    EXPECT_STREQ(e.type(), "HostedBED");
    return e.msg();
  }
  return "no error";
}

struct MaxSize {
  explicit MaxSize(int n) { hosted::maxBedSize.setInt(n, plat::kPriorityPreference); }
  ~MaxSize() { hosted::maxBedSize.unset(plat::kPriorityPreference); }
};

BedPtr str(const std::string& s) { return BedPtr(new hosted::BedString(s)); }
BedPtr num(int64_t v) { return BedPtr(new hosted::BedInt(v)); }

BedPtr nestedSeqs(int n) {
  BedPtr inner(new hosted::BedSeq);
  for (int i = 1; i < n; i++) {
    BedPtr outer(new hosted::BedSeq);
    outer->asSeq().append(inner);
    inner = outer;
  }
  return inner;
}

// Values encoded by the writer: the exact bytes, and back to the same bytes.
TEST(BedEncoding, ValuesEncodeToTheirBytes) {
  BedPtr ab(new hosted::BedMap);
  ab->asMap().set("a", num(1));
  ab->asMap().set("b", str("a"));
  std::string s256(256, 'x'), s65536(65536, 'y');
  struct Case {
    const char* name;
    BedPtr value;
    Bytes prefix;  // the first bytes of the encoding
    size_t size;
  } cases[] = {
      {"empty map", BedPtr(new hosted::BedMap), {0xE0, 0x01, 0x00}, 3},
      {"map a=1 b='a'",
       ab,
       {0xE0, 0x01, 0x04, 0x80, 0x01, 'a', 0x01, 0x01, 0x80, 0x01, 'b', 0x00, 0x00},
       13},
      {"127", num(127), {0x01, 0x7F}, 2},
      {"128", num(128), {0x21, 0x00, 0x80}, 3},
      {"-129", num(-129), {0x21, 0xFF, 0x7F}, 3},
      {"32768", num(32768), {0x41, 0x00, 0x00, 0x80, 0x00}, 5},
      {"2^31", num(INT64_C(1) << 31), {0x61, 0, 0, 0, 0, 0x80, 0, 0, 0}, 9},
      {"-1", num(-1), {0x01, 0xFF}, 2},
      {"true", BedPtr(new hosted::BedBool(true)), {0x03, 0x01}, 2},
      {"opaque", BedPtr(new hosted::BedOpaque("\1\2", 2)), {0x81, 0x02, 1, 2}, 4},
      {"256-byte text", str(s256), {0xA0, 0x01, 0x00, 'x'}, 259},
      {"65536-byte text", str(s65536), {0xC0, 0x00, 0x01, 0x00, 0x00, 'y'}, 65541},
      {"empty seq", BedPtr(new hosted::BedSeq), {0xE1, 0x01, 0x00}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = hosted::bedEncode(*c.value);
    ASSERT_EQ(b.size(), c.size);
    EXPECT_EQ(hex(Bytes(b.begin(), b.begin() + c.prefix.size())), hex(c.prefix));
    EXPECT_EQ(hex(hosted::bedEncode(*decode(b))), hex(b));
  }
}

TEST(BedEncoding, TheWritersTableReferencesByPosition) {
  BedPtr seq(new hosted::BedSeq);
  for (int i = 0; i < 257; i++) seq->asSeq().append(str("t" + std::to_string(i)));
  seq->asSeq().append(str("t255"));
  seq->asSeq().append(str("t256"));
  Bytes b = hosted::bedEncode(*seq);
  EXPECT_EQ(hex(Bytes(b.end() - 5, b.end())), hex({0x00, 0xFF, 0x20, 0x01, 0x00}));
  BedPtr back = decode(b);
  EXPECT_EQ(back->asSeq().get(258).asString().str(), "t256");
}

TEST(BedEncoding, TimesRoundTripAndTextFormShowsUtc) {
  int64_t t = plat::makeTime(2024, 2, 29, 23, 59, 60) + 123 * 10000;
  BedPtr v(new hosted::BedTime(t));
  Bytes b = hosted::bedEncode(*v);
  ASSERT_EQ(b.size(), 9u);
  EXPECT_EQ(b[0], 0x62);
  EXPECT_EQ(decode(b)->asTime().value(), t);
  EXPECT_STREQ(v->text().c_str(), "@date-time(2024-03-01T00:00:00.123+00:00)");
}

uint64_t packTime(int year, int month, int day, int h, int m, int s, int ms, int offset) {
  return (uint64_t(year) << 47) | (uint64_t(month) << 43) | (uint64_t(day) << 38) |
         (uint64_t(h) << 33) | (uint64_t(m) << 27) | (uint64_t(s) << 21) | (uint64_t(ms) << 11) |
         (uint64_t(offset) & 0x7FF);
}

Bytes timeBytes(uint64_t packed) {
  Bytes b{0x62};
  for (int i = 7; i >= 0; i--) b.push_back(static_cast<uint8_t>(packed >> (8 * i)));
  return b;
}

TEST(BedDecoding, TimeOffsetsAreTakenAway) {
  BedPtr v = decode(timeBytes(packTime(2020, 1, 1, 1, 0, 0, 0, 60)));
  EXPECT_EQ(v->asTime().value(), plat::makeTime(2020, 1, 1, 0, 0, 0));
  v = decode(timeBytes(packTime(2020, 1, 1, 0, 0, 0, 0, -90)));
  EXPECT_EQ(v->asTime().value(), plat::makeTime(2020, 1, 1, 1, 30, 0));
}

// Byte vectors the decoder refuses, and unknown items it keeps.
TEST(BedDecoding, EdgeCasesAsBytes) {
  Bytes seq31, seq32;
  for (int i = 0; i < 31; i++) seq31.insert(seq31.end(), {0xE1, 0x01, 0x01});
  seq31.back() = 0x00;
  for (int i = 0; i < 32; i++) seq32.insert(seq32.end(), {0xE1, 0x01, 0x01});
  seq32.back() = 0x00;
  struct Case {
    const char* name;
    Bytes bytes;
    bool topLevel;
    const char* error;  // null: decodes
  } cases[] = {
      {"empty map", {0xE0, 0x01, 0x00}, true, nullptr},
      {"top-level sequence, flag off", {0xE1, 0x01, 0x00}, false, nullptr},
      {"top-level sequence, flag on", {0xE1, 0x01, 0x00}, true, "Unexpected BED type"},
      {"trailing byte", {0xE0, 0x01, 0x00, 0x00}, true, "Trailing bytes after BED"},
      {"trailing byte, flag off", {0xE0, 0x01, 0x00, 0x00}, false, nullptr},
      {"31 nested sequences", seq31, false, nullptr},
      {"32 nested sequences", seq32, false, "Unsupported nesting"},
      {"milliseconds 1000", timeBytes(packTime(2020, 1, 1, 0, 0, 0, 1000, 0)), false,
       "BED decode error"},
      {"month 13", timeBytes(packTime(2020, 13, 1, 0, 0, 0, 0, 0)), false, "BED decode error"},
      {"February 30", timeBytes(packTime(2021, 2, 29, 0, 0, 0, 0, 0)), false, "BED decode error"},
      {"bit 61 set", timeBytes(packTime(2020, 1, 1, 0, 0, 0, 0, 0) | (uint64_t(1) << 61)), false,
       "BED decode error"},
      {"time tag of width 4", {0x42, 1, 2, 3, 4}, false, nullptr},
      {"duplicate key",
       {0xE0, 0x01, 0x04, 0x80, 0x01, 'k', 0x01, 0x01, 0x00, 0x00, 0x01, 0x02},
       true,
       "BED decode error"},
      {"odd map count",
       {0xE0, 0x01, 0x03, 0x80, 0x01, 'k', 0x01, 0x01, 0x01, 0x01},
       true,
       "BED map bad length"},
      {"negative count", {0xE1, 0x01, 0xFF}, false, "BED composite bad length"},
      {"count 2^31-1", {0xE1, 0x41, 0x7F, 0xFF, 0xFF, 0xFF}, false, "BED composite bad length"},
      {"count not an integer", {0xE1, 0x03, 0x01}, false, "Unexpected BED type"},
      {"key not a text", {0xE0, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01}, true, "Unexpected BED type"},
      {"boolean 2", {0x03, 0x02}, false, "BED decode error"},
      {"reference beyond the table", {0x00, 0x00}, false, "BED decode error"},
      {"invalid UTF-8", {0x80, 0x02, 0xC3, 0x28}, false, "BED decode error"},
      {"truncated integer", {0x21, 0x01}, false, "Truncated BED"},
      {"truncated text", {0x80, 0x05, 'a'}, false, "Truncated BED"},
      {"truncated map", {0xE0, 0x01, 0x02, 0x80, 0x01, 'k'}, true, "Truncated BED"},
      {"nothing", {}, false, "Truncated BED"},
      {"unknown scalar", {0x04, 0x07}, false, nullptr},
      {"unknown variable", {0x82, 0x02, 'h', 'i'}, false, nullptr},
      {"unknown composite", {0xE5, 0x01, 0x02, 0x01, 0x05, 0x80, 0x00}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error)
      EXPECT_EQ(decodeError(c.bytes, c.topLevel), c.error);
    else
      EXPECT_NO_THROW(decode(c.bytes, c.topLevel));
  }
}

TEST(BedDecoding, UnknownItemsReEncode) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0x04, 0x07}, {0x04, 0x07}},
      {{0x42, 1, 2, 3, 4}, {0x42, 1, 2, 3, 4}},
      {{0x23, 0x00, 0x01}, {0x23, 0x00, 0x01}},
      {{0x82, 0x02, 'h', 'i'}, {0x82, 0x02, 'h', 'i'}},
      {{0xA2, 0x00, 0x01, 'z'}, {0xA2, 0x00, 0x01, 'z'}},
      // The count shrinks to its smallest width; the elements re-encode as values.
      {{0xE5, 0x41, 0, 0, 0, 2, 0x21, 0x00, 0x05, 0x80, 0x00},
       {0xE5, 0x01, 0x02, 0x01, 0x05, 0x80, 0x00}},
  };
  for (const Case& c : cases) {
    BedPtr v = decode(c.in);
    EXPECT_EQ(hex(hosted::bedEncode(*v)), hex(c.out));
    EXPECT_THROW(v->asInt(), hosted::BedBadType);
  }
}

TEST(BedDecoding, LimitsFollowMaxBedSize) {
  MaxSize limit(100);
  Bytes opaque100 = concat({{0x81, 100}, Bytes(100, 0)});
  EXPECT_EQ(decodeError(opaque100), "BED variable data too large");
  Bytes opaque90 = concat({{0x81, 90}, Bytes(90, 0)});
  EXPECT_NO_THROW(decode(opaque90));
  EXPECT_EQ(decodeError({0xE1, 0x01, 13}), "BED composite bad length");
  // The third element starts at offset 104.
  Bytes seq =
      concat({{0xE1, 0x01, 3, 0x81, 90}, Bytes(90, 0), {0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0}});
  EXPECT_EQ(decodeError(seq), "BED data too large");
}

TEST(BedDecoding, ContentTypes) {
  Bytes m = {0xE0, 0x01, 0x00};
  for (const char* ok : {"application/vnd.tessaly.bed", "application/octet-stream",
                         "  APPLICATION/OCTET-STREAM \r\n", "\tApplication/Vnd.Tessaly.Bed"})
    EXPECT_NO_THROW(decode(m, true, ok)) << ok;
  for (const char* bad :
       {"application/json", "application/json; charset=utf-8", "application/octet-stream; x=1", ""})
    EXPECT_EQ(decodeError(m, true, bad), "Unknown Content-Type") << bad;
}

// A 60 KB text referenced by thousands of two-byte references is one text
// in memory, however many values name it.
TEST(BedDecoding, StringReferencesShareTheirText) {
  const int refs = 30000;
  Bytes b = {0xE1, 0x41};
  uint32_t n = refs + 1;
  for (int i = 3; i >= 0; i--) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
  b.insert(b.end(), {0xC0, 0x00, 0x00, 0xEA, 0x60});
  b.insert(b.end(), 60000, 'x');
  for (int i = 0; i < refs; i++) b.insert(b.end(), {0x00, 0x00});
  BedPtr v = decode(b);
  const hosted::BedSeq& seq = v->asSeq();
  ASSERT_EQ(seq.size(), static_cast<size_t>(refs + 1));
  EXPECT_EQ(seq.at(0).get(), seq.at(refs).get());
}

// As map keys the long text is copied into each entry, so the copies count
// against the size limit.
TEST(BedDecoding, CopiedKeysCountAgainstTheLimit) {
  Bytes b = {0xE0, 0x41, 0, 0, 0x27, 0x10};  // 5000 entries
  b.insert(b.end(), {0xC0, 0x00, 0x00, 0xEA, 0x60});
  b.insert(b.end(), 60000, 'k');
  b.insert(b.end(), {0x01, 0x00});
  for (int i = 1; i < 5000; i++) b.insert(b.end(), {0x00, 0x00, 0x01, 0x00});
  // Repeated keys fail first: each reference names the same key.
  EXPECT_EQ(decodeError(b, true), "BED decode error");

  Bytes seq = {0xE1, 0x41, 0, 0, 0x03, 0xE8};  // 1000 maps, each keyed by the long text
  seq.insert(seq.end(), {0xE0, 0x01, 0x02, 0xC0, 0x00, 0x00, 0xEA, 0x60});
  seq.insert(seq.end(), 60000, 'k');
  seq.insert(seq.end(), {0x01, 0x00});
  for (int i = 1; i < 1000; i++) seq.insert(seq.end(), {0xE0, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00});
  EXPECT_EQ(decodeError(seq), "BED data too large");
  MaxSize big(1 << 30);
  EXPECT_NO_THROW(decode(seq));
}

// 31 nested sequences that each claim 2^28 - 32 elements (186 bytes in all,
// every count within the limit) reserve no more than the bytes that follow.
TEST(BedDecoding, NestedHugeCountsReserveNothing) {
  MaxSize big(2147483647);
  Bytes b;
  for (int i = 0; i < 31; i++) b.insert(b.end(), {0xE1, 0x41, 0x0F, 0xFF, 0xFF, 0xE0});
  EXPECT_EQ(decodeError(b), "Truncated BED");
}

TEST(BedDecoding, SequenceDepthOfWrittenValues) {
  EXPECT_NO_THROW(decode(hosted::bedEncode(*nestedSeqs(31))));
  EXPECT_EQ(decodeError(hosted::bedEncode(*nestedSeqs(32))), "Unsupported nesting");
}

Bytes sampleDocument(int salt) {
  BedPtr m(new hosted::BedMap);
  hosted::BedMap& map = m->asMap();
  map.setString("any/name", "alpha" + std::to_string(salt));
  map.set("any/count", num(300 + salt));
  map.setBool("any/on", salt % 2);
  map.set("any/when", BedPtr(new hosted::BedTime(plat::makeTime(2025, 5, 6, 7, 8, 9))));
  BedPtr seq(new hosted::BedSeq);
  seq->asSeq().append(str("alpha" + std::to_string(salt)));
  seq->asSeq().append(str("any/name"));
  seq->asSeq().append(BedPtr(new hosted::BedOpaque("\x7F\0\0\1", 4)));
  map.set("any/list", seq);
  return hosted::bedEncode(*m);
}

// Documents one after another from a stream that runs dry at every byte:
// each read that blocks rewinds to the document's start and is read again.
TEST(BedDecoding, DocumentsSplitAtEveryByteReadTheSame) {
  std::vector<Bytes> docs = {
      sampleDocument(1), sampleDocument(2), {0xE0, 0x01, 0x00}, sampleDocument(3)};
  Bytes all;
  for (const Bytes& d : docs) all.insert(all.end(), d.begin(), d.end());

  auto readAll = [&](rdr::InStream& in, const std::function<void()>& onBlock) {
    for (const Bytes& d : docs) {
      in.setCheckpoint();
      hosted::BedReader reader(in);
      for (;;) {
        try {
          BedPtr v = hosted::bedDecode(reader, hosted::kBedContentType, true);
          EXPECT_EQ(hex(hosted::bedEncode(*v)), hex(d));
          break;
        } catch (const rdr::BlockException&) {
          onBlock();
        }
      }
    }
  };

  rdr::TrickleOptions heldBack;
  heldBack.chunk = 1 << 20;
  heldBack.throwBlock = true;
  heldBack.blockAtEnd = true;
  for (size_t split = 0; split <= all.size(); split++) {
    SCOPED_TRACE(split);
    rdr::TrickleInStream in(all.data(), split, heldBack);
    bool fed = false;
    readAll(in, [&] {
      ASSERT_FALSE(fed) << "blocked after all bytes were there";
      in.feed(all.data() + split, all.size() - split);
      fed = true;
    });
  }

  rdr::TrickleOptions byteAtATime;
  byteAtATime.chunk = 1;
  byteAtATime.blockBeforeRefill = true;
  byteAtATime.throwBlock = true;
  rdr::TrickleInStream in(all.data(), all.size(), byteAtATime);
  int blocks = 0;
  readAll(in, [&] { blocks++; });
  EXPECT_EQ(blocks, static_cast<int>(all.size()));
}

TEST(BedText, FormsOfEachValue) {
  BedPtr m(new hosted::BedMap);
  hosted::BedMap& map = m->asMap();
  map.setString("s", "q\"\\\t\n\r\x01\xC3\xA9");
  map.set("n", num(-5));
  map.setBool("b", false);
  map.set("any/ip-address", BedPtr(new hosted::BedOpaque("\xC0\xA8\x00\x01", 4)));
  map.set("o", BedPtr(new hosted::BedOpaque("\xC0\xA8\x00\x01", 4)));
  map.set("any/ip-address6", BedPtr(new hosted::BedOpaque("", 0)));
  BedPtr seq(new hosted::BedSeq);
  seq->asSeq().append(num(1));
  seq->asSeq().append(BedPtr(new hosted::BedMap));
  map.set("l", seq);
  EXPECT_STREQ(m->text().c_str(),
               "{\n"
               "  \"s\" \"q\\\"\\\\\\t\\n\\r\\u0001\\u00E9\"\n"
               "  \"n\" -5\n"
               "  \"b\" @FALSE\n"
               "  \"any/ip-address\" @binary(wKgAAQ==) # 192.168.0.1\n"
               "  \"o\" @binary(wKgAAQ==)\n"
               "  \"any/ip-address6\" @binary()\n"
               "  \"l\" [\n"
               "    1\n"
               "    {\n"
               "    }\n"
               "  ]\n"
               "}");
  EXPECT_STREQ(hosted::BedMap().text().c_str(), "{\n}");
}

TEST(BedText, AddressesAndApplicationData) {
  uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  BedPtr inner(new hosted::BedMap);
  inner->asMap().set("x", num(1));
  Bytes innerBytes = hosted::bedEncode(*inner);
  BedPtr m(new hosted::BedMap);
  m->asMap().set("any/ip-address", BedPtr(new hosted::BedOpaque(v6, 16)));
  m->asMap().set(
      "any/application-data",
      BedPtr(new hosted::BedOpaque(innerBytes.data(), static_cast<int32_t>(innerBytes.size()))));
  m->asMap().set("any/application-data2", BedPtr(new hosted::BedOpaque("\1", 1)));
  std::string text = m->text().c_str();
  EXPECT_NE(text.find("# 2001:db8:0:0:0:0:0:1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@binary(4AECgAF4AQE=)\n"
                      "    # {\n"
                      "    #   \"x\" 1\n"
                      "    # }\n"),
            std::string::npos)
      << text;
  Bytes junk = {0x01, 0x05};
  EXPECT_STREQ(hosted::bedToText(junk.data(), junk.size(), nullptr).c_str(),
               "<not BED-encoded data: Unexpected BED type>");
}

TEST(BedLookups, ErrorsAndResults) {
  Bytes doc = sampleDocument(4);
  BedPtr v = decode(doc, true);
  const hosted::BedMap& map = v->asMap();
  EXPECT_EQ(map.get("any/count").asInt().value(), 304);
  try {
    map.get("any/missing");
    FAIL();
  } catch (const hosted::BedException& e) {
    EXPECT_STREQ(e.msg(), "BED key 'any/missing' not found");
  }
  EXPECT_EQ(map.find("nope"), map.end());
  EXPECT_THROW(map.get("any/name").asInt(), hosted::BedBadType);
  EXPECT_THROW(map.getSeqOrEmpty("any/name"), hosted::BedBadType);
  EXPECT_EQ(map.getSeqOrEmpty("absent").size(), 0u);
  const hosted::BedSeq& seq = map.getSeqOrEmpty("any/list");
  EXPECT_EQ(seq.get(1).asString().str(), "any/name");
  for (int64_t bad : {int64_t(-1), int64_t(3)}) {
    try {
      seq.get(bad);
      FAIL();
    } catch (const hosted::BedException& e) {
      EXPECT_STREQ(e.msg(), "BED index not found");
    }
  }
  EXPECT_EQ(hosted::bedSeqToStringSet(map.getSeqOrEmpty("absent")).size(), 0u);
  EXPECT_THROW(hosted::bedSeqToStringSet(seq), hosted::BedBadType);
  hosted::BedSeq set;
  hosted::stringSetToBedSeq({"b", "a"}, set);
  EXPECT_EQ(set.get(0).asString().str(), "a");
  EXPECT_EQ(hosted::bedSeqToStringSet(set), (std::set<std::string>{"a", "b"}));

  // The encoded value of an entry, as received (references resolve).
  auto range = hosted::bedFindEncodedValue(doc.data(), doc.size(), "any/list");
  Bytes listBytes(doc.begin() + static_cast<long>(range.first),
                  doc.begin() + static_cast<long>(range.second));
  EXPECT_EQ(listBytes[0], 0xE1);
  EXPECT_EQ(hex(Bytes(listBytes.end() - 6, listBytes.end())), hex({0x81, 4, 0x7F, 0, 0, 1}));
  struct Bad {
    Bytes bytes;
    const char* key;
    const char* error;
  } bad[] = {
      {doc, "any/none", "BED key 'any/none' not found"},
      {{0xE1, 0x01, 0x00}, "k", "BED data not a map"},
      {{}, "k", "BED data not a map"},
      {{0xE0, 0x01, 0x03}, "k", "BED decode error"},
      {{0xE0, 0x01, 0xFE}, "k", "BED decode error"},
      {{0xE0, 0x01, 0x02, 0x80, 0x01}, "k", "Truncated BED"},
  };
  for (const Bad& b : bad) {
    try {
      hosted::bedFindEncodedValue(b.bytes.data(), b.bytes.size(), b.key);
      ADD_FAILURE() << b.error;
    } catch (const hosted::BedException& e) {
      EXPECT_STREQ(e.msg(), b.error);
    }
  }
}

TEST(BedValues, MapsSetInPlaceAndCloneDeeply) {
  hosted::BedMap map;
  map.set("a", num(1));
  map.set("b", num(2));
  map.set("a", num(3));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->key, "a");
  EXPECT_EQ(map.get("a").asInt().value(), 3);
  BedPtr copy = map.clone();
  copy->asMap().set("a", num(4));
  EXPECT_EQ(map.get("a").asInt().value(), 3);
  EXPECT_THROW(hosted::BedBool::fromInt(2), hosted::BedException);
  EXPECT_TRUE(hosted::BedBool::fromInt(1).value());
  rdr::MemOutStream out;
  hosted::BedWriter w(out);
  EXPECT_THROW(w.writeVariable(1, nullptr, -1), hosted::BedException);
}

// Random trees: written, read, written again to the same bytes, and the text
// forms agree. A second codec, written apart in Python, reads each document
// and writes it again to the same bytes.
TEST(BedValues, RandomTreesRoundTrip) {
  std::string docs;
  std::vector<std::string> want;
  for (uint32_t seed = 1; seed <= 200; seed++) {
    std::mt19937 rng(seed);
    std::function<BedPtr(int)> make = [&](int depth) -> BedPtr {
      int kind = static_cast<int>(rng() % (depth >= 30 ? 6 : depth > 4 ? 7 : 9));
      switch (kind) {
        case 0: {
          int shift = static_cast<int>(rng() % 64);
          return num(static_cast<int64_t>((uint64_t(rng()) << 32 | rng()) >> shift) *
                     (rng() % 2 ? 1 : -1));
        }
        case 1:
          return BedPtr(new hosted::BedBool(rng() % 2));
        case 2:
          return BedPtr(new hosted::BedTime(
              plat::makeTime(1601 + static_cast<int>(rng() % 800), 1, 1, 0, 0, 0) +
              (rng() % 1000) * 10000));
        case 3:
          return str("k" + std::to_string(rng() % 300) + std::string(rng() % 3 ? 0 : 300, 'z'));
        case 4: {
          Bytes b(rng() % 40);
          for (auto& c : b) c = static_cast<uint8_t>(rng());
          return BedPtr(new hosted::BedOpaque(b.data(), static_cast<int32_t>(b.size())));
        }
        case 5: {
          Bytes unk = {0x84, 0x01, 0x55};
          return decode(unk);
        }
        case 6: {
          BedPtr m(new hosted::BedMap);
          int n = static_cast<int>(rng() % 6);
          for (int i = 0; i < n; i++)
            m->asMap().set("any/" + std::to_string(rng() % 8), make(depth + 1));
          return m;
        }
        default: {
          BedPtr s(new hosted::BedSeq);
          int n = static_cast<int>(rng() % (depth < 2 && rng() % 4 == 0 ? 300 : 5));
          for (int i = 0; i < n; i++) s->asSeq().append(make(depth + 1));
          return s;
        }
      }
    };
    BedPtr tree = make(0);
    Bytes b = hosted::bedEncode(*tree);
    BedPtr back = decode(b);
    ASSERT_EQ(hex(hosted::bedEncode(*back)), hex(b)) << seed;
    EXPECT_STREQ(back->text().c_str(), tree->text().c_str()) << seed;
    std::string h = hex(b);
    h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
    for (char& c : h) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    docs += h + "\n";
    want.push_back(h);
  }
  plattest::ScratchDir dir;
  {
    std::ofstream in(dir / "docs.txt");
    in << docs;
  }
  std::string cmd = "python3 " + std::string(QTM_SOURCE_DIR) +
                    "/libs/hosted/tests/bed_codec.py < " + (dir / "docs.txt") + " > " +
                    (dir / "out.txt");
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  std::ifstream out(dir / "out.txt");
  std::string line;
  size_t i = 0;
  while (std::getline(out, line)) {
    ASSERT_LT(i, want.size());
    EXPECT_EQ(line, want[i]) << "document " << i;
    i++;
  }
  EXPECT_EQ(i, want.size());
}

}  // namespace
