// The offering and receiving sides and the extension between them, on two
// test connections joined in process.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FtTestPeer.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "ft/DownloadManager.h"
#include "ft/MsgWriter.h"
#include "ft/UploadManager.h"
#include "rdr/MemInStream.h"

namespace {

using Lines = std::vector<std::string>;
using fttest::SinkStream;

// Entries without files behind them, for listings.
class NameProxy : public ft::FileProxy {
 public:
  // The size comes before the flags here, the other way round from the base constructor, since the
  // listings vary the size more than the flags.
  NameProxy(const char* name, uint64_t size = 10, uint32_t flags = 0)
      : ft::FileProxy(name, flags, size, 0, 0, 0) {}
  // Listing an entry does not need its bytes; a test that requests one of these files would run
  // into this exception.
  std::unique_ptr<rdr::InStream> open(uint64_t, rfb::Connection*, ft::UploadManager*) override {
    throw plat::Exception("no file here");
  }
};

// Walks the enumerator to its end, which is a null current(). A slash marks directories, so a
// folder that the enumerator made out of deeper paths can be told from a file of the same name.
std::vector<std::string> listed(const std::vector<std::unique_ptr<ft::FileProxy>>& entries,
                                const char* folder, uint32_t depth) {
  ft::PartialShareEnum e(entries, 0, folder, depth);
  std::vector<std::string> out;
  while (const ft::FileMetadata* m = e.current()) {
    out.push_back(std::string(m->name.c_str()) + (m->isDirectory() ? "/" : ""));
    e.next();
  }
  return out;
}

// Depth counts path components below the folder, and 0 means no limit. Anything deeper is folded
// into the directory at that depth, which is listed once however many files lie under it. The
// order is that of the entries.
TEST(PartialShareEnum, FolderAndDepth) {
  std::vector<std::unique_ptr<ft::FileProxy>> entries;
  for (const char* n : {"a/x", "a/b/c", "a/b/d", "ab", "a/e/f/g", "z"})
    entries.push_back(std::make_unique<NameProxy>(n));
  // With "a" and depth 1, a/b/c and a/b/d fold into one "a/b/", and a/e/f/g into "a/e/"; with
  // depth 2 the latter becomes "a/e/f/". "ab" is never listed under "a", as the match has to end
  // at a slash, and a slash after the folder makes no difference.
  const struct {
    const char* folder;
    uint32_t depth;
    Lines want;
  } cases[] = {
      {"", 0, {"a/x", "a/b/c", "a/b/d", "ab", "a/e/f/g", "z"}},
      {"a", 1, {"a/x", "a/b/", "a/e/"}},
      {"a/", 1, {"a/x", "a/b/", "a/e/"}},
      {"a", 2, {"a/x", "a/b/c", "a/b/d", "a/e/f/"}},
      {"a", 0, {"a/x", "a/b/c", "a/b/d", "a/e/f/g"}},
      {"", 1, {"a/", "ab", "z"}},
      {"a/b", 0, {"a/b/c", "a/b/d"}},
      {"q", 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(listed(entries, c.folder, c.depth), c.want) << c.folder << " " << c.depth;
}

// Passing 0 lets the manager choose the next number; another value is taken as it is. Zero is
// never handed out, since DownloadManager::seq() uses it for having no share.
TEST(UploadManager, SequenceNumbersSkipZero) {
  fttest::TestExtension ext;
  ft::UploadManager um(&ext);
  const uint32_t first = um.startShare(0, 0);
  EXPECT_NE(first, 0u);
  // first may be any value but zero, so the expected number allows for the wrap: after 0xFFFFFFFF
  // comes 1, otherwise first + 1.
  EXPECT_EQ(um.startShare(0, 0), first + 1 == 0 ? 1 : first + 1);
  EXPECT_EQ(um.startShare(0xFFFFFFFF, 0), 0xFFFFFFFFu);
  EXPECT_EQ(um.startShare(0, 0), 1u);
}

// Two ends: the server offers, the client receives; pump() carries the
// messages both ways and runs write passes as a drained output would.
struct Pair {
  fttest::TestConnection server{32768};
  fttest::TestConnection client{32768};
  fttest::TestExtension sext;
  fttest::TestCExtension cext;
  // Declared after the extensions they point to, so the managers are destroyed before them.
  fttest::Managers sman{&sext};
  fttest::Managers cman{&cext};
  // Bodies of the messages that pump() carried, in order. Messages a test takes from a writer by
  // hand do not show up here. They pile up until the test clears them, so a count covers
  // everything since the start or the last clear().
  std::vector<std::vector<uint8_t>> toClient, toServer;
  plattest::ScratchDir dir;

  Pair() {
    // The tests compare close texts and descriptions word for word.
    rfbtest::useEnglishTexts();
    server.enableExtension(&sext, true);
    client.enableExtension(&cext, true);
    // The extension is in use on a connection once both ends have enabled it, the peer under the
    // same name; another name leaves it unconnected, as UnexpectedCodesAndOtherNames shows.
    server.peerExtensionEnabled("FtTest", true);
    client.peerExtensionEnabled("FtTest", true);
  }
  // Detaches the extensions while the managers, extensions and connections all still exist; the
  // members go only after this body.
  ~Pair() {
    client.enableExtension(&cext, false);
    server.enableExtension(&sext, false);
  }
  ft::UploadManager& um() { return sman.upload; }
  ft::DownloadManager& dm() { return *cext.getDownloadManager(&client); }
  // Each round delivers what both sides have queued and then gives each a write pass. It is done
  // when a round moved nothing and neither output holds unflushed bytes; the second test is needed
  // because the write passes come after the deliveries and may have queued something new. The
  // bound on rounds keeps an exchange that never settles from hanging the test, but reaching it
  // raises no error of its own.
  void pump(int rounds = 1000) {
    for (int i = 0; i < rounds; i++) {
      bool moved = false;
      for (auto& m : server.writer.take()) {
        toClient.push_back(m.body);
        client.deliver(m.name, m.body);
        moved = true;
      }
      for (auto& m : client.writer.take()) {
        toServer.push_back(m.body);
        server.deliver(m.name, m.body);
        moved = true;
      }
      server.notifyWriteReady();
      client.notifyWriteReady();
      if (!moved && server.writer.outStream()->unflushedBytes() == 0 &&
          client.writer.outStream()->unflushedBytes() == 0)
        return;
    }
  }
  // Offers files (name, bytes) from the scratch folder and lists them.
  uint32_t offer(const std::vector<std::pair<std::string, std::string>>& files) {
    const uint32_t seq = um().startShare(0, 0);
    for (const auto& [name, data] : files) {
      // The temporary stream closes at the end of the statement, so the file is complete on disk
      // before LocalFileProxy is made for it.
      std::ofstream(dir / name, std::ios::binary) << data;
      um().addEntry(std::make_unique<ft::LocalFileProxy>((dir / name).c_str(), name.c_str()));
    }
    // Ended before it is advertised, so the single pump() below can carry the listing through to
    // its end.
    um().markShareEnded();
    sext.advertiseShare(&um());
    pump();
    return seq;
  }
  // A message starts with its type as four bytes, high byte first; the types here fit in the last
  // one, so m[3] is enough. Bodies too short to hold a type are not counted.
  static int count(const std::vector<std::vector<uint8_t>>& msgs, uint32_t type) {
    int n = 0;
    for (const auto& m : msgs) n += m.size() >= 4 && m[3] == type;
    return n;
  }
};

TEST(FtShare, AdvertisedListedAndDescribed) {
  Pair p;
  const uint32_t seq = p.offer({{"a", std::string(10, 'x')}, {"b", std::string(10, 'y')}});
  ft::ShareProxy* share = p.cext.getCurrentShare();
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->seq(), seq);
  EXPECT_EQ(share->entries().size(), 2u);
  EXPECT_STREQ(share->description(), "multiple files (20 bytes, 2 files)");
  // Each share taken from getCurrentShare() is given back with release(); a hold left over would
  // keep the share from being let go.
  share->release();
  EXPECT_EQ(p.dm().state(), ft::DownloadManager::State::Complete);
  // A second advertisement of the same number changes nothing.
  p.toServer.clear();
  p.sext.advertiseShare(&p.um());
  p.pump();
  // toServer was cleared above, so this covers the second advertisement alone: the client knows
  // the number already and does not ask for the list again.
  EXPECT_EQ(Pair::count(p.toServer, ft::kReqShare), 0);
  EXPECT_EQ(p.dm().state(), ft::DownloadManager::State::Complete);
}

// Entries under one folder are described by that folder, a single entry by its own name. Files
// without a folder in common give "multiple files", as in the test above. The sizes are added up,
// 10 + 10 = 20 bytes, and 2048 bytes are shown as 2.0 KB.
TEST(FtShare, DescriptionsOfOneEntryAndACommonFolder) {
  Pair p;
  p.um().startShare(0, 0);
  p.um().addEntry(std::make_unique<NameProxy>("a/x", 10));
  p.um().addEntry(std::make_unique<NameProxy>("a/y", 10));
  p.um().markShareEnded();
  p.sext.advertiseShare(&p.um());
  p.pump();
  ft::ShareProxy* share = p.cext.getCurrentShare();
  ASSERT_NE(share, nullptr);
  EXPECT_STREQ(share->description(), "a (20 bytes, 2 files)");
  share->release();

  Pair q;
  q.um().startShare(0, 0);
  q.um().addEntry(std::make_unique<NameProxy>("report.pdf", 2048));
  q.um().markShareEnded();
  q.sext.advertiseShare(&q.um());
  q.pump();
  share = q.cext.getCurrentShare();
  ASSERT_NE(share, nullptr);
  EXPECT_STREQ(share->description(), "report.pdf (2.0 KB)");
  share->release();
}

TEST(FtShare, ReleasedShareDropsTheRecord) {
  plat::test::LogCapture log("UploadManager");
  Pair p;
  const uint32_t seq = p.offer({{"a", "abc"}});
  EXPECT_TRUE(p.um().hasHistory(seq));
  // The client lets go of the share: ReleaseShare from the last holder.
  p.cext.setCurrentShare(nullptr);
  p.pump();
  EXPECT_EQ(Pair::count(p.toServer, ft::kReleaseShare), 1);
  EXPECT_FALSE(p.um().hasHistory(seq));
  // A number without a record is reported by the return value and a log line, not by an exception,
  // so it does not end the connection.
  EXPECT_FALSE(p.um().releaseHistory(&p.server, 12345));
  EXPECT_EQ(log.textsFrom("UploadManager").back(),
            "Ignoring unknown history sequence number 12345");
}

TEST(FtShare, RequestWhileListingIsRefused) {
  plat::test::LogCapture log("UploadManager");
  Pair p;
  const uint32_t seq = p.um().startShare(0, 0);
  p.um().addEntry(std::make_unique<NameProxy>("a"));
  p.sext.advertiseShare(&p.um());
  p.pump();
  // The share has not ended: the listing stays open.
  EXPECT_EQ(p.um().stateOf(&p.server), ft::UploadManager::State::Listing);
  // The right number, but the listing for this connection is still open, so a second request is
  // turned down.
  EXPECT_FALSE(p.um().shareRequested(&p.server, seq, "", 0));
  // The 2 is the numeric value of the Listing state checked above; reordering the State values
  // would change this text.
  EXPECT_EQ(log.textsFrom("UploadManager").back(), "Share request in unexpected state 2");
  EXPECT_FALSE(p.um().shareRequested(&p.server, seq + 1, "", 0));
  p.um().addEntry(std::make_unique<NameProxy>("b"));
  p.um().markShareEnded();
  // Takes up the listing that was waiting for more entries, so that pump() can carry "b" and the
  // end of the list.
  p.um().refreshShares();
  p.pump();
  ft::ShareProxy* share = p.cext.getCurrentShare();
  ASSERT_NE(share, nullptr);
  // "a" went out while the share was still open and "b" after it had ended; the receiver holds
  // both parts as one list.
  EXPECT_EQ(share->entries().size(), 2u);
  share->release();
}

TEST(FtShare, WindowsRenewalsAndTheEnd) {
  Pair p;
  const std::string data(100000, 'q');
  const uint32_t seq = p.offer({{"f", data}, {"short", "12345"}});
  SinkStream sink(0, 16384);
  p.dm().addStream({seq, 1}, &sink);
  p.dm().requestFile({seq, 1}, "f", 0, ft::kToEnd);
  // Asked to 10 bytes beyond a 5-byte file: ends at its real end.
  SinkStream shorter(0, 16384);
  p.dm().addStream({seq, 2}, &shorter);
  p.dm().requestFile({seq, 2}, "short", 0, 15);
  // requestFile() by itself sends nothing; this write pass sends the requests queued so far.
  p.cext.scheduleWriteMsg(&p.client);
  p.pump();
  EXPECT_TRUE(sink.closed);
  EXPECT_EQ(sink.closeText, "");
  EXPECT_EQ(sink.data, data);
  // 100000 bytes are more than six windows of 16384, so the file can arrive whole only if the
  // window is renewed on the way.
  EXPECT_GT(Pair::count(p.toServer, ft::kUpdateByteLimit), 3);
  EXPECT_EQ(shorter.data, "12345");
  EXPECT_EQ(shorter.closeText, "");
  // Both files have ended, so neither side may keep a record of them.
  EXPECT_FALSE(p.dm().hasTransfers());
  EXPECT_FALSE(p.um().hasUploads());
}

// A stream whose limit stays where it was sent gets no renewal; its upload
// pauses there.
TEST(FtShare, UnchangedLimitSendsNoRenewal) {
  struct Fixed : SinkStream {
    using SinkStream::SinkStream;
    // The same 1000 as the opening window, however much has arrived, so there is never a larger
    // limit to send.
    uint64_t limit() override { return 1000; }
  };
  Pair p;
  const uint32_t seq = p.offer({{"f", std::string(5000, 'a')}});
  Fixed sink(0, 1000);
  p.dm().addStream({seq, 1}, &sink);
  p.dm().requestFile({seq, 1}, "f", 0, ft::kToEnd);
  p.cext.scheduleWriteMsg(&p.client);
  p.pump();
  EXPECT_EQ(sink.received(), 1000u);
  EXPECT_FALSE(sink.closed);
  EXPECT_EQ(Pair::count(p.toServer, ft::kUpdateByteLimit), 0);
  EXPECT_TRUE(p.um().hasUploads());
  // The upload still exists but has nothing it is allowed to send, so it does not count as
  // pending; otherwise write passes would keep coming back to it in vain.
  EXPECT_FALSE(p.um().uploadsPending(&p.server));
  // The download manager holds a pointer to sink, which is destroyed before p. A stream that has
  // not ended has to be taken out first.
  p.dm().cancelDownload({seq, 1});
  EXPECT_TRUE(sink.closed);
}

TEST(FtShare, CancelledInDataReadyAbortsOnce) {
  Pair p;
  const uint32_t seq = p.offer({{"f", std::string(100000, 'a')}});
  SinkStream sink(0, 65536);
  // The sink cancels from inside its first data callback.
  sink.cancelAfter = 1;
  p.dm().addStream({seq, 1}, &sink);
  p.dm().requestFile({seq, 1}, "f", 0, ft::kToEnd);
  p.cext.scheduleWriteMsg(&p.client);
  p.pump();
  EXPECT_TRUE(sink.closed);
  // The window of 65536 lets the server send more before the abort reaches it. That data still
  // arrives but must not get to a sink that has been closed.
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(Pair::count(p.toServer, ft::kAbortFile), 1);
  EXPECT_FALSE(p.um().hasUploads());
}

// The client's output is full when the cancel comes: the abort waits for
// the next write pass, and goes once.
TEST(FtShare, AbortQueuedWhileTheOutputIsFull) {
  Pair p;
  const uint32_t seq = p.offer({{"f", std::string(100000, 'a')}});
  SinkStream sink(0, 65536);
  p.dm().addStream({seq, 1}, &sink);
  p.dm().requestFile({seq, 1}, "f", 0, ft::kToEnd);
  p.cext.scheduleWriteMsg(&p.client);
  // Messages are moved by hand here, as pump() would drain the client's output and the full queue
  // could not be set up.
  auto req = p.client.writer.take();
  ASSERT_EQ(req.size(), 1u);
  p.server.deliver(req[0].name, req[0].body);
  // Fill the client's queue past half the maximum.
  const std::string fill(40000, 'f');
  rdr::MemInStream in(fill.data(), 40000);
  // The call in the condition does the writing, and its result ends the loop. Stream (9, 9)
  // belongs to no transfer; its bytes just take up room.
  while (p.cext.getWriter(&p.client)->writeFileData({9, 9}, in, 65535, false)) {
  }
  // Set only now, so that the cancel falls into the time when the queue is full.
  sink.cancelAfter = 1;
  for (auto& m : p.server.writer.take()) p.client.deliver(m.name, m.body);
  EXPECT_TRUE(sink.closed);
  auto queued = p.client.writer.take();
  int aborts = 0;
  for (auto& m : queued) aborts += m.body[3] == ft::kAbortFile;
  // The sink was closed at once, but the abort is not among the queued messages: it has been put
  // off.
  EXPECT_EQ(aborts, 0);
  // take() has emptied the queue, so this pass has room for the abort that was waiting.
  p.client.notifyWriteReady();
  auto later = p.client.writer.take();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].body[3], ft::kAbortFile);
  // A further pass sends nothing, which shows that the waiting abort was cleared once it went out.
  p.client.notifyWriteReady();
  EXPECT_TRUE(p.client.writer.take().empty());
}

