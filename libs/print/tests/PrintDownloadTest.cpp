// Print jobs as shares: paper sizes, the download queue fed PDU by PDU, the
// same against the offering side in process, and a real client connection
// reading every message split at every byte.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FtTestPdus.h"
#include "FtTestPeer.h"
#include "LogCapture.h"
#include "MemIo.h"
#include "PrintRecorders.h"
#include "ScratchDir.h"
#include "TestDaemon.h"
#include "print/Cups.h"
#include "print/PrintConnMgr.h"
#include "print/PrintDownloadMgr.h"
#include "print/PrintIniFile.h"

namespace {

using printtest::Job;
using printtest::JobRecorder;
using printtest::ProgressRecorder;
using rfbtest::Bytes;
using Vec = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
constexpr uint32_t kUnknown = print::kUnknownPaperSize;

// Paper sizes

TEST(PaperSize, BestFitAndHints) {
  const struct {
    int width, height;
    uint32_t hint;
    uint32_t want;
  } cases[] = {
      {595, 842, 9, 9},                 // A4 with its own name
      {595, 842, 10, 10},               // "iso_a4_210x297mm" names 10: its row comes first
      {595, 842, kUnknown, 9},          // exact fit
      {600, 800, kUnknown, 30},         // A4 too narrow, Letter too low: C4 leaves least
      {612, 792, kUnknown, 1},          // Letter exactly
      {1300, 900, kUnknown, kUnknown},  // nothing holds it
      {1300, 900, 4, 4},                // a hint in the table wins at once
      {1300, 900, 7, kUnknown},         // a hint outside it does not
      {100, 100, kUnknown, 31},         // the smallest area, not the first row
      {312, 624, kUnknown, 27},
      {792, 792, kUnknown, 3},  // Tabloid and Ledger both hold it: the earlier row
      {0, 0, kUnknown, 31},
  };
  for (const auto& c : cases)
    EXPECT_EQ(print::CPrintConnMgrBase::choosePaperSize(c.width, c.height, c.hint), c.want)
        << c.width << "x" << c.height << " hint " << static_cast<int>(c.hint);
}

TEST(PaperSize, MediaNamesBothWays) {
  const struct {
    const char* media;
    uint32_t code;
  } cases[] = {
      {"Letter", 1},
      {"letter.transverse", 1},
      {"na_letter_8.5x11in", 1},
      {"LetterSmall", 2},
      {"TABLOID", 3},
      {"na_ledger_11x17in", 4},
      {"Legal", 5},
      {"A3", 8},
      {"A4", 9},
      {"a4.Transverse", 9},
      {"iso_a4_210x297mm", 10},
      {"A4Small", 10},
      {"A5", 11},
      {"B4", 12},
      {"jis_b5_182x257mm", 13},
      {"EnvPRC5", 27},
      {"C5", 28},
      {"EnvPRC9", 30},
      {"EnvC6", 31},
      {"iso_b4_250x353mm", 42},
      {"A4 ", kUnknown},
      {"Folio", kUnknown},
      {"", kUnknown},
      {nullptr, kUnknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(print::paperSizeForMedia(c.media), c.code) << (c.media ? c.media : "(null)");
  EXPECT_STREQ(print::mediaForPaperSize(1), "Letter");
  EXPECT_STREQ(print::mediaForPaperSize(12), "JISB4");
  EXPECT_STREQ(print::mediaForPaperSize(42), "ISOB4");
  EXPECT_EQ(print::mediaForPaperSize(6), nullptr);
  EXPECT_EQ(print::mediaForPaperSize(kUnknown), nullptr);
}

// PDUs of the offering side.
Vec ctrl(uint32_t seq, uint8_t code, uint32_t flags) {
  return Bytes().u32(1).u32(seq).u8(code).u32(flags);
}
Vec list(uint32_t seq, const std::vector<std::pair<std::string, uint64_t>>& files) {
  Bytes b;
  b.u32(3).u32(seq).u32(static_cast<uint32_t>(files.size()));
  for (const auto& [name, size] : files) b.raw(fttest::entry(name.c_str(), size));
  return b;
}
Vec listEnd(uint32_t seq) { return Bytes().u32(3).u32(seq).u32(0); }
Vec data(uint32_t seq, uint32_t file, const std::string& bytes) {
  return Bytes().u32(6).u32(seq).u32(file).u16(static_cast<uint32_t>(bytes.size())).raw(bytes);
}
Vec eof(uint32_t seq, uint32_t file) { return Bytes().u32(6).u32(seq).u32(file).u16(0); }
Vec fileError(uint32_t seq, uint32_t file, const std::string& text) {
  return Bytes().u32(7).u32(seq).u32(file).str32(text);
}

uint64_t at(const Vec& b, size_t pos, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes && pos + i < b.size(); i++) v = (v << 8) | b[pos + i];
  return v;
}

// The receiving side's PDUs as lines.
std::string describe(const Vec& b) {
  const uint32_t type = static_cast<uint32_t>(at(b, 0, 4));
  auto id = [&](size_t pos) {
    return std::to_string(at(b, pos, 4)) + "." + std::to_string(at(b, pos + 4, 4));
  };
  switch (type) {
    case 2:
      return "reqshare " + std::to_string(at(b, 4, 4));
    case 4: {
      const size_t n = at(b, 4, 4);
      const std::string name(b.begin() + 8, b.begin() + 8 + n);
      const size_t p = 8 + n;
      return "file " + name + " " + id(p) + " window " + std::to_string(at(b, p + 8, 8)) + " " +
             std::to_string(at(b, p + 16, 8)) + "-" + std::to_string(at(b, p + 24, 8));
    }
    case 5:
      return "limit " + id(4) + " " + std::to_string(at(b, 12, 8));
    case 8:
      return "abort " + id(4);
    case 9:
      return "release " + std::to_string(at(b, 4, 4));
    default:
      return "type " + std::to_string(type);
  }
}

// The viewer's end on a test connection, fed the server's PDUs directly.
struct Raw {
  rfbtest::ManualClock clock;
  plat::TimerManager timers{true, &clock};
  fttest::TestConnection conn{32768};
  fttest::TestCExtension ext{"Printing"};
  ProgressRecorder progress;
  JobRecorder jobs{&ext, &progress};

  Raw() {
    rfbtest::useEnglishTexts();
    conn.enableExtension(&ext, true);
    conn.peerExtensionEnabled("Printing", true);
  }
  ~Raw() { conn.enableExtension(&ext, false); }
  // As over a socket, the output drains after each message and the
  // extension writes what it has pending.
  void pdu(const Vec& body) {
    conn.deliver("Printing", body);
    flush();
  }
  void flush() {
    for (int i = 0; i < 10; i++) {
      conn.notifyWriteReady();
      auto msgs = conn.writer.take();
      if (msgs.empty()) break;
      for (const auto& m : msgs) pending.push_back(describe(m.body));
    }
  }
  // A whole share list.
  void share(uint32_t seq, uint32_t flags,
             const std::vector<std::pair<std::string, uint64_t>>& files) {
    pdu(ctrl(seq, 0, flags));
    if (!files.empty()) pdu(list(seq, files));
    pdu(listEnd(seq));
  }
  void file(uint32_t seq, uint32_t index, const std::string& bytes) {
    if (!bytes.empty()) pdu(data(seq, index, bytes));
    pdu(eof(seq, index));
  }
  // What the viewer sent since the last call, after a write pass.
  Lines sent() {
    flush();
    Lines out;
    out.swap(pending);
    return out;
  }
  Lines pending;
  print::PrintDownloadMgr& dm() {
    return *static_cast<print::PrintDownloadMgr*>(ext.getDownloadManager(&conn));
  }
  void advanceMs(int64_t ms) {
    clock.advanceMs(ms);
    timers.processTimers();
    flush();
  }
};

const std::string kIni = printtest::jobIni("Report", "PDF", {"doc.pdf"}, "");

TEST(PrintDownload, OneJobOfThreeFilesInOrderThenReleasedAndRemoved) {
  Raw r;
  r.share(7, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 5}, {"b.pdf", 0}});
  EXPECT_EQ(r.sent(),
            (Lines{"reqshare 7", "file job.ini 7.0 window " + std::to_string(kIni.size()) + " 0-" +
                                     std::to_string(kIni.size())}));
  r.file(7, 0, kIni);
  EXPECT_EQ(r.sent(), Lines{"file a.pdf 7.1 window 5 0-5"});
  r.file(7, 1, "%PDF1");
  EXPECT_EQ(r.sent(), Lines{"file b.pdf 7.2 window 0 0-0"});
  EXPECT_TRUE(r.jobs.jobs.empty());
  r.file(7, 2, "");
  EXPECT_EQ(r.sent(), Lines{"release 7"});

