#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrickleInStream.h"
#include "WireBytes.h"
#include "fops/DirEntry.h"
#include "fops/Path.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using fops::DirEntry;
using fopstest::WireEntry;
using fopstest::WireWriter;

std::string bytesOf(const rdr::MemOutStream& out) {
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

std::string written(const DirEntry& e) {
  rdr::MemOutStream out;
  e.write(out);
  return bytesOf(out);
}

DirEntry readEntry(const std::string& bytes, bool allowEmptyName) {
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  DirEntry e;
  e.read(in, allowEmptyName);
  EXPECT_TRUE(in.atEnd());
  return e;
}

// Entries of many shapes, as the wire describes them.
std::vector<WireEntry> sampleEntries() {
  WireEntry odd = fopstest::fileEntry("caf\xc3\xa9 \xe2\x82\xac.txt", 0xfedcba9876543210ull);
  odd.flags = 0xffffffffu;
  odd.created = -1;
  odd.attrs.emplace_back("MACX", std::string("\0\1\2\3", 4));
  odd.attrs.emplace_back("", "");
  WireEntry bare;
  bare.name = "bare";
  WireEntry longName = fopstest::fileEntry(std::string(1024, 'n'), 1);
  WireEntry bigBlock = fopstest::folderEntry("big");
  bigBlock.attrs.emplace_back(std::string(255, 'k'), std::string(65535, 'v'));
  return {fopstest::fileEntry("a.txt", 5),
          fopstest::folderEntry(".hidden"),
          odd,
          bare,
          longName,
          bigBlock};
}

TEST(DirEntry, WriteLayoutOfATenByteName) {
  DirEntry e("0123456789", 0);
  e.size = 5;
  const std::string expected = std::string("\0\0\0\x0a", 4) + "0123456789" +
                               std::string("\0\0\0\0\0\0\0\x05", 8) + std::string(24, '\0') +
                               std::string(4, '\0') + std::string(1, '\0');
  EXPECT_EQ(written(e), expected);
}

TEST(DirEntry, ReadsWhatTheWireDescribesAndWritesItBackUnchanged) {
  for (const WireEntry& w : sampleEntries()) {
    SCOPED_TRACE(w.name->substr(0, 20));
    const std::string bytes = WireWriter().entry(w).bytes();
    DirEntry e = readEntry(bytes, false);
    EXPECT_STREQ(e.name.get(), w.name->c_str());
    EXPECT_EQ(e.size, w.size);
    EXPECT_EQ(e.created, w.created);
    EXPECT_EQ(e.accessed, w.accessed);
    EXPECT_EQ(e.modified, w.modified);
    EXPECT_EQ(e.flags, w.flags);
    ASSERT_EQ(e.osAttrs.size(), w.attrs.size());
    for (size_t i = 0; i < w.attrs.size(); i++) {
      EXPECT_EQ(e.osAttrs[i].name, w.attrs[i].first);
      EXPECT_TRUE(e.osAttrs[i].data == w.attrs[i].second);
    }
    EXPECT_EQ(written(e), bytes);
    DirEntry copy = e;
    EXPECT_TRUE(copy == e);
  }
}

TEST(DirEntry, NamesOnReading) {
  const struct {
    std::string name;
    bool allowEmpty;
    const char* error;  // null: read, with the name below
    const char* readAs;
  } cases[] = {
      {"", true, nullptr, nullptr},
      {"", false, "Invalid path: empty", nullptr},
      {"a/b", false, "Invalid path: element contains /", nullptr},
      {"a/b", true, nullptr, "a/b"},  // only checked when names are required
      {"..", false, "Invalid path: . or ..", nullptr},
      {"bad\xff", false, nullptr, "bad\xef\xbf\xbd"},  // repaired, then valid
      {std::string(1024, 'x'), false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 10));
    WireEntry w = fopstest::fileEntry(c.name, 1);
    const std::string bytes = WireWriter().entry(w).bytes();
    if (c.error) {
      try {
        readEntry(bytes, c.allowEmpty);
        ADD_FAILURE() << "read";
      } catch (const fops::BadPath& e) {
        EXPECT_STREQ(e.msg(), c.error);
      }
      continue;
    }
    DirEntry e = readEntry(bytes, c.allowEmpty);
    if (c.name.empty())
      EXPECT_TRUE(e.name.isNull());
    else
      EXPECT_EQ(std::string(e.name.c_str()), c.readAs ? c.readAs : c.name);
  }
}