// Data past the granted window, past the end asked for, or before the
// request went out is refused: the file is aborted with a log line.
TEST(FtShare, DataBeyondWhatWasAskedForIsRefused) {
  plat::test::LogCapture log("DownloadManager");
  // Each case breaks one limit. 1500 bytes exceed the window of 1000; 800 fit the window but pass
  // the end at 700; 10 would fit both, but no request has gone out yet.
  const struct {
    const char* what;
    uint64_t end;
    uint32_t count;
    bool requested;
  } cases[] = {
      {"past the window", ft::kToEnd, 1500, true},
      {"past the end", 700, 800, true},
      {"before the request", ft::kToEnd, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p;
    const uint32_t seq = p.offer({{"f", "x"}});
    SinkStream sink(0, 1000);
    p.dm().addStream({seq, 1}, &sink);
    p.dm().requestFile({seq, 1}, "f", 0, c.end);
    if (c.requested) {
      p.cext.scheduleWriteMsg(&p.client);
      // The request is thrown away, so the server never answers it and the only data is what the
      // test passes in below.
      p.client.writer.take();
    }
    const std::string bytes(c.count, 'x');
    p.dm().dataReceived({seq, 1}, reinterpret_cast<const uint8_t*>(bytes.data()), c.count);
    EXPECT_TRUE(sink.closed);
    EXPECT_EQ(sink.closeText, "The sender sent more than was asked for");
    // The data is refused as a whole: not even the part that lies within the limit reaches the
    // sink.
    EXPECT_EQ(sink.data, "");
    auto out = p.client.writer.take();
    // The abort is the only message. In the last case this also means that the request still
    // waiting is not sent.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body[3], ft::kAbortFile);
    EXPECT_NE(log.textsFrom("DownloadManager").back().find("download aborted"), std::string::npos);
  }
}

TEST(FtShare, RefusedRequestIsAnsweredWithFileErrorThenEnd) {
  Pair p;
  const uint32_t seq = p.offer({{"f", "x"}});
  SinkStream sink(0, 100);
  p.dm().addStream({seq, 3}, &sink);
  // Only "f" is shared, so the server has to refuse "g".
  p.dm().requestFile({seq, 3}, "g", 0, ft::kToEnd);
  p.toClient.clear();
  p.cext.scheduleWriteMsg(&p.client);
  p.pump();
  ASSERT_EQ(p.toClient.size(), 2u);
  EXPECT_EQ(p.toClient[0][3], ft::kFileError);
  const std::vector<uint8_t> id = {
      uint8_t(seq >> 24), uint8_t(seq >> 16), uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0, 3};
  // The end is a data PDU of length zero: 4 bytes of type, 8 of stream id and 2 of length, 14 in
  // all.
  std::vector<uint8_t> eof = {0, 0, 0, 6};
  eof.insert(eof.end(), id.begin(), id.end());
  eof.insert(eof.end(), {0, 0});
  EXPECT_EQ(p.toClient[1], eof);
  // The error carries the same stream id, right after its type.
  EXPECT_TRUE(std::equal(id.begin(), id.end(), p.toClient[0].begin() + 4));
  // The text comes from the error; the end that follows it does not replace it with an empty one.
  EXPECT_EQ(sink.closeText, "File not shared: g");
  EXPECT_FALSE(p.um().hasUploads());
}

TEST(FtShare, EndOfFileForAnUnknownIdIsOnlyLogged) {
  plat::test::LogCapture log("DownloadManager");
  Pair p;
  p.offer({{"f", "x"}});
  // A count of 0 is the end of a file. For an id that is not known it is logged and dropped
  // without an exception.
  p.dm().dataReceived({1, 2}, nullptr, 0);
  EXPECT_EQ(log.textsFrom("DownloadManager").back(), "Data received for unknown id (1, 2)");
}

TEST(FtShare, WithdrawalClosesOnlyThatSharesStreams) {
  Pair p;
  const uint32_t seq = p.offer({{"f", std::string(5000, 'a')}});
  SinkStream mine(0, 100), other(0, 100);
  p.dm().addStream({seq, 1}, &mine);
  // A stream of another share number. Neither stream has been requested, so being added is enough
  // for a withdrawal to close it.
  p.dm().addStream({seq + 7, 1}, &other);
  p.sext.withdrawShare(&p.um(), seq);
  p.pump();
  EXPECT_TRUE(mine.closed);
  EXPECT_EQ(mine.closeText, "Files withdrawn by source");
  EXPECT_FALSE(other.closed);
  // Zero stands for having no share; the entries and the extension's current share go along with
  // the number.
  EXPECT_EQ(p.dm().seq(), 0u);
  EXPECT_TRUE(p.dm().entries().empty());
  EXPECT_EQ(p.cext.getCurrentShare(), nullptr);
  // other outlived the withdrawal, so it is taken out here before it goes out of scope.
  p.dm().cancelDownload({seq + 7, 1});
  EXPECT_EQ(other.closeText, "Download cancelled");
}

TEST(FtShare, EndOfListForAnotherNumberEndsProcessing) {
  Pair p;
  const uint32_t seq = p.offer({{"f", "x"}});
  EXPECT_THROW(p.dm().endShare(seq + 1), plat::Exception);
  // The macro above proves that the call throws, this block checks the text; alone it would pass
  // even if nothing were thrown. That it throws again shows that the first failure did not change
  // the share's number.
  try {
    p.dm().endShare(seq + 1);
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Bad sequence number in ready");
  }
}

TEST(FtExtension, PdusIgnoredWhenTransferIsNotAllowed) {
  Pair p;
  // Only the server's side is forbidden; the client would still accept a share.
  p.sext.allowed = false;
  p.um().startShare(0, 0);
  p.um().addEntry(std::make_unique<NameProxy>("a"));
  p.um().markShareEnded();
  // Nothing goes out either: the advertisement counts as done.
  p.sext.advertiseShare(&p.um());
  p.pump();
  EXPECT_EQ(p.cext.getCurrentShare(), nullptr);
  EXPECT_TRUE(p.toClient.empty());
  // A request reaching the server is ignored without reply.
  p.cext.getWriter(&p.client)->writeReqShare(1, "", 0);
  p.pump();
  EXPECT_TRUE(p.toClient.empty());
}

TEST(FtExtension, UnexpectedCodesAndOtherNames) {
  plat::test::LogCapture log("ftExtension");
  Pair p;
  p.cext.shareControl(&p.client, 5, 2, 0);
  EXPECT_EQ(log.textsFrom("ftExtension").back(), "Unexpected share control code: 2");
  // The unexpected code is logged and nothing else happens: share number 5 is not taken over.
  EXPECT_EQ(p.dm().seq(), 0u);
  fttest::TestConnection other;
  other.enableExtension(&p.cext, true);
  // The peer names a different extension, so this one does not count the connection as its own,
  // and scheduling a write on it is an error.
  other.peerExtensionEnabled("Printing", true);
  EXPECT_FALSE(p.cext.hasConnection(&other));
  EXPECT_THROW(p.cext.scheduleWriteMsg(&other), plat::Exception);
  // other is destroyed before p, so the extension has to be detached from it here.
  other.enableExtension(&p.cext, false);
}

// Without priority, a scheduling request during a busy pass waits for the
// output to drain; with it, it writes at once.
TEST(FtExtension, SchedulingWhileAPassIsUnderWay) {
  Pair p;
  const uint32_t seq = p.offer({{"f", std::string(200000, 'a')}});
  // 1 << 20 is 1048576, well above the 200000 bytes of the file, so only the output can hold the
  // upload back, not the window.
  SinkStream sink(0, 1 << 20);
  p.dm().addStream({seq, 1}, &sink);
  p.dm().requestFile({seq, 1}, "f", 0, ft::kToEnd);
  p.cext.scheduleWriteMsg(&p.client);
  auto req = p.client.writer.take();
  p.server.deliver(req[0].name, req[0].body);
  // The request's pass wrote data: the pass is active.
  const size_t queued = p.server.writer.take().size();
  EXPECT_GT(queued, 0u);
  // take() removed the messages but did not tell the connection that its output had drained, so
  // the pass still counts as under way and this request writes nothing.
  p.sext.scheduleWriteMsg(&p.server);
  EXPECT_TRUE(p.server.writer.take().empty());
  // The parameter is static and shared by all tests in the process, so it is set back to 0 as soon
  // as the check is done.
  ft::Extension::prioritiseFileTransferParam().setParam("1", 100);
  p.sext.scheduleWriteMsg(&p.server);
  EXPECT_FALSE(p.server.writer.take().empty());
  ft::Extension::prioritiseFileTransferParam().setParam("0", 100);
  // This is the signal the pass was waiting for; the upload goes on from where it stopped.
  p.server.notifyWriteReady();
  EXPECT_FALSE(p.server.writer.take().empty());
  p.dm().cancelDownload({seq, 1});
}

}  // namespace

