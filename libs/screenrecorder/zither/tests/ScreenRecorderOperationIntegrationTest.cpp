#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "MemIo.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "cmisc/AuditEvent.h"
#include "loc/Localize.h"
#include "os/Folders.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "rfb/PixelFormat.h"
#include "screenrecorder/ScreenRecorder.h"
#include "screenrecorder/zither/CModuleZitherScreenRecorder.h"
#include "screenrecorder/zither/ScreenRecorderOperation.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ScriptedRfbServer;
using screenrecorder::ScreenRecorderOperation;
using Peer = ScriptedRfbServer::Peer;
using Lines = std::vector<std::string>;
using State = ScreenRecorderOperation::State;

constexpr const char* kExt = "ScreenRecord";

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  rec->setField("Name", "office");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// Global parameters for one test, put back after it.
class Params {
 public:
  Params(std::initializer_list<std::pair<const char*, const char*>> values, int priority = 10)
      : priority_(priority) {
    for (const auto& [name, value] : values) set(name, value);
  }
  void set(const char* name, const char* value) {
    plat::ConfigParameter* p = plat::Configuration::global()->get(name);
    if (!p) throw plat::Exception("no parameter");
    EXPECT_TRUE(p->setParam(value, priority_)) << name;
    names_.push_back(p);
  }
  ~Params() {
    for (plat::ConfigParameter* p : names_) p->unset(priority_);
  }

 private:
  int priority_;
  std::vector<plat::ConfigParameter*> names_;
};

// A folder of the test's own, removed afterwards.
struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/recordingsXXXXXX";
    if (!::mkdtemp(name)) throw plat::Exception("mkdtemp");
    path = name;
  }
  ~TempFolder() { plat::rmDirNoThrow(path.c_str(), true); }
};

struct Audits : cmisc::AuditHandler {
  explicit Audits(const void* source) : source(source) {
    cmisc::AuditEvent::setHandler(this, source, true);
  }
  ~Audits() override { cmisc::AuditEvent::setHandler(this, source, false); }
  void handleAuditEvent(const cmisc::AuditEvent& e) override {
    lines.push_back(std::string(e.type()) + " '" + e.localText() + "'");
  }
  const void* source;
  Lines lines;
};

// The operation's calls as lines; states as their names.
struct Heard : ScreenRecorderOperation::Callback {
  ScreenRecorderOperation* op = nullptr;
  Lines lines;
  void showInfo(const char* text) override { lines.push_back(std::string("info ") + text); }
  void showError(const char* text) override {
    lines.push_back(std::string("error ") + (text ? text : "(none)"));
  }
  void chooseFolder() override { lines.push_back("chooseFolder"); }
  void stateChanged() override {
    const std::string s = op->stateName();
    if (s != last) states.push_back(s);
    last = s;
  }
  std::string last = "STOPPED";
  Lines states;
};

// Passes the session's notices on, as the recorder module does, and counts
// the pictures the session has taken in.
struct Forward : vwr::CModule {
  Forward(vwr::CSession* s, ScreenRecorderOperation* op) : CModule(s), op(op) {}
  void connectionChanged(vwr::CConn*, bool up) override { op->registerExt(up); }
  void sessionStarted() override { op->connected(); }
  void framebufferUpdated() override {
    updates++;
    op->frameUpdated();
  }
  ScreenRecorderOperation* op;
  int updates = 0;
};

std::vector<uint8_t> permission(bool allowed, bool canQuery) {
  return Bytes().u8(0).u8(allowed ? 1 : 0).u8(canQuery ? 1 : 0).data();
}
std::vector<uint8_t> queryAnswer(bool allowed, bool canQuery, bool active) {
  return Bytes().u8(1).u8(allowed).u8(canQuery).u8(active).data();
}

struct ServerSide {
  explicit ServerSide(std::vector<uint8_t> permission, std::vector<uint8_t> answer = {},
                      std::vector<uint8_t> onRecording = {})
      : permission(std::move(permission)),
        answer(std::move(answer)),
        onRecording(std::move(onRecording)) {}
  // Sent after ServerInit.
  std::vector<uint8_t> permission;
  // Sent in answer to the viewer's query.
  std::vector<uint8_t> answer;
  // Sent once the viewer says it records.
  std::vector<uint8_t> onRecording;
  // Ends the connection once the viewer says it records.
  bool dropOnRecording = false;
};