TEST(DirEntry, NameLongerThan1024BytesIsRefused) {
  const std::string bytes =
      WireWriter().entry(fopstest::fileEntry(std::string(1025, 'x'), 1)).bytes();
  try {
    readEntry(bytes, false);
    FAIL() << "read";
  } catch (const rdr::StringTooLongException& e) {
    EXPECT_STREQ(e.msg(), "String exceeds maximum length");
  }
}

TEST(DirEntry, BlockNamesAreRepairedAndAnAbsentNameIsWrittenEmpty) {
  WireEntry w = fopstest::fileEntry("f", 1);
  w.attrs.emplace_back("X\xff", "d");
  DirEntry e = readEntry(WireWriter().entry(w).bytes(), false);
  EXPECT_EQ(e.osAttrs.back().name, "X\xef\xbf\xbd");

  DirEntry absent;
  EXPECT_EQ(written(absent).substr(0, 4), std::string(4, '\0'));
}

// Repair makes a byte that is not UTF-8 three bytes long: the repaired
// texts stop at the wire's limits, so what was read can be sent again.
TEST(DirEntry, RepairedTextsStayWithinTheWireLimits) {
  WireEntry w = fopstest::fileEntry(std::string(1024, '\xff'), 1);
  w.attrs.emplace_back(std::string(255, '\xfe'), "d");
  const std::string bytes = WireWriter().entry(w).bytes();
  DirEntry e = readEntry(bytes, false);
  EXPECT_EQ(e.name.length(), 1023u);  // 341 replacement characters
  EXPECT_EQ(e.osAttrs.back().name.size(), 255u);
  DirEntry again = readEntry(written(e), false);
  EXPECT_TRUE(again == e);
}

TEST(DirEntry, WritingTooManyOrTooLargeBlocksFailsBeforeAnyByte) {
  DirEntry e("f", 0);
  e.osAttrs.resize(255);
  EXPECT_EQ(written(e).size(), 4 + 1 + 36 + 1 + 255 * 3u);
  e.osAttrs.resize(256);
  rdr::MemOutStream out;
  EXPECT_THROW(e.write(out), plat::AssertionFail);
  EXPECT_EQ(out.length(), 0);

  e.osAttrs.resize(1);
  std::string big(65536, 'b');
  e.osAttrs[0] = fops::OsAttr("B", big.data(), big.size());
  EXPECT_THROW(e.write(out), plat::AssertionFail);
  EXPECT_EQ(out.length(), 0);
}

TEST(DirEntry, ConstructorRequiresAValidElement) {
  EXPECT_NO_THROW(DirEntry("ok", DirEntry::Directory));
  EXPECT_THROW(DirEntry("", 0), fops::BadPath);
  EXPECT_THROW(DirEntry(nullptr, 0), fops::BadPath);
  EXPECT_THROW(DirEntry("a/b", 0), fops::BadPath);
}

TEST(DirEntry, FindTakesTheFirstMatchAndAbsentNamesMatch) {
  std::vector<DirEntry> list(3);
  list[0] = DirEntry("a", 0);
  list[1] = DirEntry("b", 0);
  list[2] = DirEntry("a", DirEntry::Directory);
  EXPECT_EQ(DirEntry::find(list, "a"), &list[0]);
  EXPECT_EQ(DirEntry::find(list, "b"), &list[1]);
  EXPECT_EQ(DirEntry::find(list, "c"), nullptr);
  EXPECT_EQ(DirEntry::find(list, nullptr), nullptr);
  list.emplace_back();
  EXPECT_EQ(DirEntry::find(list, nullptr), &list[3]);
}

