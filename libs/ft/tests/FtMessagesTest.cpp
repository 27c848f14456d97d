// Shared-file entries, the catalogue, and the file-share PDUs read by a
// real client connection with each message split at every byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "ClientFixture.h"
#include "FtTestPdus.h"
#include "FtTestPeer.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "ft/FileMetadata.h"
#include "ft/FtStrings.h"
#include "ft/MsgWriter.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using fttest::deflated;
using fttest::entry;
using fttest::PduCase;
using fttest::pduCases;
using fttest::u64;
using rfbtest::Bytes;
using Vec = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Gives the text of the plat::Exception that validateName throws, or "" when it returns, so one
// table can hold both accepted and refused names. Another exception type would pass through and
// fail the test.
std::string errorOf(const ft::FileMetadata& m) {
  try {
    m.validateName();
    return "";
  } catch (const plat::Exception& e) {
    return e.msg();
  }
}

// A lone "/" passes, yet "/a", "a/" and "a//b" fail because splitting them at the slash leaves an
// empty component. The dot rule looks at whole components: ".hidden/..x" passes though both parts
// begin with dots. In the last case 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue
// it.
TEST(FileMetadata, NamesAPeerMaySend) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"a/b", ""},
      {"/", ""},
      {"a", ""},
      {"a//b", "Filename cannot contain empty path components"},
      {"/a", "Filename cannot contain empty path components"},
      {"a/", "Filename cannot contain empty path components"},
      {"", "Filename cannot contain empty path components"},
      {"a/../b", "Filename cannot be . or .."},
      {".", "Filename cannot be . or .."},
      {"..", "Filename cannot be . or .."},
      {"a/.", "Filename cannot be . or .."},
      {".hidden/..x", ""},
      {"\xC3\x28", "Invalid UTF-8 filename"},
  };
  for (const auto& c : cases) {
    ft::FileMetadata m(c.name, 0, 0, 0, 0, 0);
    EXPECT_EQ(errorOf(m), c.error) << c.name;
  }
}

TEST(FileMetadata, WrittenAndReadBackEqual) {
  // The size 12345678901 does not fit in 32 bits and the name holds a two-byte character, so a
  // field cut short on the wire would show up in the comparison.
  ft::FileMetadata m("dir/f\xC3\xA9.txt", 0x104, 12345678901ull, 1, 2, 3);
  m.attributes.push_back(ft::makeUnixAttr(0100644));
  auto other = std::make_unique<ft::OsAttr>();
  other->name = plat::String("XATTR");
  other->data.assign(5, reinterpret_cast<const uint8_t*>("abcde"));
  // release() gives the block up to the pointer held in the attribute list; `other` is empty from
  // here on.
  m.attributes.emplace_back(other.release());
  rdr::MemOutStream out;
  m.write(out);
  rdr::MemInStream in(out.data(), out.length());
  ft::FileMetadata back;
  back.read(in);
  EXPECT_TRUE(back == m);
  // Reading must use up exactly what write produced. A byte left over would shift the next entry
  // when several follow one another in a share data PDU.
  EXPECT_TRUE(in.atEnd());
  ft::FileMetadata copy(m);
  EXPECT_TRUE(copy == m);
  // Equal content at a different address: a copied entry has its own attribute blocks, so changing
  // one entry's block leaves the other alone.
  EXPECT_NE(copy.attributes[0].get(), m.attributes[0].get());
}

// An entry named "a" up to its count of attribute blocks.
Vec head(uint32_t blocks) {
  // Zeros fill the fields between the name and the count, and nothing follows the count. With
  // head(17) the expected error can therefore come only from the count itself, before a first
  // block is read.
  return Bytes().str32("a").raw(u64(0)).raw(u64(0)).raw(u64(0)).raw(u64(0)).u32(0).u32(blocks);
}