// A session on a 4.1 scripted server offering "ScreenRecord"; the server
// notes the viewer's recording messages ("recording 1", "query 30") and
// sends a picture for every update request.
struct RecordedSession {
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record(), plat::Configuration::global()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server;
  Audits audits{&session};
  Heard heard;
  // Either the operation on its own, or the recorder module with its
  // channels to headless windows.
  std::unique_ptr<ztw::test::HeadlessWindows> windows;
  std::unique_ptr<ScreenRecorderOperation> ownOp;
  std::unique_ptr<Forward> forward;
  std::unique_ptr<screenrecorder::CModuleZitherScreenRecorder> recorderModule;
  ScreenRecorderOperation* op = nullptr;
  std::mutex mutex;
  Lines seen;  // server thread
  std::atomic<int> pictures{0};

  // loopback: over TCP, so that the session can connect again.
  explicit RecordedSession(ServerSide side, bool withModule = false, bool loopback = false)
      : server(loopback ? ScriptedRfbServer::Transport::Loopback
                        : ScriptedRfbServer::Transport::SocketPair) {
    rfbtest::useEnglishTexts();
    if (withModule) {
      windows = std::make_unique<ztw::test::HeadlessWindows>();
      recorderModule = std::make_unique<screenrecorder::CModuleZitherScreenRecorder>(&session);
      op = &recorderModule->operation();
    } else {
      ownOp = std::make_unique<ScreenRecorderOperation>(&session, &heard);
      forward = std::make_unique<Forward>(&session, ownOp.get());
      op = ownOp.get();
    }
    heard.op = op;
    if (loopback) {
      const int port = server.port();
      module.connector = [port] { return vwrtest::loopbackConnector(port); };
    } else {
      const int fd = server.takeClientFd();
      module.connector = [fd] { return std::make_unique<vwrtest::FdConnector>(fd, Lines{}); };
    }
    session.registerModule(&module, true);
    session.registerModule(
        forward ? static_cast<vwr::CModule*>(forward.get()) : recorderModule.get(), true);
    session.setAutoReconnectAllowed(false);
    serve(side);
    session.connect();
    EXPECT_TRUE(vwrtest::runUntil(loop, [this] { return module.started == 1; }))
        << "the session was never established: " << server.error();
  }
  void serve(const ServerSide& side) {
    server.run([this, side](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1, nullptr, {kExt});
      if (!side.permission.empty()) peer.extensionMsg(kExt, side.permission);
      // As a server does: the viewer's syncs are answered (a format change
      // waits for its own before asking for more), and pictures come in the
      // format it asked for last (a slow line gets a smaller one).
      peer.autoAnswerSyncs = true;
      rfb::PixelFormat format = rfb::PixelFormat::rgb888();
      uint8_t shade = 0;
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          if (r.type == 0) format = r.pf;
          if (r.type == 3) {
            // A changing picture in a corner, so frames differ.
            shade += 40;
            const rfb::Rect corner(0, 0, 16, 16);
            peer.rawUpdate(
                {{corner, vwrtest::picture(format, corner, [shade](int, int, uint8_t* bgr) {
                    bgr[0] = bgr[1] = bgr[2] = shade;
                  })}});
            pictures++;
            continue;
          }
          if (r.type != 18 || r.text != kExt || r.data.empty()) continue;
          if (r.data[0] == 1 && r.data.size() >= 2) {
            note("recording " + std::to_string(r.data[1]));
            if (r.data[1] == 1 && !side.onRecording.empty())
              peer.extensionMsg(kExt, side.onRecording);
            if (r.data[1] == 1 && side.dropOnRecording) {
              peer.drop();
              return;
            }
          } else if (r.data[0] == 2 && r.data.size() >= 3) {
            note("query " + std::to_string((r.data[1] << 8) | r.data[2]));
            if (!side.answer.empty()) peer.extensionMsg(kExt, side.answer);
          }
        }
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
  }
  ~RecordedSession() {
    if (forward) session.registerModule(forward.get(), false);
    if (recorderModule) session.registerModule(recorderModule.get(), false);
    session.registerModule(&module, false);
    recorderModule.reset();
  }
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(line);
  }
  Lines serverSaw() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
  bool waitFor(const std::function<bool()>& done, int32_t ms = 20000) {
    return vwrtest::runUntil(loop, done, ms);
  }
  bool waitState(State s) {
    return waitFor([&] { return op->state() == s; });
  }
  void finish() {
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
  }
};

