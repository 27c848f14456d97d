// A share offered by the scripted RFB server's side (a server-side
// ft::Extension on a test connection) is listed and fetched by a real client
// connection over a socket pair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ClientDriver.h"
#include "ClientFixture.h"
#include "FtTestPeer.h"
#include "RecordingCallback.h"
#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "ft/DownloadManager.h"
#include "rfb/CConnection.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// Gives the command's exit code, or -1 when it did not exit normally, so a killed command cannot
// pass for a result of 0.
int sh(const std::string& command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Numbered lines repeat nearly the same words, so the data compresses well. The last line is cut
// to give exactly n bytes.
std::string textData(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += "line " + std::to_string(i) + " of a shared text\n";
  s.resize(n);
  return s;
}

// The top byte of each 64-bit step looks random and hardly compresses. The start value is fixed,
// so a given size yields the same bytes in every run.
std::string randomData(size_t n) {
  std::string s(n, '\0');
  uint64_t x = 7;
  for (char& c : s) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(x >> 56);
  }
  return s;
}

// The client runs in the test's own loop while the share server's script runs beside it on the
// other end of the socket pair. A test calls offer, then fetch or the managers directly, turns the
// loop with run until its condition holds, and ends with finish.
struct ShareTest : ::testing::Test {
  plattest::ScratchDir offered;
  plattest::ScratchDir received;
  ScriptedRfbServer server;
  // Members are built in the order of declaration, so the server must stand before the driver that
  // takes its descriptor. The same holds for cb before conn and cext before clientManagers.
  rfbtest::ClientDriver driver{server.takeClientFd()};
  rfbtest::RecordingCallback cb;
  rfb::CConnection conn{&cb};
  fttest::TestCExtension cext;
  fttest::Managers clientManagers{&cext};
  std::unique_ptr<fttest::ShareServer> share;
  // Tells finish whether the extension still has to be disabled, as one test does that itself.
  bool enabled = false;

  // The tests compare close texts with their English wording.
  void SetUp() override { rfbtest::useEnglishTexts(); }

  // Offers the files (name → bytes) and runs the client until the share is
  // complete on its side.
  void offer(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<fttest::ShareServer::File> list;
    ::mkdir((offered / "sub").c_str(), 0755);
    for (const auto& [name, data] : files) {
      writeFile(offered / name, data);
      list.push_back({offered / name, name});
    }
    // The script started below uses this object, so it has to exist before server.run.
    share = std::make_unique<fttest::ShareServer>(list);
    conn.enableExtension(&cext, true);
    enabled = true;
    conn.startProtocol();
    driver.attach(conn);
    server.run([this](Peer& peer) { share->serve(peer); });
    ASSERT_TRUE(run([&] { return currentShare() != nullptr; }))
        << "waited for the share to be listed; " << server.error() << " " << cb.joined();
  }
  // Turns the loop, starting a write pass each turn as a drained socket does.
  bool run(const std::function<bool()>& done) {
    return driver.runUntil([&] {
      if (conn.state() == rfb::CConnection::kNormal) conn.notifyWriteReady();
      return done();
    });
  }
  ft::ShareProxy* currentShare() {
    // The reference obtained here is given back at once, so the result is borrowed: it can be used
    // while the extension still holds the share, and is null when there is none.
    ft::ShareProxy* s = cext.getCurrentShare();
    if (s) s->release();
    return s;
  }
  ft::DownloadManager* downloads() { return cext.getDownloadManager(&conn); }
  // The file number is chosen by the client and later serves as the index into the server's PDU
  // counters. The manager gets a bare pointer, so the caller must keep the returned sink until it
  // is closed.
  std::unique_ptr<fttest::SinkStream> fetch(uint32_t file, const char* name, uint64_t window) {
    auto sink = std::make_unique<fttest::SinkStream>(0, window);
    const ft::StreamId id{currentShare()->seq(), file};
    // The sink is registered before the request goes out, so the first data finds its stream.
    downloads()->addStream(id, sink.get());
    downloads()->requestFile(id, name, 0, ft::kToEnd);
    cext.scheduleWriteMsg(&conn);
    return sink;
  }
  void finish() {
    // serve looks at this flag between its waits for input. Once wait() has returned the script is
    // over, and the tests can read the share's counters without it changing them.
    share->stop = true;
    EXPECT_TRUE(server.wait()) << server.error();
    if (enabled) conn.enableExtension(&cext, false);
    driver.detach();
  }
  // cmp of what a sink received against the offered file.
  void expectSame(const fttest::SinkStream& sink, const std::string& name) {
    const std::string copy = received / "copy";
    writeFile(copy, sink.data);
    EXPECT_EQ(sh("cmp -s '" + copy + "' '" + (offered / name) + "'"), 0) << name;
  }
};