  ASSERT_EQ(r.jobs.jobs.size(), 1u);
  const Job& job = r.jobs.jobs[0];
  ASSERT_EQ(job.size(), 3u);
  EXPECT_EQ(job[0].name, "job.ini");
  EXPECT_EQ(job[0].bytes, kIni);
  EXPECT_EQ(job[1].bytes, "%PDF1");
  EXPECT_EQ(job[2].bytes, "");
  for (const auto& f : job) {
    EXPECT_EQ(f.mode, 0600u) << f.name;
    EXPECT_EQ(std::filesystem::path(f.path).filename().string().rfind("tlp", 0), 0u) << f.path;
    EXPECT_FALSE(std::filesystem::exists(f.path)) << f.path << " outlived its share";
  }
  EXPECT_EQ(r.progress.events, Lines{"done"});
  EXPECT_EQ(r.progress.lastPercent, 100);
  EXPECT_EQ(r.dm().downloadState(), print::PrintDownloadMgr::State::Idle);
  EXPECT_EQ(r.dm().queuedShares(), 0u);
}

// Lists completed during a download wait their turn, lower numbers first,
// whatever order they arrived in.
TEST(PrintDownload, ListsCompletedDuringADownloadFollowInOrder) {
  Raw r;
  r.share(7, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 4}});
  r.file(7, 0, kIni);
  r.pdu(data(7, 1, "ab"));
  r.share(9, 0x40, {{"job.ini", kIni.size()}, {"c.pdf", 2}});
  r.share(8, 0x40, {{"job.ini", kIni.size()}, {"b.pdf", 2}});
  EXPECT_EQ(r.dm().queuedShares(), 3u);
  EXPECT_EQ(r.dm().currentShare(), 7u);
  r.sent();
  r.file(7, 1, "cd");
  EXPECT_EQ(r.sent(), (Lines{"release 7", "file job.ini 8.0 window " + std::to_string(kIni.size()) +
                                              " 0-" + std::to_string(kIni.size())}));
  r.file(8, 0, kIni);
  r.file(8, 1, "B!");
  r.file(9, 0, kIni);
  r.file(9, 1, "C!");
  ASSERT_EQ(r.jobs.jobs.size(), 3u);
  EXPECT_EQ(r.jobs.jobs[0][1].bytes, "abcd");
  EXPECT_EQ(r.jobs.jobs[1][1].bytes, "B!");
  EXPECT_EQ(r.jobs.jobs[2][1].bytes, "C!");
}

