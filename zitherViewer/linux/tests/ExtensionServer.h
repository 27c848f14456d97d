/*
 * Gives UI tests a live viewer session against an in-process server. The serving loop runs apart
 * from the test's thread: it drains the posted actions, then handles at most one viewer message,
 * and repeats until the connection throws. The session starts the app on that server's port and
 * polls the app's test link for the state of controls. started() must have succeeded before a test
 * presses a control or takes a shot, as both use the window it finds.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DesktopPicture.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"
#include "rfb/MsgTypes.h"

namespace uitesthelp {

// A 640 x 480 scripted 4.1 server that offers the named extensions, answers
// update requests with a gradient, keeps the viewer's key events and
// extension messages, and runs what the test posts between them.
class ExtensionServer {
 public:
  using Peer = rfbtest::ScriptedRfbServer::Peer;
  static constexpr int kW = 640, kH = 480;

  explicit ExtensionServer(std::vector<std::string> offers) {
    // Serving starts in the constructor's body, when the mutex and containers declared after the
    // server already exist. The lambda holds this, so the object must outlive the serving.
    server.run([this, offers](Peer& peer) { serve(peer, offers); });
  }

  // Only queues the action: it runs later in the serving loop, in posting order and after the
  // handshake, so whatever it captures by reference must live until then.
  void post(std::function<void(Peer&)> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(std::move(action));
  }
  std::vector<rfbtest::ClientRecord> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::vector<std::vector<uint8_t>> extensionBodies(const std::string& name) {
    std::vector<std::vector<uint8_t>> out;
    for (const rfbtest::ClientRecord& r : seen())
      if (r.type == rfb::msgTypeExtensionMsg && r.text == name) out.push_back(r.data);
    return out;
  }
  size_t keyEvents() {
    size_t n = 0;
    for (const rfbtest::ClientRecord& r : seen()) n += r.type == rfb::msgTypeKeyEvent;
    return n;
  }

  rfbtest::ScriptedRfbServer server{rfbtest::ScriptedRfbServer::Transport::Loopback, 180000};
  std::atomic<bool> shown{false};

 private:
  void serve(Peer& peer, const std::vector<std::string>& offers) {
    try {
      vwrtest::serveHandshake(peer, 4, 1, nullptr, offers);
      rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
      for (;;) {
        for (;;) {
          std::function<void(Peer&)> action;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (actions_.empty()) break;
            // Moved out under the lock but called after its release, so an action may itself call
            // post(); the new one runs in this same drain.
            action = std::move(actions_.front());
            actions_.pop_front();
          }
          action(peer);
        }
        // Without input the loop returns to the queue, so a silent viewer does not hold up posted
        // actions.
        if (!peer.inputReady(20)) continue;
        rfbtest::ClientRecord r = peer.readClientMessage();
        if (r.type == 0) pf = r.pf;
        // The first request gets the picture whatever its kind, later ones only when
        // non-incremental.
        if (r.type == 3 && (!shown || !r.incremental)) {
          peer.rawUpdate(
              {{rfb::Rect(0, 0, kW, kH), desktopBytes(pf, kW, kH, [](int x, int y, uint8_t bgr[3]) {
                  // Blue grows to the right and green downwards: x = 320 gives 320 * 255 / 640 =
                  // 127.
                  bgr[0] = uint8_t(x * 255 / kW);
                  bgr[1] = uint8_t(y * 255 / kH);
                  bgr[2] = 90;
                })}});
          shown = true;
        }
        if (r.type == rfb::msgTypeKeyEvent || r.type == rfb::msgTypeExtensionMsg) {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back(std::move(r));
        }
      }
    } catch (const plat::Exception&) {
      // The viewer has gone.
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void(Peer&)>> actions_;
  std::vector<rfbtest::ClientRecord> seen_;
};

inline bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
  // The condition is tested before each sleep and once more at the limit: limitMs 100 tests at 0,
  // 50 and 100, then gives false. Time spent inside done() is not counted.
  for (int waited = 0; !done(); waited += 50) {
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// qtmconnect's session window on an extension server, in one theme.
struct ExtensionSession {
  ExtensionSession(std::vector<std::string> offers, std::vector<std::string> env)
      : seen(std::move(offers)) {
    if (!x.ok()) return;
    app = std::make_unique<uitest::AppRun>(
        x, uitest::AppOptions{true,
                              {"127.0.0.1::" + std::to_string(seen.server.port()),
                               "WarnUnencrypted=0", "Quality=High"},
                              std::move(env)});
  }
  ~ExtensionSession() {
    // The app stops first, because the serving loop ends only when its connection throws.
    if (app) app->stop();
    seen.server.wait();
  }
  // The desktop is up and the window known.
  bool started() {
    if (!app || !waitUntil([&] { return seen.shown.load(); }, 60000)) return false;
    window = app->waitForWindow();
    return window != 0;
  }
  const std::string& d() const { return x.display(); }
  std::string state(const std::string& key) { return app->linkCommand("state " + key); }
  bool control(const std::string& key, int limitMs = 30000) {
    return waitUntil([&] { return state(key).rfind("shown 1", 0) == 0; }, limitMs);
  }
  bool gone(const std::string& key, int limitMs = 10000) {
    // Any answer not beginning with "shown 1" counts as gone, an empty one included.
    return waitUntil([&] { return state(key).rfind("shown 1", 0) != 0; }, limitMs);
  }
  // A line of the control's state ("label Take control"), waited for.
  bool reads(const std::string& key, const std::string& line, int limitMs = 30000) {
    // The newlines on both sides make this a whole-line match: "label Take" does not match "label
    // Take control".
    return waitUntil([&] { return state(key).find("\n" + line + "\n") != std::string::npos; },
                     limitMs);
  }
  // A real press of the pointer on the control.
  bool press(const std::string& key) {
    int cx = 0, cy = 0;
    if (!uitest::pressPoint(*app, key, cx, cy)) return false;
    return uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                  std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  }
  void shot(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(
        uitest::saveWindowPng(d(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
  }

  uitest::XServer x{true, "1280x800x24"};
  ExtensionServer seen;
  std::unique_ptr<uitest::AppRun> app;
  unsigned long window = 0;
};

// The two themes of the screenshots.
struct Theme {
  std::vector<std::string> env;
  std::string suffix;
};
inline const std::vector<Theme>& themes() {
  static const std::vector<Theme> all{{{}, "light"}, {{"GTK_THEME=Adwaita:dark"}, "dark"}};
  return all;
}

}  // namespace uitesthelp