// The long block claims 0x7FFFFFFF, that is 2147483647 bytes, and supplies none, so its error must
// come from the stated length and not from running out of input. The NUL case builds its string
// with an explicit length of 3, since a plain literal would end at the NUL.
TEST(FileMetadata, SizesFromThePeerAreCheckedBeforeAllocating) {
  const struct {
    const char* what;
    Vec bytes;
    const char* error;
  } cases[] = {
      {"long name", Bytes().u32(1025).raw(std::string(1025, 'a')), "String exceeds maximum length"},
      {"NUL in the name", Bytes().u32(3).raw(std::string("a\0b", 3)),
       "Filename contains a NUL byte"},
      {"many blocks", head(17), "Too many attribute blocks: 17"},
      {"long block", Bytes().raw(head(1)).str8("UNIX").u32(0x7FFFFFFF),
       "Attribute block too long: 2147483647"},
  };
  for (const auto& c : cases) {
    rdr::MemInStream in(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    ft::FileMetadata m;
    try {
      m.read(in);
      // Reached when read returns without throwing. ADD_FAILURE does not leave the test, so the
      // remaining cases still run.
      ADD_FAILURE() << c.what;
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), c.error) << c.what;
    }
  }
}

TEST(FileMetadata, FlagsAndModeOfLocalFiles) {
  plattest::ScratchDir dir;
  const std::string file = std::string(dir.path()) + "/.profile";
  // The temporary stream is destroyed at the end of this statement, which closes the file. The
  // five bytes are thus on disk before the mode changes and the size is read.
  std::ofstream(file) << "12345";
  ::chmod(file.c_str(), 0444);
  ft::FileMetadata f(".profile", 0, 0, 0, 0, 0);
  f.fillFromFile(file.c_str(), "x/.profile");
  // The leading dot gives kHidden and mode 0444, which has no write bit, gives kReadOnly.
  // Comparing the whole value also shows that no further flag is set.
  EXPECT_EQ(f.flags, ft::FileMetadata::kHidden | ft::FileMetadata::kReadOnly);
  EXPECT_EQ(f.size, 5u);
  // The mask drops the file type bits that the stored mode carries besides the permissions.
  EXPECT_EQ(ft::unixMode(f) & 07777, 0444u);
  // The name given to the constructor stays, although fillFromFile was called with "x/.profile".
  EXPECT_STREQ(f.name.c_str(), ".profile");

  const std::string sub = std::string(dir.path()) + "/sub";
  ::mkdir(sub.c_str(), 0755);
  ft::FileMetadata d;
  d.fillFromFile(sub.c_str(), "sub");
  EXPECT_EQ(d.flags, ft::FileMetadata::kDirectory);

  try {
    ft::FileMetadata missing;
    missing.fillFromFile((std::string(dir.path()) + "/none").c_str(), "none");
    ADD_FAILURE() << "missing file";
  } catch (const plat::SystemException& e) {
    // The exception carries the errno of the failed call, so a caller can tell a missing file from
    // other failures.
    EXPECT_EQ(e.err(), ENOENT);
  }
  // typeFlags judges by the mode it is handed, so neither a fifo nor a device has to exist for
  // these checks.
  EXPECT_THROW(ft::typeFlags("fifo", S_IFIFO | 0644), ft::SpecialFileException);
  try {
    ft::typeFlags("dev/null", S_IFCHR | 0666);
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "dev/null is a special file");
  }

  // A "UNIX" block of 3 bytes is no Unix mode.
  ft::FileMetadata odd("o", 0, 0, 0, 0, 0);
  auto bad = std::make_unique<ft::OsAttr>();
  bad->name = plat::String("unix");
  bad->data.assign(3, reinterpret_cast<const uint8_t*>("abc"));
  odd.attributes.emplace_back(bad.release());
  EXPECT_FALSE(ft::isUnixAttr(*odd.attributes[0]));
  // Without a usable mode block unixMode falls back to a default chosen by the directory flag:
  // 0644 here, and 0755 once kDirectory is set below.
  EXPECT_EQ(ft::unixMode(odd), 0644u);
  odd.flags = ft::FileMetadata::kDirectory;
  EXPECT_EQ(ft::unixMode(odd), 0755u);
}

TEST(FtStrings, CatalogueHasTheCommonForm) {
  EXPECT_EQ(loctest::checkCatalogue(ft::catalogue(), "ft_"), 44u);
}