std::string text(const char* id) { return LOC_TEXT(id); }

std::vector<std::string> webmFiles(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".webm") == 0) out.push_back(name);
  }
  return out;
}

// What ffprobe reads of a file: the first video stream's size and frames.
struct Probe {
  std::string size;
  int frames = 0;
  std::string raw;
};
Probe ffprobe(const std::string& path) {
  const std::string cmd =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=width,height,nb_read_frames -of csv=p=0 '" +
      path + "' 2>&1";
  Probe p;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) p.raw += buf;
    ::pclose(f);
  }
  // "640,480,12"
  const size_t last = p.raw.rfind(',');
  if (last != std::string::npos) {
    p.size = p.raw.substr(0, last);
    p.frames = std::atoi(p.raw.c_str() + last + 1);
  }
  return p;
}

// The consent paths, from the server's messages to the states, the texts
// and what the server is sent.
TEST(ScreenRecorderOperation, ConsentPaths) {
  rfbtest::useEnglishTexts();
  struct Case {
    const char* what;
    bool recordAll;
    ServerSide side;
    bool toggle;  // the user asks once the session is established
    State settles;
    Lines states, heard, serverSaw;
  };
  const Case cases[] = {
      {"automatic start when allowed",
       true,
       ServerSide{permission(true, false)},
       false,
       State::RECORDING,
       {"RECORDING"},
       {},
       {"recording 1"}},
      {"automatic start asks when only canQuery",
       true,
       ServerSide{permission(false, true)},
       false,
       State::QUERYING,
       {"QUERYING"},
       {},
       {"query 30"}},
      {"nobody could be asked",
       false,
       ServerSide{permission(false, true), queryAnswer(false, true, false)},
       true,
       State::STOPPED,
       {"QUERYING", "STOPPED"},
       {"error " + text("screenrecorder_query_failed")},
       {"query 30"}},
      {"the server's user said no",
       false,
       ServerSide{permission(false, true), queryAnswer(false, true, true)},
       true,
       State::STOPPED,
       {"QUERYING", "STOPPED"},
       {"error " + text("screenrecorder_cmodule_no_permission")},
       {"query 30"}},
      {"the server's user said yes",
       false,
       ServerSide{permission(false, true), queryAnswer(true, true, true)},
       true,
       State::RECORDING,
       {"QUERYING", "STOPPED", "RECORDING"},
       {},
       {"query 30", "recording 1"}},
      {"asking no longer possible",
       false,
       ServerSide{permission(false, true), queryAnswer(false, false, true)},
       true,
       State::FATAL_ERROR,
       {"QUERYING", "STOPPED", "FATAL_ERROR"},
       {"error " + text("screenrecorder_cmodule_no_permission")},
       {"query 30"}},
      {"the server's user stops it",
       false,
       ServerSide{permission(true, false), {}, Bytes().u8(2).data()},
       true,
       State::STOPPED,
       {"RECORDING", "STOPPED"},
       {"info " + text("screenrecorder_remote_stop")},
       {"recording 1", "recording 0"}},
      {"no permission, the user asks",
       false,
       ServerSide{permission(false, false)},
       true,
       State::STOPPED,
       {},
       {"error " + text("screenrecorder_cmodule_no_permission")},
       {}},
      {"no permission, automatic start",
       true,
       ServerSide{permission(false, false)},
       false,
       State::STOPPED,
       {},
       {"error " + text("screenrecorder_cmodule_no_permission")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    Params params({{"SessionRecordAllSessions", c.recordAll ? "1" : "0"},
                   {"_SessionRecordInitialMinSpace", "0"},
                   {"SessionRecordStorageFolder", folder.path.c_str()}});
    RecordedSession s(c.side);
    // The permission message follows ServerInit, ahead of every picture: a
    // picture the session has taken in comes after it. One the server has
    // sent may still wait unread behind it.
    ASSERT_TRUE(s.waitFor([&] { return s.forward->updates > 0; })) << "no picture came";
    if (c.toggle) s.op->toggle();
    ASSERT_TRUE(s.waitState(c.settles)) << "state " << s.op->stateName();
    // Let any last message of the exchange arrive.
    const size_t want = c.serverSaw.size();
    s.waitFor([&] { return s.serverSaw().size() >= want; }, 3000);
    EXPECT_EQ(s.heard.states, c.states);
    EXPECT_EQ(s.heard.lines, c.heard);
    EXPECT_EQ(s.serverSaw(), c.serverSaw);
    s.finish();
  }
}

// A recording the user starts and stops: one playable file in the folder
// (owner-only), the server told both ways, the session's flag and audit
// events; a query answer in RECORDING changes nothing.
TEST(ScreenRecorderOperation, UserRecordsAFile) {
  TempFolder folder;
  Params params({{"_SessionRecordInitialMinSpace", "0"}});
  RecordedSession s(ServerSide{permission(true, false)});
  ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); })) << "no permission arrived";
  s.op->setFolder(folder.path.c_str());
  EXPECT_TRUE(s.op->isEnabled());
  s.op->toggle();
  ASSERT_EQ(s.op->state(), State::RECORDING);
  EXPECT_TRUE(s.session.recording());
  EXPECT_FALSE(s.op->isEnabled());
  // Frames are taken at the recording's own rate, however fast pictures come.
  ASSERT_TRUE(s.waitFor([&] { return s.op->recorder()->framesRecorded() > 1; }))
      << "no second frame was recorded";
  s.op->toggle();
  EXPECT_EQ(s.op->state(), State::STOPPED);
  EXPECT_FALSE(s.session.recording());
  ASSERT_TRUE(s.waitFor([&] { return s.serverSaw().size() == 2; }));
  EXPECT_EQ(s.serverSaw(), (Lines{"recording 1", "recording 0"}));
  EXPECT_EQ(s.audits.lines,
            (Lines{"StartRecording '" + text("screenrecorder_bk_notify_started") + "'",
                   "StopRecording '" + text("screenrecorder_bk_notify_stopped") + "'"}));
  const std::vector<std::string> files = webmFiles(folder.path);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("127.0.0.1_", 0), 0u) << files[0];
  const std::string path = folder.path + "/" + files[0];
  const Probe probe = ffprobe(path);
  EXPECT_EQ(probe.size, "640,480");
  EXPECT_GT(probe.frames, 1) << probe.raw;
  // The second start in the session goes to the same folder without asking.
  s.finish();
}

