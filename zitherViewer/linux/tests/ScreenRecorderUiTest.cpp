// Recording a session from its window: qtmconnect connects to a scripted
// server that permits recording; the record button opens the start prompt,
// a folder is chosen in the desktop's folder panel, the recording starts,
// the server's picture changes, the button stops it, and the result box
// opens the folder (through a file manager of the test's own). The file is
// read back with ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DesktopPicture.h"
#include "FilePanel.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"
#include "rfb/MsgTypes.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr int kW = 640, kH = 480;

// A 640 x 480 server that offers "ScreenRecord", permits recording, and
// answers each update request with a picture whose shade moves on once the
// viewer says it records.
struct RecordingServer {
  std::atomic<bool> shown{false};
  std::atomic<int> recordingMessages{0};
  std::atomic<bool> recording{false};
  std::atomic<int> picturesWhileRecording{0};

  void serve(Peer& peer) {
    try {
      vwrtest::serveHandshake(peer, 4, 1, nullptr, {"ScreenRecord"});
      // Allowed, no query.
      peer.extensionMsg("ScreenRecord", {0, 1, 0});
      rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
      int shade = 0;
      // An incremental request over the still picture waits, as at any
      // server, until the picture moves on.
      bool held = false;
      auto picture = [&] {
        if (recording) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          shade = (shade + 37) % 256;
          picturesWhileRecording++;
        }
        const int s = shade;
        peer.rawUpdate({{rfb::Rect(0, 0, kW, kH),
                         uitesthelp::desktopBytes(pf, kW, kH, [s](int x, int y, uint8_t bgr[3]) {
                           bgr[0] = uint8_t(x * 255 / kW);
                           bgr[1] = uint8_t(y * 255 / kH);
                           bgr[2] = uint8_t(s);
                         })}});
        shown = true;
      };
      for (;;) {
        rfbtest::ClientRecord r = peer.readClientMessage();
        if (r.type == 0) pf = r.pf;
        if (r.type == 3) {
          if (!shown || !r.incremental || recording)
            picture();
          else
            held = true;
        }
        if (r.type == rfb::msgTypeExtensionMsg && r.text == "ScreenRecord" && r.data.size() >= 2 &&
            r.data[0] == 1) {
          recording = r.data[1] == 1;
          recordingMessages++;
          if (recording && held) {
            held = false;
            picture();
          }
        }
      }
    } catch (const plat::Exception&) {
      // The viewer has gone.
    }
  }
};

bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
  for (int waited = 0; !done(); waited += 50) {
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int xdo(const std::string& display, const std::string& args) {
  return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str());
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void writeFile(const std::string& path, const std::string& text, bool executable = false) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  return out;
}

