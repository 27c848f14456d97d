/*
 * Checks the client protocol object one message at a time, from the coding of ids to chunk limits,
 * error texts and failed writes. Most tests feed hand-built messages through ClientFixture, whose
 * recorder turns callbacks into text lines that are compared in order. The in-place and
 * failed-write tests build the protocol object themselves, because they need a stream or writer of
 * their own.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "LogCapture.h"
#include "fops/FopsProto.h"
#include "plat/ConfigParameter.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using fopstest::ClientFixture;
using fopstest::message;
using fopstest::WireWriter;
using Lines = std::vector<std::string>;

// The bytes follow the length only when it is positive, so a length of 0 gives a complete message
// without data.
std::string chunkMessage(int32_t length) {
  WireWriter w;
  w.id(1).u64(0).u32(static_cast<uint32_t>(length));
  if (length > 0) w.raw(std::string(static_cast<size_t>(length), 'c'));
  return message("DataChunk", w);
}

TEST(FopsProto, IdsTravelLowHalfFirstAndShowAsLowDotHigh) {
  rdr::MemOutStream out;
  fops::writeId(out, 0x0000000200000001ull);
  // The length 8 is passed because the expected bytes contain NULs, at which a plain C string
  // would end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.length()),
            std::string("\0\0\0\1\0\0\0\2", 8));
  rdr::MemInStream in(out.data(), out.length());
  EXPECT_EQ(fops::readId(in), 0x0000000200000001ull);
  EXPECT_STREQ(fops::IdText(0x0000000200000001ull).c_str(), "1.2");
  // Both halves at their largest give two numbers of ten digits and a dot, the longest text an id
  // can have.
  EXPECT_STREQ(fops::IdText(~0ull).c_str(), "4294967295.4294967295");
}

// The limit itself is already too large: with "10", 9 passes and 10 is refused, and by default the
// change lies between 4194303 and 4194304. A limit of 0 refuses even an empty chunk.
TEST(FopsProto, ChunkLengthLimit) {
  const struct {
    int32_t length;
    const char* limit;  // null: the default
    bool accepted;
  } cases[] = {
      {4194303, nullptr, true},    {4194304, nullptr, false}, {-1, nullptr, false},
      {INT32_MIN, nullptr, false}, {0, nullptr, true},        {9, "10", true},
      {10, "10", false},           {0, "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // The limit is set before the fixture exists and unset at the end of the round, which is also
    // reached after a refused chunk; otherwise the next case would inherit it.
    if (c.limit) fops::maxChunkSizeParam().setParam(c.limit, plat::kPriorityPreference);
    ClientFixture f;
    // Negative lengths come with no bytes; the header alone decides.
    std::string m = chunkMessage(c.length < 0 ? 0 : c.length);
    // The message is rebuilt with the real length, which travels as its unsigned bits: -1 goes out
    // as 4294967295.
    if (c.length < 0)
      m = message("DataChunk", WireWriter().id(1).u64(0).u32(static_cast<uint32_t>(c.length)));
    try {
      f.deliver(m);
      EXPECT_TRUE(c.accepted);
      EXPECT_EQ(f.rec.events, Lines{"dataChunk 1.0 0 " + std::to_string(c.length)});
      EXPECT_EQ(f.rec.received[1].size(), static_cast<size_t>(c.length));
    } catch (const plat::ProtocolError& e) {
      EXPECT_FALSE(c.accepted);
      EXPECT_STREQ(e.msg(), "Protocol error: Fops chunk too large");
      EXPECT_STREQ(e.type(), "ProtocolError");
    }
    fops::maxChunkSizeParam().unset(plat::kPriorityPreference);
  }
}

// A chunk larger than what one read brings is collected over many calls and
// delivered once, whole; processMsg answers false until then.
TEST(FopsProto, ChunkArrivingInPiecesIsDeliveredOnceWhole) {
  ClientFixture f;
  std::string bytes;
  // The values repeat only every 256 bytes, which does not divide the piece size of 1000, so two
  // pieces in the wrong order would show.
  for (int i = 0; i < 100000; i++) bytes.push_back(static_cast<char>(i * 7));
  f.pipe.setPiece(1000);
  f.pipe.deliver(message("DataChunk", WireWriter().id(3).u64(40).u32(100000).raw(bytes)));
  f.pipe.deliver(message("Complete", WireWriter().id(3)));
  f.pipe.drain();
  // The second message proves that the reader stood exactly at the end of the chunk.
  EXPECT_EQ(f.rec.events, (Lines{"dataChunk 3.0 40 100000", "complete 3.0"}));
  EXPECT_EQ(f.rec.received[3], bytes);
  EXPECT_EQ(f.pipe.messagesRead(), 2);
}

// A receiver that sees the stream's own bytes: a chunk that lies whole in
// the window is passed in place.
class InPlaceCheck : public fopstest::RecordingClient {
 public:
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
  bool inPlace = false;
  // Only the addresses are compared. The base is not called, so this chunk leaves no event in the
  // recorder.
  void dataChunk(fops::TransferId id, uint64_t position, uint32_t length,
                 const uint8_t* bytes) override {
    inPlace = bytes >= begin && bytes + length <= end;
  }
};

TEST(FopsProto, ChunkInTheWindowIsPassedInPlace) {
  // The pipe serves only as the writer here. The bytes come from a memory stream, because one that
  // refills in small pieces would not hold the chunk whole.
  fopstest::FopsPipe pipe(nullptr);
  InPlaceCheck rec;
  fops::CFopsProto proto(&pipe, &rec);
  const std::string m = chunkMessage(65536);
  rdr::MemInStream in(m.data(), static_cast<int32_t>(m.size()));
  rec.begin = reinterpret_cast<const uint8_t*>(m.data());
  rec.end = rec.begin + m.size();
  EXPECT_TRUE(proto.processMsg(in));
  EXPECT_TRUE(rec.inPlace);
  EXPECT_TRUE(in.atEnd());
}

TEST(FopsProto, LongErrorTextsAreCutTo255Bytes) {
  ClientFixture f;
  f.proto.cancelBySender(
      5, fops::ErrorRecord(std::string(400, 'e').c_str(), std::string(100, 't').c_str()));
  ASSERT_EQ(f.pipe.written().size(), 1u);
  fopstest::WireReader r(f.pipe.written()[0]);
  EXPECT_EQ(r.shortStr(), "CancelBySender");
  EXPECT_EQ(r.id(), 5u);
  auto [text, type] = r.error();
  // The text keeps 255 of its 400 bytes and the type 63 of its 100.
  EXPECT_EQ(text, std::string(255, 'e'));
  EXPECT_EQ(type, std::string(63, 't'));

  // What arrives is cut to the exception's fields on a character boundary:
  // 30 euro signs (90 bytes) of type name keep 21 (63 bytes).
  std::string euros;
  for (int i = 0; i < 30; i++) euros += "\xe2\x82\xac";
  f.deliver(message("CancelBySender", WireWriter().id(5).error("m", euros)));
  ASSERT_EQ(f.rec.events.size(), 1u);
  EXPECT_EQ(f.rec.events[0], "cancelBySender 5.0 [" + euros.substr(0, 63) + "] m");
}

TEST(FopsProto, ClosingDiscardsEveryOutgoingMessage) {
  ClientFixture f;
  plat::test::LogCapture capture("FopsProto", 100);
  // From here on each request leaves a log line in place of a message, in the order of the calls.
  f.proto.setClosing();
  f.proto.dataReq(1, 10);
  f.proto.dataChunk(1, 0, 5, reinterpret_cast<const uint8_t*>("abcde"));
  f.proto.getRoot();
  EXPECT_TRUE(f.pipe.written().empty());
  EXPECT_EQ(capture.textsFrom("FopsProto"),
            (Lines{"Discarding outgoing message DataReq", "Discarding outgoing message DataChunk",
                   "Discarding outgoing message GetRoot"}));
}

// A carrier that fails while a message is written leaves the protocol able
// to write the next one.
class FailingWriter : public fops::FopsProto::Writer {
 public:
  // The bound of 20 is too small for the 100 bytes of the chunk, so writing it throws midway,
  // while the 8-byte id of Complete fits.
  rdr::MemOutStream out{-1, 20};
  int sent = 0;
  rdr::OutStream& startMsg(const char*) override {
    out.clear();
    return out;
  }
  void endMsg() override { sent++; }
};

TEST(FopsProto, AFailedWriteDoesNotBlockTheNextMessage) {
  FailingWriter writer;
  fopstest::RecordingClient rec;
  fops::CFopsProto proto(&writer, &rec);
  EXPECT_THROW(
      proto.dataChunk(1, 0, 100, reinterpret_cast<const uint8_t*>(std::string(100, 'x').data())),
      plat::Exception);
  proto.complete(1);
  // The exception left dataChunk before endMsg, so only Complete is counted.
  EXPECT_EQ(writer.sent, 1);
}

}  // namespace