// Too little space at the start ends in DISK_FULL; the check that now runs
// in it resumes the automatic recording once space is there.
TEST(ScreenRecorderOperation, DiskFullResumesWhenSpaceComes) {
  TempFolder folder;
  Params params({{"SessionRecordAllSessions", "1"},
                 {"_SessionRecordInitialMinSpace", "2147483647"},
                 {"_SessionRecordDiskSpaceCheckInterval", "50"},
                 {"SessionRecordStorageFolder", folder.path.c_str()}});
  RecordedSession s(ServerSide{permission(true, false)});
  ASSERT_TRUE(s.waitState(State::DISK_FULL)) << "state " << s.op->stateName();
  EXPECT_EQ(s.heard.lines, (Lines{"error " + text("screenrecorder_cmodule_disk_near_full")}));
  // The user is told again rather than started.
  s.op->toggle();
  EXPECT_EQ(s.heard.lines.back(), "error " + text("screenrecorder_cmodule_disk_near_full"));
  Params room({{"_SessionRecordInitialMinSpace", "0"}}, 20);
  ASSERT_TRUE(s.waitState(State::RECORDING)) << "recording never resumed: " << s.op->stateName();
  EXPECT_EQ(s.heard.states, (Lines{"DISK_FULL", "STOPPED", "RECORDING"}));
  s.finish();
}