namespace {

// The offering side withdraws a share while its compressed uploads run:
// their data still comes and is dropped, the connection's zlib stream stays
// in step, and the next share's files arrive whole.
TEST(FtShare, WithdrawalWithRunningCompressedUploads) {
  Pair p;
  std::string text;
  for (int i = 0; text.size() < 200000; i++) text += "row " + std::to_string(i) + "\n";
  const uint32_t seq = p.offer({{"t", text}});
  SinkStream sink(0, 1 << 20);
  p.dm().addStream({seq, 1}, &sink);
  p.dm().requestFile({seq, 1}, "t", 0, ft::kToEnd);
  p.cext.scheduleWriteMsg(&p.client);
  auto req = p.client.writer.take();
  ASSERT_EQ(req.size(), 1u);
  p.server.deliver(req[0].name, req[0].body);
  // Delivers only what the first pass wrote, so that the withdrawal comes in the middle of the
  // file.
  for (auto& m : p.server.writer.take()) p.client.deliver(m.name, m.body);
  EXPECT_GT(sink.received(), 0u);
  p.sext.withdrawShare(&p.um(), seq);
  // The withdrawal does not stop an upload that is running; it ends during the pump() below.
  EXPECT_TRUE(p.um().hasUploads());
  p.pump();
  EXPECT_EQ(sink.closeText, "Files withdrawn by source");
  EXPECT_FALSE(p.um().hasUploads());

  const uint32_t next = p.offer({{"u", text}});
  SinkStream again(0, 1 << 20);
  p.dm().addStream({next, 1}, &again);
  p.dm().requestFile({next, 1}, "u", 0, ft::kToEnd);
  p.cext.scheduleWriteMsg(&p.client);
  p.pump();
  EXPECT_EQ(again.closeText, "");
  // The whole text arrives only if the receiver also inflated the data it dropped. Skipping those
  // bytes would leave its zlib stream behind the sender's, and this file would come out broken.
  EXPECT_EQ(again.data, text);
  // Makes sure that compressed PDUs were really in use; with plain data the test would pass
  // without proving anything.
  EXPECT_GT(Pair::count(p.toClient, ft::kFileDataZ), 2);
}

}  // namespace