TEST(DirEntry, UnixModeTable) {
  const struct {
    uint32_t flags;
    std::vector<fops::OsAttr> attrs;
    uint16_t mode;
  } cases[] = {
      {0, {}, 0644},
      {DirEntry::ReadOnly, {}, 0444},
      {DirEntry::Directory, {}, 0755},
      {DirEntry::Directory | DirEntry::ReadOnly, {}, 0555},
      {0, {fops::makeUnixAttr(0x81ed)}, 0x81ed},
      {DirEntry::ReadOnly, {fops::makeUnixAttr(0100600)}, 0100600},
      // Only a block of exactly two bytes counts; the first such one wins.
      {0,
       {fops::OsAttr("UNIX", "\1\2\3", 3), fops::makeUnixAttr(0700), fops::makeUnixAttr(0777)},
       0700},
      {0, {fops::OsAttr("unix", "\1\2", 2)}, 0644},
  };
  for (const auto& c : cases) {
    DirEntry e("f", c.flags);
    e.osAttrs = c.attrs;
    EXPECT_EQ(fops::unixMode(e), c.mode);
    EXPECT_EQ(fops::isPrivateMode(e), (c.mode & 077) == 0);
  }
  EXPECT_TRUE(fops::isUnixAttr(fops::makeUnixAttr(0644)));
  EXPECT_FALSE(fops::isUnixAttr(fops::OsAttr("UNIX", "\1", 1)));
}

// A list of three entries and a marker word after it, delivered in two
// parts split at every byte: the same entries arrive and the marker follows.
TEST(DirEntry, ReadListSplitAtEveryByte) {
  std::vector<WireEntry> wire = {fopstest::fileEntry("one", 1), fopstest::folderEntry("two"),
                                 fopstest::fileEntry("three", 3)};
  const std::string bytes = WireWriter().list(wire).u32(0xabcdef01).bytes();
  rdr::TrickleOptions options;
  options.chunk = 1 << 20;
  options.blockAtEnd = true;
  for (size_t cut = 0; cut <= bytes.size(); cut++) {
    SCOPED_TRACE(cut);
    rdr::TrickleInStream in(bytes.substr(0, cut), options);
    std::vector<DirEntry> list;
    DirEntry::ListProgress progress;
    bool done = false;
    try {
      DirEntry::readList(list, in, progress);
      done = true;
    } catch (const rdr::BlockException&) {
    }
    in.feed(bytes.substr(cut));
    if (!done) DirEntry::readList(list, in, progress);
    EXPECT_TRUE(progress.idle());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].name.get(), "one");
    EXPECT_TRUE(list[1].isDir());
    EXPECT_EQ(list[2].size, 3u);
    EXPECT_EQ(in.readU32(), 0xabcdef01u);
  }
}

TEST(DirEntry, ListCountLimits) {
  plat::IntParameter& limit = fops::maxDirEntriesParam();
  const struct {
    int32_t count;
    int limit;  // -1: the default
    bool accepted;
  } cases[] = {
      {1048575, -1, true}, {1048576, -1, false}, {-1, -1, false}, {INT32_MIN, -1, false},
      {0, -1, true},       {9, 10, true},        {10, 10, false}, {0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    if (c.limit >= 0) limit.setParam(std::to_string(c.limit).c_str(), plat::kPriorityPreference);
    rdr::TrickleOptions options;
    options.chunk = 1 << 20;
    options.blockAtEnd = true;
    rdr::TrickleInStream in(WireWriter().u32(static_cast<uint32_t>(c.count)).bytes(), options);
    std::vector<DirEntry> list;
    DirEntry::ListProgress progress;
    try {
      DirEntry::readList(list, in, progress);
      EXPECT_EQ(c.count, 0);  // complete only when empty
      EXPECT_TRUE(c.accepted);
    } catch (const rdr::BlockException&) {
      EXPECT_TRUE(c.accepted);
      EXPECT_EQ(progress.count, c.count);
      EXPECT_EQ(progress.position, 0);
    } catch (const plat::ProtocolError& e) {
      EXPECT_FALSE(c.accepted) << e.msg();
      EXPECT_STREQ(
          e.msg(),
          ("Protocol error: Bad directory entry count " + std::to_string(c.count)).c_str());
    }
    limit.unset(plat::kPriorityPreference);
  }
}

// The count is the peer's word: four bytes must not reserve room for a
// million entries before any of them has arrived.
TEST(DirEntry, ListGrowsAsEntriesArrive) {
  rdr::TrickleOptions options;
  options.chunk = 1 << 20;
  options.blockAtEnd = true;
  rdr::TrickleInStream in(WireWriter().u32(1048575).entry(fopstest::fileEntry("a", 1)).bytes(),
                          options);
  std::vector<DirEntry> list;
  DirEntry::ListProgress progress;
  EXPECT_THROW(DirEntry::readList(list, in, progress), rdr::BlockException);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_LE(list.capacity(), 1024u);
  EXPECT_EQ(progress.position, 1);
}

}  // namespace