// A 20 MB file system of the test's own, in a mount namespace of this
// thread (the session's), so nothing outside the test sees it.
struct SmallDisk {
  TempFolder mountPoint;
  bool mounted = false;
  std::string skipped;
  SmallDisk() {
    if (::geteuid() != 0) {
      skipped = "needs root for a mount namespace";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.path.c_str(), "tmpfs", 0, "size=20m,mode=0700") != 0) {
      skipped = std::string("no mount namespace here: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallDisk() {
    if (mounted) {
      plat::rmDirNoThrow((mountPoint.path + "/rec").c_str(), true);
      ::umount(mountPoint.path.c_str());
    }
  }
  // Leaves about `mb` megabytes free.
  void fillTo(int mb) {
    const std::string filler = mountPoint.path + "/filler";
    std::remove(filler.c_str());
    const int64_t room = int64_t(os::diskSpace(mountPoint.path.c_str())) - int64_t(mb) * 1048576;
    if (room <= 0) return;
    FILE* f = std::fopen(filler.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::vector<char> block(65536, 'x');
    for (int64_t left = room; left > 0; left -= int64_t(block.size()))
      std::fwrite(block.data(), 1, size_t(std::min<int64_t>(left, int64_t(block.size()))), f);
    std::fclose(f);
  }
  void empty() { std::remove((mountPoint.path + "/filler").c_str()); }
};

// Free space on a small disk, with the thresholds scaled down to 15 MB to
// start and 5 MB to go on: too little at the start is DISK_FULL; a disk that
// fills while recording ends the file in DISK_FULL, and room made again
// resumes the automatic recording.
TEST(ScreenRecorderOperation, FreeSpaceOfASmallDisk) {
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << disk.skipped;
  const std::string folder = disk.mountPoint.path + "/rec";
  Params params({{"SessionRecordAllSessions", "1"},
                 {"_SessionRecordInitialMinSpace", "15"},
                 {"_SessionRecordDiskSpaceFull", "5"},
                 {"_SessionRecordDiskSpaceCheckInterval", "50"},
                 {"SessionRecordStorageFolder", folder.c_str()}});
  disk.fillTo(10);
  RecordedSession s(ServerSide{permission(true, false)});
  ASSERT_TRUE(s.waitState(State::DISK_FULL)) << "state " << s.op->stateName();
  EXPECT_EQ(s.heard.lines, (Lines{"error " + text("screenrecorder_cmodule_disk_near_full")}));
  disk.empty();
  ASSERT_TRUE(s.waitState(State::RECORDING)) << "recording never resumed";
  // 8 MB left is below the start's 15 but above the 5 that stops it.
  disk.fillTo(8);
  s.waitFor([] { return false; }, 300);
  EXPECT_EQ(s.op->state(), State::RECORDING);
  disk.fillTo(3);
  ASSERT_TRUE(s.waitState(State::DISK_FULL)) << "state " << s.op->stateName();
  EXPECT_EQ(s.heard.lines.back(), "error " + text("screenrecorder_cmodule_disk_full"));
  // The file stops (STOPPED) before the error state is entered.
  EXPECT_EQ(s.heard.states, (Lines{"DISK_FULL", "STOPPED", "RECORDING", "STOPPED", "DISK_FULL"}));
  // The file that was cut short is finished and playable.
  const std::vector<std::string> files = webmFiles(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_GE(ffprobe(folder + "/" + files[0]).frames, 1);
  disk.empty();
  ASSERT_TRUE(s.waitState(State::RECORDING)) << "recording never resumed the second time";
  s.finish();
}

// The folder taken away while recording: the file ends and FATAL_ERROR
// follows at the next check; further starts say so.
TEST(ScreenRecorderOperation, FolderGoneWhileRecording) {
  TempFolder folder;
  const std::string inner = folder.path + "/rec";
  Params params(
      {{"_SessionRecordInitialMinSpace", "0"}, {"_SessionRecordDiskSpaceCheckInterval", "100"}});
  RecordedSession s(ServerSide{permission(true, false)});
  ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); }));
  s.op->setFolder(inner.c_str());
  s.op->toggle();
  ASSERT_EQ(s.op->state(), State::RECORDING);
  const std::string moved = folder.path + "/moved";
  ASSERT_EQ(std::rename(inner.c_str(), moved.c_str()), 0);
  ASSERT_TRUE(s.waitState(State::FATAL_ERROR)) << "state " << s.op->stateName();
  EXPECT_EQ(s.heard.lines, (Lines{"error " + text("screenrecorder_cmodule_disk_has_gone")}));
  EXPECT_FALSE(s.session.recording());
  s.op->toggle();
  EXPECT_EQ(s.heard.lines.back(), "error " + text("screenrecorder_cmodule_fatal_error"));
  EXPECT_EQ(webmFiles(moved).size(), 1u);
  s.finish();
}

