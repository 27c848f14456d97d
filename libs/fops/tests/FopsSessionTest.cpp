// The viewer's protocol object against the server double, over a pipe that
// hands the client one byte at a time: every request, at both versions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FopsPipe.h"
#include "FopsTestServer.h"
#include "RecordingClient.h"
#include "ScratchDir.h"
#include "fops/CFopsProto.h"

namespace {

using fopstest::FopsTestServer;
using Lines = std::vector<std::string>;

// The seed is fixed, so equal sizes give equal content on every run. The top byte is taken because
// the low bits of such a generator repeat after short periods.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

fops::DirEntry fileEntry(const char* name, uint64_t size) {
  fops::DirEntry e(name, 0);
  e.size = size;
  e.osAttrs.push_back(fops::makeUnixAttr(0100640));
  return e;
}

// The order of the members matters: the server takes the path of dir, the pipe takes the server,
// and proto takes the addresses of pipe and rec.
struct Session {
  plattest::ScratchDir dir;
  FopsTestServer server;
  fopstest::FopsPipe pipe;
  fopstest::RecordingClient rec;
  fops::CFopsProto proto{&pipe, &rec};

  Session(int version, size_t piece, FopsTestServer::Options options = {})
      : server(dir.path(), withVersion(options, version)), pipe(&server, piece) {
    // The pipe and the protocol object need each other, so the pipe learns of its client only
    // after both exist.
    pipe.attach(&proto);
    rec.setProto(&proto);
    rec.setFetch(true);
  }
  static FopsTestServer::Options withVersion(FopsTestServer::Options o, int version) {
    o.version = version;
    return o;
  }
  // Runs the exchange and answers what the owner heard meanwhile.
  Lines run() {
    // Events are cleared first, so the answer holds only what this exchange caused.
    rec.events.clear();
    pipe.run();
    // A message left partly read would mean that the framing and the client no longer agree.
    EXPECT_TRUE(pipe.betweenMessages());
    return rec.events;
  }
};

class FopsSession : public ::testing::TestWithParam<int> {};

TEST_P(FopsSession, EveryRequestAgainstTheServerDouble) {
  const int version = GetParam();
  FopsTestServer::Options options;
  options.home = "Docs";
  options.chunkSize = 16384;
  options.window = 40000;
  Session s(version, 1, options);
  plattest::writeFile(s.dir / "a.txt", "hello");
  ASSERT_EQ(mkdir((s.dir / "Docs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((s.dir / "Docs/sub").c_str(), 0755), 0);
  plattest::writeFile(s.dir / "Docs/x.bin", pattern(1000));
  // The leading dot and the missing write permission give this file the Hidden and ReadOnly flags
  // checked below.
  plattest::writeFile(s.dir / ".hidden", "h", 0400);

  s.proto.setSession(true);
  EXPECT_EQ(s.run(), Lines{"ready"});
  EXPECT_EQ(s.proto.serverVersion(), static_cast<uint32_t>(version));
  EXPECT_STREQ(s.proto.homeFolder(), "Docs");
  EXPECT_STREQ(s.proto.hostName(), "fops-test-host");

  s.proto.getRoot();
  // 9 is 1 for a folder plus 8 for a folder that has a subfolder, here Docs.
  EXPECT_EQ(s.run(), Lines{"root Root flags=9"});

  s.proto.dirScan("", true, true);
  // Names come in byte order, so the dot precedes the capital and the capital precedes the small
  // letter.
  EXPECT_EQ(s.run(), Lines{"scan [.hidden,Docs,a.txt] ok"});
  EXPECT_EQ(s.rec.lastEntries[0].flags, fops::DirEntry::Hidden | fops::DirEntry::ReadOnly);
  EXPECT_EQ(fops::unixMode(s.rec.lastEntries[0]) & 0777, 0400);
  EXPECT_EQ(s.rec.lastEntries[2].size, 5u);

  s.proto.dirScan("missing", true, true);
  // A folder scan reports ENOENT as "NotFound", whereas the other requests name it by number, as
  // in "System-2".
  EXPECT_EQ(s.run(), Lines{"scan [] [NotFound] No such file or directory"});

  s.proto.createFolder("Docs", "New");
  s.proto.createFolder("Docs", "New");
  Lines created = s.run();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0], "create Docs/New ok");
  EXPECT_EQ(created[1], "create Docs/New [System-17] File exists");

  s.proto.renameFileOrFolder("a.txt", "Docs/New/b.txt");
  s.proto.deleteFileOrFolder("Docs/sub");
  s.proto.deleteFileOrFolder("../escape");
  // The server refuses the last path by its ".." element, before it looks at the disk.
  EXPECT_EQ(s.run(), (Lines{"rename a.txt Docs/New/b.txt ok", "delete Docs/sub ok",
                            "delete ../escape [BadPath] Invalid path: . or .."}));
  EXPECT_EQ(plattest::readFile(s.dir / "Docs/New/b.txt"), "hello");

  // An upload: the server asks in windows, the client's chunks answer.
  const std::string up = pattern(70000);
  s.rec.offer(1, up);
  // Chunks of 30000 do not fill the window of 40000 evenly, so the client has to cut one at the
  // window's end.
  s.rec.setChunk(30000);
  s.proto.uploadFile(1, fileEntry("up.bin", up.size()), "Docs");
  s.rec.offer(2, "");
  s.proto.uploadFile(2, fileEntry("empty", 0), "");
  Lines uploaded = s.run();
  EXPECT_EQ(uploaded.front(), "dataReq 1.0 40000");
  EXPECT_EQ(uploaded.back(), "complete 1.0");
  // The empty file completes without any data request, somewhere between the events of the first
  // upload, so its line is searched for and not expected at a fixed place.
  EXPECT_NE(std::find(uploaded.begin(), uploaded.end(), "complete 2.0"), uploaded.end());
  EXPECT_TRUE(plattest::readFile(s.dir / "Docs/up.bin") == up);
  EXPECT_EQ(plattest::readFile(s.dir / "empty"), "");

  // The id has 3 in its high half and 0 in its low half, hence "0.3". The second folder of the
  // same name gets "(1)" appended.
  s.proto.uploadFolder(0x300000000ull, fops::DirEntry("Up", fops::DirEntry::Directory), "Docs");
  s.proto.uploadFolder(0x400000000ull, fops::DirEntry("Up", fops::DirEntry::Directory), "Docs");
  EXPECT_EQ(s.run(), (Lines{"uploadFolder 0.3 Docs/Up ok", "uploadFolder 0.4 Docs/Up(1) ok"}));

  // A download: the client asks for the whole file and completes it.
  s.proto.downloadFile(5, "Docs/up.bin");
  Lines downloaded = s.run();
  EXPECT_EQ(downloaded.front(), "downloadFile 5.0 up.bin 70000 ok");
  // Four chunks of 16384 end at 65536, which leaves 4464 of the 70000 bytes for the last one.
  EXPECT_EQ(downloaded.back(), "dataChunk 5.0 65536 4464");
  EXPECT_TRUE(s.rec.received[5] == up);
  EXPECT_EQ(s.server.ended().at(5), "complete");

  s.proto.downloadFile(6, "Docs/none");
  s.proto.downloadFile(7, "Docs");
  Lines failed = s.run();
  ASSERT_EQ(failed.size(), 2u);
  // A failed download answers with an empty entry, so the name is null and the size 0.
  EXPECT_EQ(failed[0], "downloadFile 6.0 <null> 0 [System-2] No such file or directory");
  EXPECT_EQ(failed[1], "downloadFile 7.0 <null> 0 [System-21] Is a directory");

  s.proto.downloadFolder(8, "Docs");
  s.proto.reqEntries(8, "Docs");
  Lines folder = s.run();
  ASSERT_EQ(folder.size(), 2u);
  // Only the beginning is compared, because the size reported for a folder depends on the file
  // system.
  EXPECT_EQ(folder[0].rfind("downloadFolder 8.0 Docs ", 0), 0u) << folder[0];
  EXPECT_EQ(folder[1], "entries 8.0 [New,Up,Up(1),up.bin,x.bin] ok");
  EXPECT_EQ(s.rec.lastEntries[3].size, 70000u);

  s.proto.setSession(false);
  EXPECT_EQ(s.run(), Lines{});
  EXPECT_FALSE(s.server.sessionOpen());
  // The double notes a malformed or misplaced message without stopping the exchange, so such
  // errors surface only in this check.
  EXPECT_EQ(s.server.faults(), Lines{});
  EXPECT_EQ(s.server.transfersInProgress(), 0u);
}

// A file of 3 MiB each way: windows of 1 MiB, chunks of 1 MiB at most.
TEST_P(FopsSession, LargeFilesBothWays) {
  // 4093 does not divide the chunk size, so refills end at changing places within the messages.
  Session s(GetParam(), 4093);
  const std::string data = pattern(3 * 1048576);
  s.proto.setSession(true);
  EXPECT_EQ(s.run(), Lines{"ready"});
  s.rec.offer(1, data);
  s.rec.setChunk(1048576);
  s.proto.uploadFile(1, fileEntry("big", data.size()), "");
  Lines up = s.run();
  // Each request names the position up to which data is wanted, not an amount, so the numbers grow
  // by 1 MiB.
  EXPECT_EQ(up, (Lines{"dataReq 1.0 1048576", "dataReq 1.0 2097152", "dataReq 1.0 3145728",
                       "complete 1.0"}));
  EXPECT_TRUE(plattest::readFile(s.dir / "big") == data);

  s.proto.downloadFile(2, "big");
  Lines down = s.run();
  EXPECT_EQ(down, (Lines{"downloadFile 2.0 big 3145728 ok", "dataChunk 2.0 0 1048576",
                         "dataChunk 2.0 1048576 1048576", "dataChunk 2.0 2097152 1048576"}));
  EXPECT_TRUE(s.rec.received[2] == data);
  EXPECT_EQ(s.server.faults(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Versions, FopsSession, ::testing::Values(3, 4),
                         [](const ::testing::TestParamInfo<int>& i) {
                           // The tests are named after the version and not after their index, as
                           // in "Version3".
                           return "Version" + std::to_string(i.param);
                         });

}  // namespace