TEST(PrintDownload, DuplicateSequenceNumberIsRefusedAndTheFirstGoesOn) {
  plat::test::LogCapture log("DownloadManager");
  Raw r;
  r.share(7, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 2}});
  r.pdu(list(7, {{"x.pdf", 3}}));
  r.pdu(listEnd(7));
  const Lines texts = log.textsFrom("DownloadManager");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "endShare: Duplicate seq number 7"), texts.end());
  r.file(7, 0, kIni);
  r.file(7, 1, "ok");
  ASSERT_EQ(r.jobs.jobs.size(), 1u);
  ASSERT_EQ(r.jobs.jobs[0].size(), 2u);
  EXPECT_EQ(r.jobs.jobs[0][1].bytes, "ok");
  EXPECT_EQ(r.progress.events, Lines{"done"});
}

// An empty share is released at once with a logged failure; it holds up
// nothing, neither alone nor behind a download.
TEST(PrintDownload, EmptySharesAreDroppedAndLaterSharesRun) {
  plat::test::LogCapture log("DownloadManager");
  Raw r;
  r.share(5, 0x40, {});
  EXPECT_EQ(r.sent(), (Lines{"reqshare 5", "release 5"}));
  const Lines texts = log.textsFrom("DownloadManager");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "endShare: Share 5 has no files: dropped"),
            texts.end());
  r.share(6, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 1}});
  r.share(7, 0x40, {});
  r.share(8, 0x40, {{"job.ini", kIni.size()}, {"b.pdf", 1}});
  r.file(6, 0, kIni);
  r.file(6, 1, "a");
  r.file(8, 0, kIni);
  r.file(8, 1, "b");
  ASSERT_EQ(r.jobs.jobs.size(), 2u);
  EXPECT_EQ(r.jobs.jobs[1][1].bytes, "b");
}