// With the folder chosen per session the first start asks; a known folder
// is not asked for again. An uncreatable default folder asks the user, or
// ends in FATAL_ERROR when the setting is locked by policy.
TEST(ScreenRecorderOperation, FolderChoice) {
  {
    TempFolder folder;
    Params params({{"_SessionRecordInitialMinSpace", "0"}, {"SessionRecordAllowDirOverride", "1"}});
    RecordedSession s(ServerSide{permission(true, false)});
    ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); }));
    s.op->toggle();
    EXPECT_EQ(s.heard.lines, (Lines{"chooseFolder"}));
    EXPECT_EQ(s.op->state(), State::STOPPED);
    s.op->setFolder(folder.path.c_str());
    s.op->startRecording();
    EXPECT_EQ(s.op->state(), State::RECORDING);
    s.op->toggle();
    s.op->toggle();
    EXPECT_EQ(s.op->state(), State::RECORDING);
    EXPECT_EQ(s.heard.lines, (Lines{"chooseFolder"}));
    s.finish();
  }
  for (int priority : {10, 30}) {
    SCOPED_TRACE("priority " + std::to_string(priority));
    Params params({{"_SessionRecordInitialMinSpace", "0"},
                   {"SessionRecordStorageFolder", "/proc/no/such/folder"}});
    Params locked({{"SessionRecordAllowDirOverride", "0"}}, priority);
    RecordedSession s(ServerSide{permission(true, false)});
    ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); }));
    s.op->toggle();
    if (priority == 10) {
      EXPECT_EQ(s.heard.lines, (Lines{"chooseFolder"}));
      EXPECT_EQ(s.op->state(), State::STOPPED);
    } else {
      EXPECT_EQ(s.heard.lines, (Lines{"error " + text("screenrecorder_cmodule_disk_unavailable")}));
      EXPECT_EQ(s.op->state(), State::FATAL_ERROR);
    }
    s.finish();
  }
}

// A connection lost while recording: a last frame, a finished file, and
// DISCONNECTED when the session will reconnect (STOPPED when it will not).
TEST(ScreenRecorderOperation, ConnectionLostWhileRecording) {
  for (bool reconnects : {false, true}) {
    SCOPED_TRACE(reconnects ? "reconnects" : "ends");
    TempFolder folder;
    Params params({{"_SessionRecordInitialMinSpace", "0"},
                   {"SessionRecordStorageFolder", folder.path.c_str()}});
    ServerSide side{permission(true, false)};
    side.dropOnRecording = true;
    RecordedSession s(side);
    s.session.setAutoReconnectAllowed(reconnects);
    s.session.setReconnectDelayMs(60000);
    ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); }));
    s.op->toggle();
    ASSERT_TRUE(s.waitFor([&] { return s.op->state() != State::RECORDING; }))
        << "the drop was never noticed";
    EXPECT_EQ(s.op->stateName(), std::string(reconnects ? "DISCONNECTED" : "STOPPED"));
    EXPECT_EQ(s.audits.lines.size(), 2u);
    EXPECT_FALSE(s.session.recording());
    ASSERT_EQ(webmFiles(folder.path).size(), 1u);
    const Probe probe = ffprobe(folder.path + "/" + webmFiles(folder.path)[0]);
    EXPECT_GE(probe.frames, 1) << "the file is not finished: " << probe.raw;
    s.finish();
  }
}

