// The file manager in a real session window: the scripted RFB server offers
// "SFops" and relays the file-operations messages to the server double,
// which serves a folder of its own. The dialog opens from the toolbar; files
// and folders go both ways by the arrow buttons and by dragging (xdotool),
// and both folders are compared with diff -r.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FopsTestServer.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
namespace fs = std::filesystem;

constexpr int kW = 320, kH = 240;

bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
  for (int waited = 0; !done(); waited += 50) {
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void writeFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

// A grey desktop for the first update request, then the file operations.
struct FopsServer {
  uitest::TempDir remote;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 180000};
  std::atomic<bool> shown{false};

  FopsServer() {
    const std::string root = remote.path();
    server.run([this, root](Peer& peer) {
      fopstest::FopsTestServer fops(root);
      vwrtest::serveHandshake(peer, 4, 1, nullptr, {"SFops"});
      rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          if (r.type == 0) pf = r.pf;
          // Non-incremental requests too: the viewer probes a silent server.
          if (r.type == 3 && (!shown || !r.incremental)) {
            std::vector<uint8_t> grey(size_t(kW) * kH * (pf.bpp / 8), 0x70);
            peer.rawUpdate({{rfb::Rect(0, 0, kW, kH), grey}});
            shown = true;
          }
          if (r.type != 18 || r.text != "SFops") continue;
          fops.receive(std::string(r.data.begin(), r.data.end()));
          for (const std::string& m : fops.take())
            peer.extensionMsg("CFops", std::vector<uint8_t>(m.begin(), m.end()));
        }
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
  }
  std::string operator/(const std::string& name) const { return remote.path() + "/" + name; }
};

struct FileManagerRun {
  uitest::XServer x{true, "1280x900x24"};
  FopsServer s;
  std::unique_ptr<uitest::AppRun> app;
  unsigned long window = 0;

  explicit FileManagerRun(std::vector<std::string> env = {}) {
    if (!x.ok()) return;
    app = std::make_unique<uitest::AppRun>(
        x, uitest::AppOptions{
               true, {"127.0.0.1::" + std::to_string(s.server.port()), "WarnUnencrypted=0"}, env});
  }
  ~FileManagerRun() {
    if (app) app->stop();
    s.server.wait();
  }
  const std::string& d() const { return x.display(); }
  std::string state(const std::string& key) { return app->linkCommand("state " + key); }
  bool control(const std::string& key, int limitMs = 30000) {
    return waitUntil([&] { return state(key).rfind("shown 1", 0) == 0; }, limitMs);
  }
  bool gone(const std::string& key, int limitMs = 10000) {
    return waitUntil([&] { return state(key).rfind("shown 1", 0) != 0; }, limitMs);
  }
  bool click(const std::string& key) {
    return control(key) && app->linkCommand("click " + key) == "1\n\n";
  }
  bool command(const std::string& line) { return app->linkCommand(line) == "1\n\n"; }
  // A control's text: its label, or a field's text (the panes' paths).
  std::string label(const std::string& key) {
    const std::string st = state(key);
    for (const char* line : {"\nlabel ", "\ntext "}) {
      const size_t at = st.find(line);
      if (at == std::string::npos) continue;
      const size_t from = at + std::strlen(line);
      return st.substr(from, st.find('\n', from) - from);
    }
    return "";
  }
  bool enabled(const std::string& key) {
    return state(key).find("\nenabled 1") != std::string::npos;
  }
  bool centre(const std::string& key, int& cx, int& cy) {
    return uitest::controlCentre(*app, key, cx, cy);
  }
  // The row of a pane that shows the name, or -1. The pane builds only the
  // rows in view: those built are looked at, then the pane is scrolled a
  // window on (back to the top past its end).
  int row(bool local, const std::string& name) {
    const std::string side = local ? "Local" : "Remote";
    int found = -1, windows = 0;
    waitUntil([&] {
      const auto nameKey = [&](int i) { return "fileManager" + side + "Name" + std::to_string(i); };
      int i = std::max(0, windows * 10 - 3);
      if (state(nameKey(i)).rfind("shown 1", 0) != 0) i = windows = 0;
      for (;; i++) {
        const std::string key = nameKey(i);
        if (state(key).rfind("shown 1", 0) != 0) break;
        if (label(key) == name) return (found = i) >= 0;
      }
      app->linkCommand("scrollframes fileManager" + side + "Entries 1 240");
      windows++;
      return false;
    });
    // What the pane showed instead, for the failure's report.
    if (found < 0)
      uitest::saveWindowPng(d(), window,
                            std::string(QTM_SCREENSHOT_DIR) + "/failed-file-manager.png");
    return found;
  }
  std::string rowKey(bool local, int i) {
    return std::string("fileManager") + (local ? "Local" : "Remote") + "Entry" + std::to_string(i);
  }
  bool select(bool local, const std::string& name) {
    const int i = row(local, name);
    return i >= 0 && click(rowKey(local, i));
  }
  bool open(bool local, const std::string& name) {
    const int i = row(local, name);
    return i >= 0 && command("dblclick " + rowKey(local, i));
  }
  // A press held until the entry lifts (its ghost under the pointer), then
  // carried onto the other pane, and let go there once the ghost is over it.
  testing::AssertionResult drag(bool fromLocal, const std::string& name) {
    const int i = row(fromLocal, name);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (i < 0 || !uitest::pressPoint(*app, rowKey(fromLocal, i), x0, y0))
      return testing::AssertionFailure() << "no row to press for " << name;
    if (!centre(fromLocal ? "fileManagerRemoteEntries" : "fileManagerLocalEntries", x1, y1))
      return testing::AssertionFailure() << "no pane to drop on";
    const std::string w = "--window " + std::to_string(window) + " ";
    const auto to = [&](int px, int py) {
      return uitest::xdotool(x, "mousemove " + w + std::to_string(px) + " " + std::to_string(py));
    };
    if (!to(x0, y0) || !uitest::xdotool(x, "mousedown 1"))
      return testing::AssertionFailure() << "xdotool's press";
    // The entry lifts at a move once the press has lasted long enough: the
    // pointer creeps on until its ghost shows.
    int step = 0;
    const bool lifted = waitUntil(
        [&] { return to(x0 + 10 + step++ % 10, y0) && control("fileManagerDragGhost", 0); }, 10000);
    // The ghost's corner follows the pointer, 8 pixels below and right of it.
    const auto ghostAt = [&](int px, int py) {
      const std::string st = state("fileManagerDragGhost");
      double cx = 0, cy = 0, gw = 0, gh = 0;
      const size_t pos = st.find("\npos "), size = st.find("\nsize ");
      if (pos == std::string::npos || size == std::string::npos ||
          std::sscanf(st.c_str() + pos, "\npos %lf, %lf", &cx, &cy) != 2 ||
          std::sscanf(st.c_str() + size, "\nsize %lf, %lf", &gw, &gh) != 2)
        return false;
      return std::abs(cx - gw / 2 - (px + 8)) <= 2 && std::abs(cy - gh / 2 - (py + 8)) <= 2;
    };
    const bool over = lifted && to(x1, y1) && waitUntil([&] { return ghostAt(x1, y1); });
    // Let go in any case, so that a failed drag leaves no press held.
    const bool released = uitest::xdotool(x, "mouseup 1");
    if (!lifted) return testing::AssertionFailure() << "waited for the dragged entry's ghost";
    if (!over)
      return testing::AssertionFailure()
             << "waited for the ghost over the other pane: " << state("fileManagerDragGhost");
    if (!released) return testing::AssertionFailure() << "xdotool's release";
    return testing::AssertionSuccess();
  }
  // The local pane shows the folder: up to the top, then down its names.
  bool goLocal(const std::string& folder) {
    for (int i = 0; i < 10 && label("fileManagerLocalPath") != "/"; i++) {
      if (!click("fileManagerLocalUp")) return false;
      const std::string before = label("fileManagerLocalPath");
      waitUntil([&] { return label("fileManagerLocalPath") != before; }, 3000);
    }
    std::string shown;
    for (const fs::path& part : fs::path(folder).relative_path()) {
      shown += "/" + part.string();
      if (!open(true, part.string()) || !path(true, shown)) return false;
    }
    return true;
  }
  bool path(bool local, const std::string& tail) {
    const std::string key = local ? "fileManagerLocalPath" : "fileManagerRemotePath";
    return waitUntil([&] {
      const std::string p = label(key);
      return p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
    });
  }
  void shot(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(
        uitest::saveWindowPng(d(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
  }
  // The dialog open over a started session, both panes listed.
  bool openDialog() {
    if (!app || !waitUntil([&] { return s.shown.load(); }, 60000)) return false;
    window = app->waitForWindow();
    if (window == 0) return false;
    std::system(("DISPLAY=" + d() + " xdotool windowsize --sync " + std::to_string(window) +
                 " 1000 860 >/dev/null 2>&1")
                    .c_str());
    return click("toolbarFileManagerButton") && control("fileManagerLocalEntries") &&
           control("fileManagerRemoteEntries");
  }
};

bool same(const std::string& a, const std::string& b) {
  return std::system(("diff -r '" + a + "' '" + b + "' >/dev/null").c_str()) == 0;
}

TEST(FileManager, FilesAndFoldersMoveBothWays) {
  FileManagerRun r;
  ASSERT_TRUE(r.x.ok());
  ASSERT_TRUE(r.app);
  uitest::TempDir here;
  const std::string local = here.path() + "/ftl";
  writeFile(local + "/upload.txt", "to the server\n");
  writeFile(local + "/updir/deep/f.txt", std::string(300000, 'u'));
  writeFile(local + "/updir/g.txt", "g");
  writeFile(r.s / "ftr/down.txt", "from the server\n");
  writeFile(r.s / "ftr/downdir/x/y.txt", std::string(200000, 'd'));
  ASSERT_TRUE(r.openDialog()) << r.app->log();

  ASSERT_TRUE(r.goLocal(local)) << r.label("fileManagerLocalPath");
  ASSERT_TRUE(r.open(false, "ftr")) << r.app->log();
  ASSERT_TRUE(r.path(false, "ftr")) << r.label("fileManagerRemotePath");

  // A file up by the arrow button, a folder up by dragging.
  ASSERT_TRUE(r.select(true, "upload.txt"));
  ASSERT_TRUE(r.click("fileManagerToRemote"));
  EXPECT_TRUE(waitUntil([&] { return same(local + "/upload.txt", r.s / "ftr/upload.txt"); }))
      << "waited for upload.txt on the server";
  ASSERT_TRUE(r.drag(true, "updir"));
  EXPECT_TRUE(waitUntil([&] { return same(local + "/updir", r.s / "ftr/updir"); }))
      << "waited for updir on the server\n"
      << r.app->log();
  // And down again the same two ways.
  ASSERT_TRUE(r.select(false, "down.txt"));
  ASSERT_TRUE(r.click("fileManagerToLocal"));
  EXPECT_TRUE(waitUntil([&] { return same(r.s / "ftr/down.txt", local + "/down.txt"); }))
      << "waited for down.txt here";
  ASSERT_TRUE(r.drag(false, "downdir"));
  EXPECT_TRUE(waitUntil([&] { return same(r.s / "ftr/downdir", local + "/downdir"); }))
      << "waited for downdir here\n"
      << r.app->log();

  // The four transfers reach the history.
  ASSERT_TRUE(r.click("fileManagerHistoryTab"));
  EXPECT_TRUE(r.control("fileManagerHistoryEntry3")) << "waited for four history entries";
  EXPECT_TRUE(r.control("fileManagerQueueTab"));
  r.shot("file-manager-light");

  // Rename through the context menu.
  ASSERT_TRUE(r.select(false, "upload.txt"));
  ASSERT_TRUE(r.command("rightclick fileManagerRemoteEntries"));
  ASSERT_TRUE(r.click("fileManagerRemoteMenuRename"));
  ASSERT_TRUE(r.control("fileManagerRemoteRenameTextField"));
  ASSERT_TRUE(r.command("settext fileManagerRemoteRenameTextField renamed.txt"));
  // A real click puts the keyboard in the field, then Enter submits it.
  // (Pressed once the context menu's backdrop has gone.)
  ASSERT_TRUE(uitest::clickThenType(*r.app, r.x, "fileManagerRemoteRenameTextField", "key Return"));
  EXPECT_TRUE(waitUntil([&] { return fs::exists(r.s / "ftr/renamed.txt"); }))
      << "waited for the rename";
  EXPECT_FALSE(fs::exists(r.s / "ftr/upload.txt"));

  // A new folder, then the same name again: the server's error shows once.
  ASSERT_TRUE(r.click("fileManagerRemoteNewFolder"));
  EXPECT_TRUE(waitUntil([&] { return fs::is_directory(r.s / "ftr/New folder"); }))
      << "waited for the new folder";
  ASSERT_TRUE(r.row(false, "New folder") >= 0);
  ASSERT_TRUE(r.click("fileManagerRemoteNewFolder"));
  EXPECT_TRUE(r.control("messageDialog")) << "waited for the error\n" << r.app->log();
  ASSERT_TRUE(r.click("dialogYesButton"));
  EXPECT_TRUE(r.gone("messageDialog"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(r.gone("messageDialog", 100)) << "the error showed twice";

  // Delete with the question answered.
  ASSERT_TRUE(r.select(false, "New folder"));
  ASSERT_TRUE(r.click("fileManagerRemoteDelete"));
  ASSERT_TRUE(r.click("dialogYesButton"));
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(r.s / "ftr/New folder"); }))
      << "waited for the folder to go";

  ASSERT_TRUE(r.click("fileManagerClose"));
  EXPECT_TRUE(r.gone("fileManagerDialog"));
  EXPECT_TRUE(r.app->running()) << r.app->log();
}

// A folder typed into the local pane's path and Enter: the pane shows it
// (the path was only shown, and typing in it went nowhere). Both themes.
TEST(FileManager, AFolderTypedIntoThePathIsOpenedOnEnter) {
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    std::vector<std::string> env;
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    FileManagerRun r(env);
    ASSERT_TRUE(r.x.ok());
    ASSERT_TRUE(r.app);
    uitest::TempDir here;
    writeFile(here.path() + "/typed/there.txt", "t");
    ASSERT_TRUE(r.openDialog()) << r.app->log();
    ASSERT_TRUE(uitest::clickThenType(*r.app, r.x, "fileManagerLocalPath", "key ctrl+a"));
    ASSERT_TRUE(uitest::xdotool(r.x, "type --delay 20 '" + here.path() + "/typed'"));
    ASSERT_TRUE(waitUntil([&] {
      return r.label("fileManagerLocalPath") == here.path() + "/typed";
    })) << "waited for the field to show the typed folder: "
        << r.label("fileManagerLocalPath");
    ASSERT_TRUE(uitest::xdotool(r.x, "key Return"));
    EXPECT_TRUE(waitUntil([&] { return r.row(true, "there.txt") >= 0; }))
        << "waited for the pane to list the typed folder\n"
        << r.app->log();
    EXPECT_EQ(r.label("fileManagerLocalPath"), here.path() + "/typed");
    r.shot("file-manager-typed-path-" + look);
  }
}

// The dialog with both panes filled, in the dark theme and in French.
TEST(FileManager, BothPanesInTheDarkThemeAndInFrench) {
  const std::string locales = uitest::testLocales();
  ASSERT_FALSE(locales.empty()) << "localedef could not make the test locales";
  struct Case {
    std::vector<std::string> env;
    const char* shot;
  } cases[] = {{{"GTK_THEME=Adwaita:dark"}, "file-manager-dark"},
               {{"LOCPATH=" + locales, "LANG=fr_FR.UTF-8"}, "file-manager-fr"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    FileManagerRun r(c.env);
    ASSERT_TRUE(r.x.ok());
    ASSERT_TRUE(r.app);
    uitest::TempDir here;
    writeFile(here.path() + "/ftl/notes.txt", "n");
    writeFile(here.path() + "/ftl/photos/a.jpg", "a");
    writeFile(r.s / "ftr/report.pdf", std::string(5000, 'r'));
    writeFile(r.s / "ftr/src/main.c", "int main;");
    ASSERT_TRUE(r.openDialog()) << r.app->log();
    ASSERT_TRUE(r.goLocal(here.path() + "/ftl"));
    ASSERT_TRUE(r.open(false, "ftr"));
    ASSERT_TRUE(r.path(false, "ftr"));
    ASSERT_TRUE(r.row(true, "photos") >= 0);
    ASSERT_TRUE(r.select(true, "notes.txt"));
    r.shot(c.shot);
  }
}

// A download that cannot be stored: its history row says why, under it,
// in both themes.
TEST(FileManager, FailedRowSaysWhyInBothThemes) {
  struct Case {
    std::vector<std::string> env;
    const char* shot;
  } cases[] = {{{}, "file-manager-failed-light"},
               {{"GTK_THEME=Adwaita:dark"}, "file-manager-failed-dark"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    FileManagerRun r(c.env);
    ASSERT_TRUE(r.x.ok());
    ASSERT_TRUE(r.app);
    uitest::TempDir here;
    // Every name the download could take is taken.
    const std::string local = here.path() + "/ftl";
    writeFile(local + "/f.txt", "mine");
    for (int n = 1; n <= 99; n++) writeFile(local + "/f(" + std::to_string(n) + ").txt", "");
    writeFile(r.s / "ftr/f.txt", "theirs");
    ASSERT_TRUE(r.openDialog()) << r.app->log();
    ASSERT_TRUE(r.goLocal(local));
    ASSERT_TRUE(r.open(false, "ftr"));
    ASSERT_TRUE(r.path(false, "ftr"));
    ASSERT_TRUE(r.select(false, "f.txt"));
    ASSERT_TRUE(r.click("fileManagerToLocal"));
    ASSERT_TRUE(r.click("fileManagerHistoryTab"));
    ASSERT_TRUE(r.control("fileManagerHistoryReason0")) << "waited for the failed row\n"
                                                        << r.app->log();
    EXPECT_NE(r.state("fileManagerHistoryReason0").find("Too many files with the same name"),
              std::string::npos)
        << r.state("fileManagerHistoryReason0");
    r.shot(c.shot);
  }
}

// A folder of 100,000 entries opens in the remote pane, scrolls, and the
// keyboard reaches its last entry; the window answers throughout.
TEST(FileManager, LargeFolderOpensAndScrolls) {
  FileManagerRun r;
  ASSERT_TRUE(r.x.ok());
  ASSERT_TRUE(r.app);
  fs::create_directories(r.s / "big");
  for (int n = 0; n < 100000; n++) {
    char name[16];
    std::snprintf(name, sizeof name, "/f%06d", n);
    FILE* f = fopen((r.s / "big" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    fclose(f);
  }
  ASSERT_TRUE(r.openDialog()) << r.app->log();
  ASSERT_TRUE(r.open(false, "big"));
  ASSERT_TRUE(r.path(false, "big")) << r.label("fileManagerRemotePath");
  ASSERT_TRUE(waitUntil([&] { return r.label("fileManagerRemoteName0") == "f000000"; }, 60000))
      << "waited for the first entry of big\n"
      << r.app->log();
  // End from a selected row selects the last entry and builds its row; Home
  // goes back to the first.
  ASSERT_TRUE(uitest::clickThenType(*r.app, r.x, r.rowKey(false, 2), "key End"));
  EXPECT_TRUE(waitUntil([&] { return r.label("fileManagerRemoteName99999") == "f099999"; }))
      << "waited for the last row";
  EXPECT_NE(r.state(r.rowKey(false, 2)).rfind("shown 1", 0), 0u) << "the first rows still built";
  ASSERT_TRUE(uitest::xdotool(r.x, "key Home"));
  EXPECT_TRUE(waitUntil([&] { return r.label("fileManagerRemoteName0") == "f000000"; }))
      << "waited for the first row again";
  // 200 frames of 480 pixels: 20 rows a frame, 4,000 rows down.
  const std::string frames = r.app->linkCommand("scrollframes fileManagerRemoteEntries 200 480");
  EXPECT_NE(frames.find("mean "), std::string::npos) << frames;
  int near = -1;
  for (int i = 3980; i <= 4020 && near < 0; i += 2)
    if (r.label("fileManagerRemoteName" + std::to_string(i)) == "f00" + std::to_string(i)) near = i;
  EXPECT_GE(near, 0) << "no row near 4,000 after the scroll\n" << frames;
  EXPECT_NE(r.state(r.rowKey(false, 0)).rfind("shown 1", 0), 0u) << "the first row still built";
  EXPECT_TRUE(r.app->running()) << r.app->log();
}

}  // namespace