// The owner refuses progress in the first file: the peer is told to stop,
// the share is released, nothing is printed or reported, and the share
// queued behind starts at once.
TEST(PrintDownload, CancelFromTheOwnerStartsTheNextShareAtOnce) {
  Raw r;
  r.progress.refuseFrom = 1;
  r.share(7, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 1}});
  r.share(8, 0x40, {{"job.ini", kIni.size()}, {"b.pdf", 1}});
  r.sent();
  r.pdu(data(7, 0, kIni.substr(0, 10)));
  EXPECT_EQ(r.sent(), (Lines{"abort 7.0", "release 7",
                             "file job.ini 8.0 window " + std::to_string(kIni.size()) + " 0-" +
                                 std::to_string(kIni.size())}));
  // Bytes already on their way for the cancelled file are taken and dropped.
  r.pdu(data(7, 0, kIni.substr(10)));
  r.progress.refuseFrom = 0;
  r.file(8, 0, kIni);
  r.file(8, 1, "b");
  ASSERT_EQ(r.jobs.jobs.size(), 1u);
  EXPECT_EQ(r.jobs.jobs[0][1].bytes, "b");
  EXPECT_EQ(r.progress.events, Lines{"done"});
}

// Every way a file can end badly fails its share through the failure
// callback, ends the progress, releases the share and lets the next start.
TEST(PrintDownload, FilesThatEndBadlyAreReportedAndTheQueueMovesOn) {
  const struct {
    const char* what;
    std::vector<Vec> pdus;
    const char* failure;
    std::vector<std::string> alsoSent;
  } cases[] = {
      {"short",
       {data(7, 1, "abcd"), eof(7, 1)},
       "a.pdf: the download ended after 4 of 10 bytes",
       {}},
      {"more than announced in one piece",
       {data(7, 1, "0123456789ABC")},
       "a.pdf: The sender sent more than was asked for",
       {"abort 7.1"}},
      {"more after all of it",
       {data(7, 1, "0123456789"), data(7, 1, "X")},
       "a.pdf: The sender sent more than was asked for",
       {"abort 7.1"}},
      {"error from the peer",
       {data(7, 1, "01"), fileError(7, 1, "disk gone")},
       "a.pdf: disk gone",
       {}},
      {"withdrawn", {data(7, 1, "01"), ctrl(7, 1, 0)}, "a.pdf: Files withdrawn by source", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Raw r;
    r.share(7, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 10}});
    r.share(8, 0x40, {{"job.ini", kIni.size()}, {"b.pdf", 1}});
    r.file(7, 0, kIni);
    r.sent();
    std::string tempPath;
    for (const Vec& p : c.pdus) r.pdu(p);
    Lines want = c.alsoSent;
    want.push_back("release 7");
    want.push_back("file job.ini 8.0 window " + std::to_string(kIni.size()) + " 0-" +
                   std::to_string(kIni.size()));
    EXPECT_EQ(r.sent(), want);
    EXPECT_EQ(r.progress.events, (Lines{"done", std::string("failed ") + c.failure}));
    EXPECT_TRUE(r.jobs.jobs.empty());
    r.file(8, 0, kIni);
    r.file(8, 1, "b");
    ASSERT_EQ(r.jobs.jobs.size(), 1u);
  }
}

// A sender that goes quiet holds up the queue for the stall time at most;
// each piece of data starts that time again.
TEST(PrintDownload, QuietSenderIsDroppedAfterTheStallTime) {
  Raw r;
  r.share(7, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 10}});
  r.share(8, 0x40, {{"job.ini", kIni.size()}, {"b.pdf", 1}});
  r.file(7, 0, kIni);
  r.pdu(data(7, 1, "01"));
  r.sent();
  r.advanceMs(print::PrintDownloadMgr::kStallMs - 1);
  r.pdu(data(7, 1, "23"));
  r.advanceMs(print::PrintDownloadMgr::kStallMs - 1);
  EXPECT_EQ(r.sent(), Lines{});
  EXPECT_TRUE(r.progress.events.empty());
  r.advanceMs(1);
  EXPECT_EQ(r.sent(), (Lines{"release 7", "abort 7.1",
                             "file job.ini 8.0 window " + std::to_string(kIni.size()) + " 0-" +
                                 std::to_string(kIni.size())}));
  EXPECT_EQ(r.progress.events, (Lines{"done", "failed a.pdf: nothing arrived for 60 s"}));
  r.file(8, 0, kIni);
  r.file(8, 1, "b");
  ASSERT_EQ(r.jobs.jobs.size(), 1u);
  // Nothing is left to time out.
  r.advanceMs(print::PrintDownloadMgr::kStallMs * 2);
  EXPECT_EQ(r.progress.events.size(), 3u);
}