// The recorder leaves its session while the server has gone and the
// session has not yet read the end: telling the server fails the write,
// which ends the connection; the recorder has left, and the file is
// finished.
TEST(ScreenRecorderOperation, LeavingASessionWhoseServerHasGone) {
  TempFolder folder;
  Params params({{"_SessionRecordInitialMinSpace", "0"},
                 {"SessionRecordStorageFolder", folder.path.c_str()}});
  ServerSide side{permission(true, false)};
  side.dropOnRecording = true;
  RecordedSession s(side);
  ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); })) << "no permission arrived";
  s.op->toggle();
  ASSERT_EQ(s.op->state(), State::RECORDING);
  // The server has dropped; the loop has not turned since.
  ASSERT_TRUE(s.server.wait()) << s.server.error();
  ASSERT_NE(s.session.conn(), nullptr);
  EXPECT_NO_THROW(s.session.registerModule(s.forward.get(), false));
  const std::vector<vwr::CModule*>& left = s.session.modules();
  EXPECT_EQ(std::count(left.begin(), left.end(), s.forward.get()), 0);
  EXPECT_EQ(s.op->state(), State::STOPPED);
  ASSERT_EQ(webmFiles(folder.path).size(), 1u);
  EXPECT_GE(ffprobe(folder.path + "/" + webmFiles(folder.path)[0]).frames, 1);
  s.forward.reset();
  s.finish();
}

// A recording cut by a lost connection starts again, in a new file, once
// the session has reconnected and the server permits it once more.
TEST(ScreenRecorderOperation, RecordingResumesAfterReconnecting) {
  TempFolder folder;
  Params params({{"_SessionRecordInitialMinSpace", "0"},
                 {"SessionRecordStorageFolder", folder.path.c_str()}});
  ServerSide first{permission(true, false)};
  first.dropOnRecording = true;
  RecordedSession s(first, false, true);
  s.session.setAutoReconnectAllowed(true);
  s.session.setReconnectDelayMs(100);
  ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); }));
  s.op->toggle();
  ASSERT_TRUE(s.waitState(State::DISCONNECTED)) << "state " << s.op->stateName();
  ASSERT_TRUE(s.server.wait()) << s.server.error();
  s.serve(ServerSide{permission(true, false)});
  ASSERT_TRUE(s.waitState(State::RECORDING))
      << "the recording never resumed: " << s.op->stateName();
  EXPECT_EQ(s.module.started, 2);
  EXPECT_EQ(s.heard.states,
            (Lines{"RECORDING", "STOPPED", "DISCONNECTED", "STOPPED", "RECORDING"}));
  EXPECT_EQ(s.serverSaw(), (Lines{"recording 1", "recording 1"}));
  s.op->toggle();
  EXPECT_EQ(webmFiles(folder.path).size(), 2u);
  s.finish();
}

using V = ztw::DataTypesVariant;
using Calls = std::vector<std::pair<std::string, V>>;
using ztw::test::DecodedReply;
constexpr const char* kAction = screenrecorder::CModuleZitherScreenRecorder::kActionChannel;
constexpr const char* kState = screenrecorder::CModuleZitherScreenRecorder::kStateChannel;

DecodedReply call(RecordedSession& s, const char* method, const V& args = V(), int64_t window = 0) {
  return ztw::test::decodeReply(s.windows->engine(window)->call(kAction, method, args).reply);
}