// A client-side extension that records every PDU as a line.
struct Recorder : fttest::TestCExtension {
  void shareControl(rfb::Connection*, uint32_t seq, uint8_t code, uint32_t flags) override {
    // std::to_string promotes the 8-bit code to int, so it appears as a number and not as a
    // character.
    lines.push_back("ctrl " + std::to_string(seq) + " " + std::to_string(code) + " " +
                    std::to_string(flags));
  }
  void shareRequested(rfb::Connection*, uint32_t seq, const char* folder, uint32_t depth) override {
    // The quotes make an empty folder visible: a request that ends after its sequence number is
    // recorded as "req 7 '' 0".
    lines.push_back("req " + std::to_string(seq) + " '" + folder + "' " + std::to_string(depth));
  }
  void shareEOF(rfb::Connection*, uint32_t seq) override {
    lines.push_back("eof " + std::to_string(seq));
  }
  void shareEntry(rfb::Connection*, uint32_t seq, const ft::FileMetadataPtr& e) override {
    lines.push_back("entry " + std::to_string(seq) + " " + e->name.c_str() + " " +
                    std::to_string(e->size));
  }
  void fileRequested(rfb::Connection*, const char* name, ft::StreamId id, uint64_t window,
                     uint64_t start, uint64_t end, uint8_t flags) override {
    // An end equal to kToEnd is written as "max", which keeps the expected lines readable for
    // requests that have no upper bound.
    lines.push_back(std::string("file ") + name + " " + id_(id) + " " + std::to_string(window) +
                    " " + std::to_string(start) + " " +
                    (end == ft::kToEnd ? "max" : std::to_string(end)) + " " +
                    std::to_string(flags));
  }
  void byteLimitUpdated(rfb::Connection*, ft::StreamId id, uint64_t limit) override {
    lines.push_back("limit " + id_(id) + " " + std::to_string(limit));
  }
  void fileData(rfb::Connection*, ft::StreamId id, const uint8_t* bytes, uint32_t count) override {
    // A call with no bytes marks the end of the file. It gets its own line and is left out of
    // pieces.
    if (count == 0) {
      lines.push_back("fileeof " + id_(id));
      return;
    }
    // The size of each call is kept here because the lines below join neighbouring calls and lose
    // the boundaries.
    pieces.push_back(count);
    std::string line = "data " + id_(id) + " ";
    // rfind with position 0 is a prefix test. Consecutive data of one stream is joined, so "hel"
    // and "lo" become "data 7.1 hello" however the reader cut it. The space ending the prefix
    // keeps stream 7.1 from matching 7.10.
    if (!lines.empty() && lines.back().rfind(line, 0) == 0)
      lines.back().append(reinterpret_cast<const char*>(bytes), count);
    else
      lines.push_back(line + std::string(reinterpret_cast<const char*>(bytes), count));
  }
  void fileError(rfb::Connection*, ft::StreamId id, const char* text) override {
    lines.push_back("error " + id_(id) + " '" + text + "'");
  }
  void fileAborted(rfb::Connection*, ft::StreamId id) override {
    lines.push_back("abort " + id_(id));
  }
  void shareReleased(rfb::Connection*, uint32_t seq) override {
    lines.push_back("release " + std::to_string(seq));
  }
  uint64_t fileDataRoom(rfb::Connection*, ft::StreamId) override { return room; }
  // Joins both parts of the id with a dot: {7, 1} becomes "7.1".
  static std::string id_(ft::StreamId id) {
    return std::to_string(id.seq) + "." + std::to_string(id.file);
  }
  Lines lines;
  std::vector<uint32_t> pieces;
  // The largest 64-bit value, so inflating is unbounded unless a test sets a smaller room.
  uint64_t room = ~uint64_t(0);
};

// A connection taken through its start with the recorder enabled on both sides. The extension is
// enabled locally before connecting, and the server's message naming "FtTest" follows the version
// exchange.
struct Client : rfbtest::ClientFixture {
  Recorder ext;
  Client() {
    start();
    conn->enableExtension(&ext, true);
    connect("RFB 004.001\n");
    serve(Bytes().u16(17).str8("FtTest").u8(1).framed());
    // Events from the setup are dropped, so that joined() later gives just what the test's own
    // bytes caused, such as a single "bell".
    cb.events.clear();
    output();
  }
  // The recorder is a member and is destroyed before the base class, so it must be taken off the
  // connection while both still exist.
  ~Client() { conn->enableExtension(&ext, false); }
  // As the session does: an error of message processing closes the connection.
  void feed(const Vec& bytes) {
    try {
      serve(bytes);
    } catch (const plat::Exception& e) {
      conn->closeWithError(e);
    }
  }
};