namespace {

// A window that slides with what arrived: with FileTransferLWM at -1 every
// pass that finds it grown renews it; a positive mark holds renewals back
// while more than that many bytes are outstanding.
TEST(FtShare, RenewalsHeldBackAboveTheLowWaterMark) {
  struct Sliding : SinkStream {
    using SinkStream::SinkStream;
    // Moves up with each byte received, so a larger limit is on offer after every delivery.
    uint64_t limit() override { return received() + 65536; }
  };
  const std::string data(200000, 'r');
  // Runs one whole transfer under the given mark and returns the number of renewals the client
  // sent. Both parameters are static, so they are set back before the checks, for the sake of
  // later runs and tests.
  auto renewals = [&](const char* lwm) {
    ft::DownloadManager::fileTransferLwmParam().setParam(lwm, 100);
    Pair p;
    ft::MsgWriter::ftCompressParam().setParam("0", 100);
    const uint32_t seq = p.offer({{"f", data}});
    Sliding sink(0, 16384);
    p.dm().addStream({seq, 1}, &sink);
    p.dm().requestFile({seq, 1}, "f", 0, ft::kToEnd);
    p.cext.scheduleWriteMsg(&p.client);
    p.pump();
    ft::MsgWriter::ftCompressParam().setParam("1", 100);
    ft::DownloadManager::fileTransferLwmParam().setParam("-1", 100);
    EXPECT_EQ(sink.data, data) << lwm;
    return Pair::count(p.toServer, ft::kUpdateByteLimit);
  };
  const int eager = renewals("-1");
  const int held = renewals("8000");
  // Some renewals must remain, as the opening window of 16384 cannot carry 200000 bytes; with the
  // mark they are merely fewer.
  EXPECT_GT(held, 0);
  EXPECT_LT(held, eager);
}

}  // namespace

namespace {

// A list larger than one message goes out in parts, each within the
// writer's room; the receiver ends up with every entry in order.
TEST(FtShare, LongListGoesOutInParts) {
  Pair p;
  p.um().startShare(0, 0);
  for (int i = 0; i < 3000; i++)
    p.um().addEntry(
        std::make_unique<NameProxy>(("folder/file number " + std::to_string(i)).c_str()));
  p.um().markShareEnded();
  p.sext.advertiseShare(&p.um());
  p.pump();
  ft::ShareProxy* share = p.cext.getCurrentShare();
  ASSERT_NE(share, nullptr);
  // An ASSERT, because the next check indexes entry 2999 and a shorter list must stop the test
  // here.
  ASSERT_EQ(share->entries().size(), 3000u);
  EXPECT_STREQ(share->entries()[2999]->name.c_str(), "folder/file number 2999");
  share->release();
  // The names are 20 to 23 characters long, so 3000 of them come to over 60000, far more than one
  // message of 16384 bytes can take.
  EXPECT_GT(Pair::count(p.toClient, ft::kShareData), 10);
  for (const auto& m : p.toClient) EXPECT_LE(m.size(), 16384u);
}

}  // namespace