// The session window records through the channels: the state and the
// permission reach every window, and a window made later hears both at once.
TEST(CModuleZitherScreenRecorder, WindowsFollowTheRecording) {
  TempFolder folder;
  Params params({{"_SessionRecordInitialMinSpace", "0"},
                 {"SessionRecordStorageFolder", folder.path.c_str()}});
  RecordedSession s(ServerSide{permission(true, false)}, true);
  ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); })) << "no permission arrived";
  Calls got = s.windows->received(0, kState);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().first, "videoFolder");
  EXPECT_STREQ(got.front().second.getString().c_str(), folder.path.c_str());
  EXPECT_EQ(got.back(), (std::pair<std::string, V>{"enabled", V(true)}));
  s.windows->clearSent();
  EXPECT_EQ(call(s, "toggleRecording").kind, DecodedReply::kSuccess);
  EXPECT_EQ(s.windows->received(0, kState),
            (Calls{{"state", V("RECORDING")}, {"enabled", V(true)}}));
  const int64_t sub = s.windows->manager.createWindow(plat::String("connectedViewerSubWindow"),
                                                      ztw::Pair{10, 10}, ztw::Pair{800, 600});
  s.windows->announce(sub);
  EXPECT_EQ(s.windows->received(sub, kState),
            (Calls{{"enabled", V(true)}, {"state", V("RECORDING")}}));
  s.windows->clearSent();
  EXPECT_EQ(call(s, "toggleRecording", V(), sub).kind, DecodedReply::kSuccess);
  for (int64_t window : {int64_t(0), sub})
    EXPECT_EQ(s.windows->received(window, kState),
              (Calls{{"state", V("STOPPED")}, {"enabled", V(true)}}))
        << "window " << window;
  EXPECT_EQ(webmFiles(folder.path).size(), 1u);
  s.finish();
}

// A folder from the page is used only when it is an absolute path to a
// folder the user can write; the folder is asked for once; a choice that
// ends after an automatic start changes nothing.
TEST(CModuleZitherScreenRecorder, FolderFromThePage) {
  TempFolder folder;
  const std::string file = folder.path + "/plain";
  std::fclose(std::fopen(file.c_str(), "w"));
  Params params({{"_SessionRecordInitialMinSpace", "0"},
                 {"SessionRecordAllowDirOverride", "1"},
                 {"SessionRecordAllSessions", "1"}});
  RecordedSession s(ServerSide{permission(true, false)}, true);
  ASSERT_TRUE(s.waitFor([&] {
    for (const auto& c : s.windows->received(0, kState))
      if (c.first == "chooseFolder") return true;
    return false;
  })) << "the folder was never asked for";
  // No folder yet.
  DecodedReply open = call(s, "openRecordingLocation");
  EXPECT_EQ(open.kind, DecodedReply::kError);
  EXPECT_NE(open.message.find("File URL requires absolute path"), std::string::npos)
      << open.message;
  const std::string refused[] = {"relative/folder", folder.path + "/missing", file, ""};
  for (const std::string& path : refused) {
    EXPECT_EQ(call(s, "setFolder", V(path.c_str())).kind, DecodedReply::kError) << path;
    EXPECT_EQ(s.op->folder(), nullptr) << path;
  }
  EXPECT_EQ(call(s, "setFolder", V(int32_t(3))).kind, DecodedReply::kError);
  EXPECT_EQ(call(s, "setFolder", V(folder.path.c_str())).kind, DecodedReply::kSuccess);
  EXPECT_STREQ(s.op->folder(), folder.path.c_str());
  // The user starts from the toolbar before the choice is over.
  call(s, "toggleRecording");
  ASSERT_EQ(s.op->state(), State::RECORDING);
  EXPECT_EQ(call(s, "folderSetCallback").kind, DecodedReply::kSuccess);
  EXPECT_EQ(s.op->state(), State::RECORDING);
  EXPECT_EQ(webmFiles(folder.path).size(), 1u);
  s.finish();
}

// An error without a text sends nothing; one with a text goes to the page.
TEST(CModuleZitherScreenRecorder, OnlyTextsReachThePage) {
  Params params({{"SessionRecordAllowUserControl", "0"}});
  RecordedSession s(ServerSide{permission(true, false)}, true);
  ASSERT_TRUE(s.waitFor([&] { return s.op->extension().isAllowed(); }));
  s.windows->clearSent();
  call(s, "toggleRecording");
  EXPECT_TRUE(s.windows->received(0, kState).empty());
  EXPECT_EQ(s.op->state(), State::STOPPED);
  s.finish();
  s.windows->clearSent();
}

}  // namespace