struct Session {
  uitest::XServer x{true, "1280x800x24"};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 180000};
  RecordingServer seen;
  std::unique_ptr<uitest::AppRun> app;
  unsigned long window = 0;

  explicit Session(std::vector<std::string> env, const std::string& defaultFolder) {
    if (!x.ok()) return;
    server.run([this](Peer& peer) { seen.serve(peer); });
    app = std::make_unique<uitest::AppRun>(
        x, uitest::AppOptions{
               true,
               {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0", "Quality=High",
                "_SessionRecordInitialMinSpace=0", "SessionRecordStorageFolder=" + defaultFolder},
               std::move(env)});
  }
  ~Session() {
    if (app) app->stop();
    server.wait();
  }
  const std::string& d() const { return x.display(); }
  bool control(const std::string& key, int limitMs = 30000) {
    return waitUntil([&] { return app->linkCommand("state " + key).rfind("shown 1", 0) == 0; },
                     limitMs);
  }
  bool gone(const std::string& key, int limitMs = 10000) {
    return waitUntil([&] { return app->linkCommand("state " + key).rfind("shown 1", 0) != 0; },
                     limitMs);
  }
  bool click(const std::string& key) {
    return control(key) && app->linkCommand("click " + key) == "1\n\n";
  }
  // A real press of the pointer on the control.
  bool press(const std::string& key) {
    int cx = 0, cy = 0;
    if (!uitest::pressPoint(*app, key, cx, cy)) return false;
    return xdo(d(), "mousemove --window " + std::to_string(window) + " " + std::to_string(cx) +
                        " " + std::to_string(cy) + " click 1") == 0;
  }
  void shot(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(
        uitest::saveWindowPng(d(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
  }
};

TEST(ScreenRecorder, ARecordingFromTheToolbarIsPlayableAndItsFolderOpens) {
  struct Case {
    std::vector<std::string> env;
    std::string suffix;
  } cases[] = {{{}, "light"}, {{"GTK_THEME=Adwaita:dark"}, "dark"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    // The folder panel opens in the default folder; the user picks another.
    char base[] = "/tmp/qtm-rec-XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string folder = std::string(base) + "/chosen";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(std::string(base) + "/default");
    Session s(c.env, std::string(base) + "/default");
    ASSERT_TRUE(s.x.ok());
    ASSERT_TRUE(s.app && waitUntil([&] { return s.seen.shown.load(); }, 60000))
        << "the server's picture was never asked for";
    s.window = s.app->waitForWindow();
    ASSERT_NE(s.window, 0u);
    ASSERT_TRUE(s.control("toolbarRecordButton")) << "no record button: " << s.app->log();

    // The prompt stays until answered.
    ASSERT_TRUE(s.press("toolbarRecordButton"));
    ASSERT_TRUE(s.control("screenRecorderStartButton")) << "no start prompt";
    s.shot("recorder-prompt-" + c.suffix);

    // The folder panel is the desktop's own: its location field takes a path.
    ASSERT_TRUE(s.click("screenRecorderFolderButton"));
    unsigned long panel = 0;
    ASSERT_TRUE(waitUntil([&] {
      return (panel = uitest::findWindowNamed(s.d(), "Choose a folder for recordings"));
    })) << "no folder panel showed";
    ASSERT_TRUE(uitesthelp::chooseFolder(*s.app, s.x, panel, folder));
    const bool closed = waitUntil(
        [&] { return uitest::findWindowNamed(s.d(), "Choose a folder for recordings") == 0; },
        10000);
    if (!closed)
      uitest::saveWindowPng(s.d(), panel, std::string(QTM_SCREENSHOT_DIR) + "/failed-panel.png");
    ASSERT_TRUE(closed) << "the folder panel stayed";

    // The prompt is back once the window has the focus again.
    ASSERT_TRUE(s.click("screenRecorderStartButton")) << s.app->log();
    ASSERT_TRUE(waitUntil([&] { return s.seen.recording.load(); }))
        << "the server never heard of the recording: " << s.app->log();
    ASSERT_TRUE(s.control("screenRecorderInfoText")) << "no notice of the start";
    s.shot("recorder-notice-" + c.suffix);
    ASSERT_TRUE(waitUntil([&] { return s.seen.picturesWhileRecording >= 10; }))
        << "the picture did not change while recording";

    ASSERT_TRUE(s.press("toolbarRecordButton"));
    ASSERT_TRUE(waitUntil([&] { return !s.seen.recording.load(); }))
        << "the recording never stopped";
    ASSERT_TRUE(s.control("screenRecorderOpenFolder")) << "no result box";
    s.shot("recorder-result-" + c.suffix);

    // A file manager of the test's own notes what it is asked to show.
    const std::string h = s.app->home();
    const std::string record = h + "/opened.txt";
    writeFile(h + "/bin/fake-files", "#!/bin/sh\necho \"$1\" >> '" + record + "'\n", true);
    writeFile(h + "/data/applications/fake-files.desktop",
              "[Desktop Entry]\nType=Application\nName=Files\nExec=" + h +
                  "/bin/fake-files %u\nMimeType=inode/directory;\n");
    writeFile(h + "/config/mimeapps.list",
              "[Default Applications]\ninode/directory=fake-files.desktop\n");
    ASSERT_TRUE(s.click("screenRecorderOpenFolder"));
    EXPECT_TRUE(s.gone("screenRecorderResultDialog"));
    EXPECT_TRUE(waitUntil([&] { return !readAll(record).empty(); }))
        << "no folder was opened: " << s.app->log();
    // GIO hands a local folder's URL over as its path.
    EXPECT_EQ(readAll(record), folder + "\n");

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u) << "not one recording in " << folder;
    EXPECT_EQ(files[0].substr(files[0].size() - 5), ".webm");
    const std::string probe =
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
            files[0] + "'");
    // "vp9,640,480,<frames>"
    ASSERT_EQ(probe.rfind("vp9,640,480,", 0), 0u) << probe;
    EXPECT_GE(std::atoi(probe.c_str() + 12), 5) << probe;
    std::filesystem::remove_all(base);
  }
}

}  // namespace