// Wraps a PDU in a framed message for the extension. Inside Client the same name means the
// recorder, so f.ext and ext(...) are different things.
Vec ext(const Vec& pdu) { return Bytes().u16(18).str8("FtTest").raw(pdu).framed().data(); }

// Each PDU, fed whole and split at every byte, gives its lines; a bell and
// a release after it must still arrive.
TEST(FtPdus, EveryPduSplitAtEveryByteThenMore) {
  for (const PduCase& c : pduCases()) {
    const Vec msg = ext(c.pdu);
    // Both ends are included: cut 0 feeds nothing and then everything, and cut msg.size() feeds
    // the whole message before the followers. A message of n bytes gives n + 1 runs.
    for (size_t cut = 0; cut <= msg.size(); cut++) {
      SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
      // A new client for each cut, so that no half-read message or inflate state reaches the next
      // run.
      Client f;
      f.feed(Vec(msg.begin(), msg.begin() + cut));
      Vec rest(msg.begin() + cut, msg.end());
      // The followers share a buffer with the rest of the PDU. If the reader took a byte too many
      // or too few, the bell or the release of share 99 would be misread.
      for (const Vec& more : {Bytes().u16(2).framed().data(), ext(Bytes().u32(9).u32(99))})
        rest.insert(rest.end(), more.begin(), more.end());
      f.feed(rest);
      Lines want = c.lines;
      want.push_back("release 99");
      // ASSERT ends the test at the first bad cut; otherwise one fault would be reported again for
      // nearly every position.
      ASSERT_EQ(f.ext.lines, want);
      EXPECT_EQ(f.cb.joined(), "bell");
      // The 9000-byte payload must therefore arrive in at least three calls, since two pieces of
      // 4096 hold only 8192 bytes.
      for (uint32_t piece : f.ext.pieces) EXPECT_LE(piece, 4096u);
    }
  }
}

TEST(FtPdus, ShortShareDataIsLogged) {
  plat::test::LogCapture log("ftMsgReader");
  Client f;
  // The PDU announces three entries and carries two. serve is called directly, so an exception
  // would fail the test: a short count is logged but does not end the connection.
  f.serve(ext(Bytes().u32(3).u32(7).u32(3).raw(entry("a", 1)).raw(entry("b", 2))));
  EXPECT_EQ(log.textsFrom("ftMsgReader"), Lines{"Bad numFiles: 2 received, 3 expected"});
}