// Sizes that cannot fit in the temporary folder fail the share before any
// file is made; the next share runs.
TEST(PrintDownload, JobLargerThanTheFreeSpaceIsRefused) {
  Raw r;
  r.share(7, 0x40, {{"job.ini", kIni.size()}, {"huge.pdf", uint64_t(1) << 62}});
  const Lines sent = r.sent();
  EXPECT_EQ(sent, (Lines{"reqshare 7", "release 7"}));
  ASSERT_EQ(r.progress.events.size(), 2u);
  EXPECT_EQ(r.progress.events[0], "done");
  EXPECT_EQ(
      r.progress.events[1].rfind("failed The print job needs " +
                                     std::to_string((uint64_t(1) << 62) + kIni.size()) + " bytes; ",
                                 0),
      0u)
      << r.progress.events[1];
  r.share(8, 0x40, {{"job.ini", kIni.size()}, {"b.pdf", 1}});
  r.file(8, 0, kIni);
  r.file(8, 1, "b");
  ASSERT_EQ(r.jobs.jobs.size(), 1u);
}

// A server that lists job after job while one downloads holds the viewer's
// memory only up to a bound: lists beyond the waiting jobs' count or files
// are released at once and reported, and those taken all print.
TEST(PrintDownload, ListsBeyondTheWaitingBoundAreReleasedAtOnce) {
  Raw r;
  r.share(1, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 1}});
  r.sent();
  const uint32_t flood = print::PrintDownloadMgr::kMaxQueuedShares + 40;
  for (uint32_t seq = 2; seq <= flood; seq++)
    r.share(seq, 0x40, {{"job.ini", kIni.size()}, {"x.pdf", 1}});
  EXPECT_EQ(r.dm().queuedShares(), print::PrintDownloadMgr::kMaxQueuedShares);
  const Lines sent = r.sent();
  for (uint32_t seq = print::PrintDownloadMgr::kMaxQueuedShares + 1; seq <= flood; seq++)
    EXPECT_NE(std::find(sent.begin(), sent.end(), "release " + std::to_string(seq)), sent.end())
        << seq;
  // Reported without ending the progress of the job downloading.
  EXPECT_EQ(r.progress.events, Lines(40, "failed Too many print jobs are waiting: job dropped"));

  // One job of more files than any job holds, and lists whose files would
  // take the waiting files over their bound, go the same way.
  Raw big;
  std::vector<std::pair<std::string, uint64_t>> files(print::PrintIniFile::kMaxFiles + 2,
                                                      {"p.pdf", 1});
  big.share(1, 0x40, files);
  EXPECT_EQ(big.dm().queuedShares(), 0u);
  EXPECT_EQ(big.progress.events.back(), "failed The print job has too many files: job dropped");
  files.resize(print::PrintIniFile::kMaxFiles + 1);
  uint32_t seq = 2;
  for (; big.dm().queuedShares() * files.size() + files.size() <=
         print::PrintDownloadMgr::kMaxQueuedFiles;
       seq++)
    big.share(seq, 0x40, files);
  const size_t taken = big.dm().queuedShares();
  big.share(seq, 0x40, files);
  EXPECT_EQ(big.dm().queuedShares(), taken);
  EXPECT_EQ(big.progress.events.back(), "failed Too many print jobs are waiting: job dropped");

  // The bound counts jobs waiting now: once the first is out, a list is taken again.
  r.file(1, 0, kIni);
  r.file(1, 1, "a");
  r.share(flood + 1, 0x40, {{"job.ini", kIni.size()}, {"y.pdf", 1}});
  EXPECT_EQ(r.dm().queuedShares(), print::PrintDownloadMgr::kMaxQueuedShares);
  for (uint32_t s = 2; s <= print::PrintDownloadMgr::kMaxQueuedShares; s++) {
    r.file(s, 0, kIni);
    r.file(s, 1, "x");
  }
  r.file(flood + 1, 0, kIni);
  r.file(flood + 1, 1, "y");
  EXPECT_EQ(r.jobs.jobs.size(), print::PrintDownloadMgr::kMaxQueuedShares + 1);
  EXPECT_EQ(r.jobs.jobs.back()[1].bytes, "y");
}