TEST_F(ShareTest, ListedThenFetchedCompressedWherePays) {
  const std::string text = textData(300000);
  const std::string noise = randomData(200000);
  offer({{"a.txt", text}, {"b.bin", noise}, {"sub/c.txt", "small"}, {".hidden", ""}});

  ft::ShareProxy* s = currentShare();
  std::vector<std::string> names;
  for (const ft::FileMetadataPtr& e : s->entries()) names.push_back(e->name.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.bin", "sub/c.txt", ".hidden"}));
  EXPECT_EQ(s->flags(), 0x80u);
  EXPECT_EQ(s->entries()[3]->flags & ft::FileMetadata::kHidden, ft::FileMetadata::kHidden);

  // Four downloads run at once. Files of 300000 and 200000 bytes pass through a window of 65536
  // only if the client keeps raising the limit.
  auto a = fetch(1, "a.txt", 65536);
  auto b = fetch(2, "b.bin", 65536);
  auto c = fetch(3, "sub/c.txt", 65536);
  auto e = fetch(4, ".hidden", 65536);
  ASSERT_TRUE(run([&] { return a->closed && b->closed && c->closed && e->closed; }))
      << "waited for four downloads; " << server.error() << " " << a->received() << " "
      << b->received();
  for (auto* sink : {a.get(), b.get(), c.get(), e.get()}) EXPECT_EQ(sink->closeText, "");
  expectSame(*a, "a.txt");
  expectSame(*b, "b.bin");
  expectSame(*c, "sub/c.txt");
  // The hidden file is empty, so its stream closes without error and without data.
  EXPECT_EQ(e->data, "");
  EXPECT_FALSE(downloads()->hasTransfers());
  finish();
  // Text went compressed, noise plain; the output queue never held more
  // than half the message maximum plus one PDU.
  EXPECT_GT(share->zPdus[1], 0);
  EXPECT_EQ(share->plainPdus[1], 0);
  EXPECT_GT(share->plainPdus[2], 0);
  EXPECT_EQ(share->zPdus[2], 0);
  // The same bound as in the writer test: up to half of 32768 may already wait when one more PDU
  // is added. The check after it makes sure that a queue was measured at all.
  EXPECT_LE(share->maxQueued, 16384 + 16384);
  EXPECT_GT(share->maxQueued, 0);
}

// The concatenated FileDataZ payloads of one fetch inflate in python3's
// zlib to the file's bytes.
TEST_F(ShareTest, CompressedPayloadsInflateInPython) {
  const std::string text = textData(150000);
  offer({{"a.txt", text}});
  auto a = fetch(1, "a.txt", 40000);
  ASSERT_TRUE(run([&] { return a->closed; })) << "waited for the download; " << server.error();
  finish();
  std::string joined;
  // Payloads are kept in sending order without their file number. A single fetch means that the
  // pieces belong to one stream and can simply be joined.
  for (const auto& p : share->zPayloads) joined.append(p.begin(), p.end());
  ASSERT_FALSE(joined.empty());
  writeFile(received / "z", joined);
  // decompressobj accepts a stream that has no end marker, which sync-flushed data lacks;
  // zlib.decompress would reject it as incomplete.
  ASSERT_EQ(sh("python3 -c \"import sys, zlib; d = zlib.decompressobj(); "
               "sys.stdout.buffer.write(d.decompress(open(sys.argv[1], 'rb').read()))\" '" +
               (received / "z") + "' > '" + (received / "inflated") + "'"),
            0);
  EXPECT_EQ(sh("cmp -s '" + (received / "inflated") + "' '" + (offered / "a.txt") + "'"), 0);
}

// A refusal reaches the sink as its close text and repeats the name as it was asked for. A path
// leading out of the share gets the same answer as an unknown name.
TEST_F(ShareTest, NamesOutsideTheShareGetFileErrorThenEnd) {
  offer({{"a.txt", "abc"}});
  auto nope = fetch(1, "nope", 65536);
  auto dots = fetch(2, "../a.txt", 65536);
  ASSERT_TRUE(run([&] { return nope->closed && dots->closed; }))
      << "waited for both refusals; " << server.error();
  EXPECT_EQ(nope->closeText, "File not shared: nope");
  EXPECT_EQ(dots->closeText, "File not shared: ../a.txt");
  EXPECT_EQ(nope->data, "");
  finish();
}

TEST_F(ShareTest, CancelledStreamStopsTheUploadWithOneAbort) {
  offer({{"b.bin", randomData(400000)}});
  auto b = fetch(1, "b.bin", 65536);
  // The sink throws from dataReady once it holds this many bytes. As 100000 is more than the
  // window of 65536, the limit has been raised at least once by then.
  b->cancelAfter = 100000;
  ASSERT_TRUE(run([&] { return b->closed; })) << "waited for the cancel; " << server.error();
  EXPECT_EQ(b->closeText, "");
  // A cancelled stream closes with an empty text, as a finished one does, so the byte count is
  // what shows that it stopped early.
  EXPECT_LT(b->received(), 400000u);
  // The upload ends on the other side.
  ASSERT_TRUE(run([&] { return !share->managers.upload.hasUploads(); }))
      << "waited for the upload to end";
  finish();
}

TEST_F(ShareTest, WithdrawalClosesRunningDownloadsOfTheShare) {
  offer({{"b.bin", randomData(300000)}});
  // A window that never grows: the upload pauses at it.
  struct Fixed : fttest::SinkStream {
    using SinkStream::SinkStream;
    uint64_t limit() override { return 20000; }
  } fixed(0, 20000);
  // Read before the withdrawal, after which there is no current share to ask.
  const uint32_t seq = currentShare()->seq();
  downloads()->addStream({seq, 1}, &fixed);
  downloads()->requestFile({seq, 1}, "b.bin", 0, ft::kToEnd);
  cext.scheduleWriteMsg(&conn);
  // Of the 300000 bytes exactly 20000 arrive and then the upload rests, so the withdrawal meets a
  // download that is surely unfinished.
  ASSERT_TRUE(run([&] { return fixed.received() == 20000; })) << "waited for the window's bytes";
  share->onIdle = [seq](fttest::ShareServer& s, Peer&) {
    // onIdle is called on every idle turn of serve, and the history check decides whether there is
    // still a share to withdraw.
    if (s.managers.upload.hasHistory(seq)) s.ext.withdrawShare(&s.managers.upload, seq);
  };
  ASSERT_TRUE(run([&] { return fixed.closed; })) << "waited for the withdrawal";
  EXPECT_EQ(fixed.closeText, "Files withdrawn by source");
  EXPECT_EQ(currentShare(), nullptr);
  finish();
}

TEST_F(ShareTest, DisablingTheExtensionCancelsUploadsAndReleasesManagers) {
  offer({{"b.bin", randomData(300000)}});
  struct Fixed : fttest::SinkStream {
    using SinkStream::SinkStream;
    uint64_t limit() override { return 10000; }
  } fixed(0, 10000);
  const uint32_t seq = currentShare()->seq();
  downloads()->addStream({seq, 1}, &fixed);
  downloads()->requestFile({seq, 1}, "b.bin", 0, ft::kToEnd);
  cext.scheduleWriteMsg(&conn);
  ASSERT_TRUE(run([&] { return fixed.received() == 10000; })) << "waited for the window's bytes";
  // Disabling closes the sink within this call, which is why the next checks need no turn of the
  // loop.
  conn.enableExtension(&cext, false);
  enabled = false;
  EXPECT_TRUE(fixed.closed);
  EXPECT_EQ(fixed.closeText, "Connection closed");
  // The server side learns of it from the client's message, which serve passes on to
  // peerExtensionEnabled, so the loop has to run until the release is counted.
  ASSERT_TRUE(run([&] { return share->managers.released == 1; }))
      << "waited for the server side to release the connection's managers";
  finish();
  EXPECT_FALSE(share->managers.upload.hasUploads());
  EXPECT_EQ(share->managers.released, 1);
}

}  // namespace