// What ends the connection: names validateName refuses, unknown types,
// empty compressed data, corrupt zlib data.
TEST(FtPdus, FaultyPdusCloseTheConnection) {
  // These messages are framed whole, so the closing comes from their content and not from a
  // truncated stream. In the last case 0xFFFF is no valid zlib header, because 65535 leaves a
  // remainder of 1 when divided by 31; zlib answers with Z_DATA_ERROR, which is -3.
  const struct {
    const char* what;
    Vec pdu;
    const char* reason;
  } cases[] = {
      {"dot dot", Bytes().u32(3).u32(7).u32(1).raw(entry("a/../b", 1)),
       "Filename cannot be . or .."},
      {"empty component", Bytes().u32(3).u32(7).u32(1).raw(entry("a//b", 1)),
       "Filename cannot contain empty path components"},
      {"absolute", Bytes().u32(3).u32(7).u32(1).raw(entry("/etc/passwd", 1)),
       "Filename cannot contain empty path components"},
      {"unknown type", Bytes().u32(11), "Unexpected PDU type: 11"},
      {"empty compressed data", Bytes().u32(10).u32(7).u32(1).u16(0), "Empty compressed file data"},
      {"corrupt zlib", Bytes().u32(10).u32(7).u32(1).u16(4).u32(0xFFFFFFFF),
       "ft::MsgReader: inflate failed: -3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client f;
    f.feed(ext(c.pdu));
    EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
    // A substring search, because the close reason may hold more text than the part named in the
    // table.
    EXPECT_NE(std::string(f.conn->closeReason().msg()).find(c.reason), std::string::npos)
        << f.conn->closeReason().msg();
  }
}

// A payload that inflates past what the receiver takes is not inflated
// beyond it, and later compressed data ends the connection.
TEST(FtPdus, InflatingStopsAtTheRoomTheReceiverGave) {
  Client f;
  f.ext.room = 5000;
  const std::string bomb(1 << 20, '\0');
  Vec z = deflated(bomb);
  // The PDU states its payload length in 16 bits, so the compressed megabyte has to fit, or the
  // length would not match the bytes that follow.
  ASSERT_LT(z.size(), 65535u);
  f.feed(ext(Bytes().u32(10).u32(7).u32(1).u16(static_cast<uint32_t>(z.size())).raw(z)));
  uint64_t total = 0;
  for (uint32_t p : f.ext.pieces) total += p;
  // The bound allows one piece of up to 4096 bytes beyond the room of 5000, far below the 1048576
  // bytes that the payload would inflate to.
  EXPECT_LE(total, 5000u + 4096u);
  EXPECT_NE(f.conn->state(), rfb::CConnection::kClosed);
  // The first overflow leaves the connection open, as checked above. More compressed data for the
  // same stream is what closes it.
  f.feed(ext(Bytes().u32(10).u32(7).u32(1).u16(static_cast<uint32_t>(z.size())).raw(z)));
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
}

// The writer on a test connection whose queued output the test controls.
struct WriterSide {
  // The message maximum. Its half, 16384, is the amount of waiting output at which the writer
  // tests expect writing to stop.
  fttest::TestConnection conn{32768};
  fttest::TestExtension ext;
  WriterSide() {
    conn.enableExtension(&ext, true);
    // Called directly in place of a message from a peer, since this connection has no other side.
    conn.peerExtensionEnabled("FtTest", true);
  }
  ~WriterSide() { conn.enableExtension(&ext, false); }
  ft::MsgWriter& w() { return *ext.getWriter(&conn); }
  // Takes the single message a write has queued and leaves the queue empty for the next write. It
  // uses EXPECT because ASSERT needs a function returning void, and the empty result keeps front()
  // from being called on an empty queue.
  Vec one() {
    auto msgs = conn.writer.take();
    EXPECT_EQ(msgs.size(), 1u);
    return msgs.empty() ? Vec() : msgs.front().body;
  }
};

TEST(FtWriter, PduLayouts) {
  WriterSide s;
  ASSERT_EQ(s.w().writeShareCtrl(7, false, 0x80), 1);
  EXPECT_EQ(s.one(), Bytes().u32(1).u32(7).u8(0).u32(0x80).data());
  ASSERT_EQ(s.w().writeReqShare(7, "a", 2), 1);
  EXPECT_EQ(s.one(), Bytes().u32(2).u32(7).str32("a").u32(2).data());
  ASSERT_EQ(s.w().writeReqFile("f", {7, 1}, 100, 5, 50, 1), 1);
  EXPECT_EQ(
      s.one(),
      Bytes().u32(4).str32("f").u32(7).u32(1).raw(u64(100)).raw(u64(5)).raw(u64(50)).u8(1).data());
  ASSERT_EQ(s.w().writeUpdateByteLimit({7, 1}, 9), 1);
  EXPECT_EQ(s.one(), Bytes().u32(5).u32(7).u32(1).raw(u64(9)).data());
  ASSERT_EQ(s.w().writeFileEOF({7, 1}), 1);
  // The end of a file is an ordinary file data PDU with a length of zero. The end of a share
  // listing below is likewise a share data PDU with no entries.
  EXPECT_EQ(s.one(), Bytes().u32(6).u32(7).u32(1).u16(0).data());
  ASSERT_EQ(s.w().writeFileError({7, 1}, nullptr), 1);
  // A null text goes out as a string of length zero.
  EXPECT_EQ(s.one(), Bytes().u32(7).u32(7).u32(1).u32(0).data());
  ASSERT_EQ(s.w().writeAbortFile({7, 1}), 1);
  EXPECT_EQ(s.one(), Bytes().u32(8).u32(7).u32(1).data());
  ASSERT_EQ(s.w().writeReleaseShare(7), 1);
  EXPECT_EQ(s.one(), Bytes().u32(9).u32(7).data());
  ASSERT_EQ(s.w().writeShareDataEOF(7), 1);
  EXPECT_EQ(s.one(), Bytes().u32(3).u32(7).u32(0).data());
  const std::string text = "plain bytes";
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  // The result is the number of bytes taken from the input: the limit of 5 splits "plain bytes"
  // after "plain".
  ASSERT_EQ(s.w().writeFileData({7, 1}, in, 5, false), 5);
  EXPECT_EQ(s.one(), Bytes().u32(6).u32(7).u32(1).u16(5).raw("plain").data());

  // Not allowed: nothing written, but done.
  s.ext.allowed = false;
  EXPECT_EQ(s.w().writeShareCtrl(7, false, 0), 1);
  EXPECT_TRUE(s.conn.writer.take().empty());
}

TEST(FtWriter, NothingWhileHalfTheMessageMaximumWaits) {
  WriterSide s;
  const std::string data(40000, 'x');
  // The 40000 bytes outlast the upper bound of 32768 checked below, so the loop ends because the
  // writer returns 0 and not because the input runs dry.
  rdr::MemInStream in(data.data(), static_cast<int32_t>(data.size()));
  int total = 0;
  while (int n = s.w().writeFileData({1, 1}, in, 65535, false)) total += n;
  // Filled past half of 32768, then every writer waits.
  EXPECT_GT(total, 16384);
  EXPECT_LT(total, 16384 + 16384);
  // Here 0 means not written, try again later, while a write that is not allowed returns 1 and
  // needs no retry.
  EXPECT_EQ(s.w().writeShareCtrl(1, false, 0), 0);
  EXPECT_EQ(s.w().writeReqShare(1, "", 0), 0);
  EXPECT_EQ(s.w().writeReleaseShare(1), 0);
  EXPECT_EQ(s.w().writeFileEOF({1, 1}), 0);
  // Taking the messages sets the queued count back to zero, and the same call that was just held
  // back succeeds.
  s.conn.writer.take();
  EXPECT_EQ(s.w().writeFileEOF({1, 1}), 1);
  // No connection writer: nothing, logged.
  s.conn.open = false;
  EXPECT_EQ(s.w().writeFileEOF({1, 1}), 0);
}

TEST(FtWriter, CompressionOffClearsTheRequestFlagAndSendsPlainData) {
  WriterSide s;
  // The parameter is reached through the class and not through this connection, so it outlives the
  // test and is set back to "1" below.
  ft::MsgWriter::ftCompressParam().setParam("0", 100);
  ASSERT_EQ(s.w().writeReqFile("f", {7, 1}, 100, 0, ft::kToEnd, 1), 1);
  Vec req = s.one();
  // The flags are the last byte of a file request; 1 was passed in and 0 is sent.
  EXPECT_EQ(req.back(), 0);
  const std::string text(4000, 'a');
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  ASSERT_GT(s.w().writeFileData({7, 1}, in, 2000, true), 0);
  // The type is a 32-bit number with its high byte first, so for small types the fourth byte holds
  // all of it.
  EXPECT_EQ(s.one()[3], ft::kFileData);
  ft::MsgWriter::ftCompressParam().setParam("1", 100);
  ASSERT_GT(s.w().writeFileData({7, 1}, in, 2000, true), 0);
  EXPECT_EQ(s.one()[3], ft::kFileDataZ);
}

TEST(FtWriter, CompressibleSamples) {
  const std::string text(1024, 'a');
  EXPECT_TRUE(ft::isCompressible(reinterpret_cast<const uint8_t*>(text.data()), 1024));
  std::vector<uint8_t> noise(1024);
  uint32_t x = 12345;
  // A fixed seed gives the same noise in every run. Bits 16 to 23 are used because the low bits of
  // such a generator repeat after short cycles, which could make the sample compressible.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  EXPECT_FALSE(ft::isCompressible(noise.data(), 1024));
}

}  // namespace