// The connection goes in the middle of a file: no file of a job, the one
// being written or those waiting, is left in the temporary folder.
TEST(PrintDownload, NoFileIsLeftWhenTheConnectionGoesMidJob) {
  plattest::ScratchDir tmp;
  io::test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  auto names = [&] {
    Lines out;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
      out.push_back(e.path().filename().string());
    return out;
  };
  {
    Raw r;
    r.share(7, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", 10}, {"b.pdf", 4}});
    r.share(8, 0x40, {{"job.ini", kIni.size()}, {"c.pdf", 4}});
    r.file(7, 0, kIni);
    r.pdu(data(7, 1, "%PDF-"));
    EXPECT_EQ(names().size(), 2u) << "the description and the file being written";
  }
  EXPECT_EQ(names(), Lines{});
}

// The temporary folder fills while a job downloads (it had room when the
// job began): the job fails with the writing error, is released, and none
// of its files stays. A small file system of the test's own, in a mount
// namespace of this thread.
TEST(PrintDownload, ADiskThatFillsFailsTheJobAndLeavesNoFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  plattest::ScratchDir mountPoint;
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
    GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint.path()};
  const std::string tmp = mountPoint / "tmp";
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  io::test::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
  Raw r;
  const uint64_t size = 600 * 1024;
  r.share(7, 0x40, {{"job.ini", kIni.size()}, {"a.pdf", size}});
  r.file(7, 0, kIni);
  // Someone else takes the room meanwhile.
  {
    std::ofstream filler(mountPoint / "filler", std::ios::binary);
    const std::string block(65536, 'f');
    for (int i = 0; i < 12; i++) filler << block;
  }
  const std::string chunk(60000, 'p');
  for (uint64_t sent = 0; sent < size && r.progress.events.empty(); sent += chunk.size())
    r.pdu(data(7, 1, chunk.substr(0, size_t(std::min<uint64_t>(chunk.size(), size - sent)))));
  if (r.progress.events.empty()) r.pdu(eof(7, 1));
  ASSERT_EQ(r.progress.events.size(), 2u) << ::testing::PrintToString(r.progress.events);
  EXPECT_EQ(r.progress.events[0], "done");
  EXPECT_EQ(r.progress.events[1], "failed Writing the print job: No space left on device (28)");
  EXPECT_TRUE(r.jobs.jobs.empty());
  const Lines sent = r.sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "release 7"), sent.end());
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a file of the job stayed";
}

// Neither progress nor printing for a printer description the peer shares.
TEST(PrintDownload, PrinterShareFromThePeerIsFetchedAndLeftAlone) {
  Raw r;
  r.share(4, 0x80, {{"Desk via Tolmar from peer", 12}});
  r.file(4, 0, "[TolmarPrint");
  EXPECT_EQ(r.sent(), (Lines{"reqshare 4", "file Desk via Tolmar from peer 4.0 window 12 0-12",
                             "release 4"}));
  EXPECT_TRUE(r.jobs.jobs.empty());
  EXPECT_TRUE(r.progress.events.empty());
  EXPECT_EQ(r.progress.calls, 0);
}

// Without the print system's library the manager is made all the same; it
// offers nothing, and a job fails through the progress callback.
TEST(PrintConnMgr, WithoutCupsNothingIsOfferedAndJobsFail) {
  plat::test::LogCapture log("CPrintConnMgr");
  cups::LibraryOverride missing("/nonexistent/qtm/libcups.so.2");
  rfbtest::useEnglishTexts();
  fttest::TestConnection conn{32768};
  fttest::TestCExtension ext{"Printing"};
  ProgressRecorder progress;
  {
    print::CPrintConnMgr mgr(&ext, &progress);
    conn.enableExtension(&ext, true);
    conn.peerExtensionEnabled("Printing", true);
    mgr.sharePrinter(true, false);
    EXPECT_EQ(mgr.offeredPrinter(), "");
    EXPECT_TRUE(conn.writer.take().empty());
    const std::string ini = printtest::jobIni("Report", "PDF", {"doc.pdf"}, "");
    for (const Vec& p :
         {ctrl(3, 0, 0x40), list(3, {{"job.ini", ini.size()}, {"doc.pdf", 1}}), listEnd(3)})
      conn.deliver("Printing", p);
    conn.notifyWriteReady();
    conn.deliver("Printing", data(3, 0, ini));
    conn.deliver("Printing", eof(3, 0));
    conn.notifyWriteReady();
    conn.deliver("Printing", data(3, 1, "%"));
    conn.deliver("Printing", eof(3, 1));
    EXPECT_EQ(progress.events, (Lines{"done", "failed No printer was offered for print jobs"}));
    conn.enableExtension(&ext, false);
  }
  const Lines texts = log.textsFrom("CPrintConnMgr");
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Function cupsGetDests not found in /nonexistent/qtm/libcups.so.2 library"),
            texts.end());
}

// The offering side in process: each round carries what both ends wrote,
// and a round moves at most one output queue of file data.
struct Pair {
  plattest::ScratchDir dir;
  fttest::TestConnection server{32768};
  fttest::TestConnection client{32768};
  fttest::TestExtension sext{"Printing"};
  fttest::TestCExtension cext{"Printing"};
  fttest::Managers sman{&sext};
  ProgressRecorder progress;
  JobRecorder jobs{&cext, &progress};

  Pair() {
    rfbtest::useEnglishTexts();
    server.enableExtension(&sext, true);
    client.enableExtension(&cext, true);
    server.peerExtensionEnabled("Printing", true);
    client.peerExtensionEnabled("Printing", true);
  }
  ~Pair() {
    client.enableExtension(&cext, false);
    server.enableExtension(&sext, false);
  }
  bool round() {
    bool moved = false;
    for (auto& m : server.writer.take()) {
      client.deliver(m.name, m.body);
      moved = true;
    }
    for (auto& m : client.writer.take()) {
      server.deliver(m.name, m.body);
      moved = true;
    }
    server.notifyWriteReady();
    client.notifyWriteReady();
    return moved;
  }
  void pump() {
    for (int i = 0; i < 100000 && round();) i++;
  }
  uint32_t offer(const std::string& name, const std::string& doc) {
    const std::string ini = printtest::jobIni(name.c_str(), "PDF", {name + ".pdf"}, "");
    printtest::writeAll(dir / (name + ".ini"), ini);
    printtest::writeAll(dir / (name + ".pdf"), doc);
    const uint32_t seq = sman.upload.startShare(0, 0x40);
    sman.upload.addEntry(
        std::make_unique<ft::LocalFileProxy>((dir / (name + ".ini")).c_str(), "job.ini"));
    sman.upload.addEntry(std::make_unique<ft::LocalFileProxy>((dir / (name + ".pdf")).c_str(),
                                                              (name + ".pdf").c_str()));
    sman.upload.markShareEnded();
    sext.advertiseShare(&sman.upload);
    return seq;
  }
  print::PrintDownloadMgr& dm() {
    return *static_cast<print::PrintDownloadMgr*>(cext.getDownloadManager(&client));
  }
};

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

TEST(PrintDownloadPair, TwoListsArrivingDuringADownloadPrintAfterIt) {
  Pair p;
  const std::string big = pattern(1 << 20, 'a');
  const uint32_t first = p.offer("first", big);
  for (int i = 0; i < 100 && p.dm().downloadState() != print::PrintDownloadMgr::State::Downloading;
       i++)
    p.round();
  ASSERT_EQ(p.dm().currentShare(), first) << "waited for the first share's download to start";
  // Each list is complete before the next is offered, as the server offers
  // one share at a time; the first download is still running meanwhile.
  const uint32_t second = p.offer("second", "2nd");
  for (int i = 0; i < 20 && p.dm().queuedShares() < 2; i++) p.round();
  const uint32_t third = p.offer("third", "3rd");
  for (int i = 0; i < 20 && p.dm().queuedShares() < 3; i++) p.round();
  ASSERT_EQ(p.dm().queuedShares(), 3u) << "waited for both lists";
  EXPECT_EQ(p.dm().currentShare(), first);
  EXPECT_TRUE(p.jobs.jobs.empty());
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  p.pump();
  ASSERT_EQ(p.jobs.jobs.size(), 3u);
  EXPECT_TRUE(p.jobs.jobs[0][1].bytes == big);
  EXPECT_EQ(p.jobs.jobs[1][1].bytes, "2nd");
  EXPECT_EQ(p.jobs.jobs[2][1].bytes, "3rd");
  // Every share went back to the server.
  EXPECT_FALSE(p.sman.upload.hasHistory(first));
  EXPECT_FALSE(p.sman.upload.hasHistory(second));
  EXPECT_FALSE(p.sman.upload.hasHistory(third));
  EXPECT_FALSE(p.sman.upload.hasUploads());
}

TEST(PrintDownloadPair, CancelDuringTheFirstFileStopsTheUpload) {
  Pair p;
  p.progress.refuseFrom = 1;
  const uint32_t first = p.offer("first", pattern(1 << 20, 'b'));
  p.pump();
  EXPECT_TRUE(p.jobs.jobs.empty());
  EXPECT_FALSE(p.sman.upload.hasHistory(first));
  EXPECT_FALSE(p.sman.upload.hasUploads());
  p.progress.refuseFrom = 0;
  p.offer("second", "2nd");
  p.pump();
  ASSERT_EQ(p.jobs.jobs.size(), 1u);
  EXPECT_EQ(p.jobs.jobs[0][1].bytes, "2nd");
}

// A client connection over in-memory pipes reading the server's messages.
struct Split : rfbtest::ClientFixture {
  fttest::TestCExtension ext{"Printing"};
  ProgressRecorder progress;
  JobRecorder jobs{&ext, &progress};
  Split() {
    start();
    conn->enableExtension(&ext, true);
    connect("RFB 004.001\n");
    serve(Bytes().u16(17).str8("Printing").u8(1).framed());
    output();
  }
  ~Split() { conn->enableExtension(&ext, false); }
  void feed(const Vec& bytes) {
    serve(bytes);
    conn->notifyWriteReady();
    output();
  }
};

Vec extMsg(const Vec& pdu) { return Bytes().u16(18).str8("Printing").raw(pdu).framed(); }

std::vector<Vec> jobMessages(uint32_t seq, const std::string& ini, const std::string& doc) {
  return {extMsg(ctrl(seq, 0, 0x40)),
          extMsg(list(seq, {{"job.ini", ini.size()}, {"doc.ps", doc.size()}})),
          extMsg(listEnd(seq)),
          extMsg(data(seq, 0, ini)),
          extMsg(eof(seq, 0)),
          extMsg(data(seq, 1, doc)),
          extMsg(eof(seq, 1))};
}

TEST(PrintDownloadSplit, EveryMessageSplitAtEveryByteThenASecondJob) {
  const std::string ini = printtest::jobIni("Split", "PS", {"doc.ps"}, "Desk");
  const std::string doc = "%!PS\nshowpage\n";
  const std::vector<Vec> first = jobMessages(11, ini, doc);
  const std::vector<Vec> second = jobMessages(12, ini, "%!PS second\n");
  size_t runs = 0;
  for (size_t m = 0; m < first.size(); m++) {
    for (size_t cut = 1; cut < first[m].size(); cut++) {
      SCOPED_TRACE("message " + std::to_string(m) + " cut at " + std::to_string(cut));
      Split s;
      for (size_t i = 0; i < m; i++) s.feed(first[i]);
      s.feed(Vec(first[m].begin(), first[m].begin() + cut));
      s.feed(Vec(first[m].begin() + cut, first[m].end()));
      for (size_t i = m + 1; i < first.size(); i++) s.feed(first[i]);
      for (const Vec& v : second) s.feed(v);
      ASSERT_EQ(s.conn->state(), rfb::CConnection::kNormal) << s.conn->closeReason().msg();
      ASSERT_EQ(s.jobs.jobs.size(), 2u);
      ASSERT_EQ(s.jobs.jobs[0].size(), 2u);
      EXPECT_EQ(s.jobs.jobs[0][0].bytes, ini);
      EXPECT_EQ(s.jobs.jobs[0][1].bytes, doc);
      EXPECT_EQ(s.jobs.jobs[1][1].bytes, "%!PS second\n");
      runs++;
    }
  }
  EXPECT_GT(runs, 300u);
}

}  // namespace
