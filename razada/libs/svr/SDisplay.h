#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "plat/Point.h"
#include "plat/Timer.h"
#include "rfb/Cursor.h"
#include "rfb/UpdateTracker.h"
#include "svr/AgentMonitorSelect.h"
#include "svr/SKeyboard.h"
#include "svr/SServer.h"
#include "svr/UpdateScheduler.h"

struct _XDisplay;

namespace svr {

class MacPixelBuffer;

// The X desktop the agent offers the server: it captures the screen into the
// shared buffer, lays it out again when monitors change or another one is
// chosen, posts the viewers' pointer and keys through XTest, follows the cursor's
// image (XFixes) and position (XQueryPointer) and wakes the display when a
// viewer acts. Everything runs on the thread's loop.
class SDisplay : public SDesktop,
                 public rfb::UpdateTracker,
                 public MonitorSelectCallback,
                 private plat::Timer::Callback,
                 private plat::ParameterChangedCallback,
                 private UpdateScheduler::PreUpdateHook,
                 private io::FdHandler {
 public:
  class Callback : public MonitorSelectResponse {
   public:
    // The viewer's clipboard text, unchanged.
    virtual void clientCutText(int32_t length, const char* text) = 0;
    // No monitor could be captured at a layout.
    virtual void noDisplayCaptured() {}
  };

  static constexpr int kRecentPositions = 10;
  static constexpr int kCursorPollMs = 100;
  static constexpr int kAsleepRetryMs = 600;
  static constexpr int kReconfigureDelayMs = 100;

  // callback may be null; dpyName null means $DISPLAY. Nothing is captured
  // before start.
  explicit SDisplay(Callback* callback, const char* dpyName = nullptr);
  ~SDisplay() override;

  // Replaces the system clock of the wake requests' 10-second limit (not owned).
  void setWakeClock(const plat::Clock* clock) { wakeClock_ = clock; }

  // SDesktop
  void start(SServer* server) override;
  void stop() override;
  void requestUpdate() override;
  void pointerEvent(plat::Point pos, uint32_t buttonMask, bool relative) override;
  void keyEvent(uint32_t keysym, bool down) override;
  void clientCutText(int32_t length, const char* text) override;
  rfb::Rect getRect() override;

  // rfb::UpdateTracker: what the capture buffers report.
  void addChanged(const rfb::Region& region) override;
  void addCopied(const rfb::Region& region, plat::Point delta) override;

  // MonitorSelectCallback: the viewer's choice, null or a decimal index.
  void setMonitor(const char* text) override;

  bool started() const { return pb_ != nullptr; }
  MacPixelBuffer* pixelBuffer() const { return pb_.get(); }
  int monitorCount() const { return monitorCount_; }
  int viewerSelection() const { return viewerSelection_; }
  plat::Point cursorPos() const { return cursorPos_; }
  SKeyboard& keyboard() { return keyboard_; }
  // The cursor poll's work, run by its timer (tests call it directly too).
  void pollCursor();

 private:
  bool timerExpired(plat::Timer* timer) override;
  void parameterChanged(plat::ConfigParameter* param, int priority) override;
  void beforeUpdate() override;
  void fdReadable() override;
  void fdManagerGone() override { manager_ = nullptr; }

  void layOut();
  void guardedLayOut();
  void wake(const char* reason);
  void rememberPosition(plat::Point p);
  bool recentlyPosted(plat::Point p) const;
  void readCursorImage();
  void handleEvents();
  void openConnection();
  void closeConnection();

  Callback* callback_;
  const plat::Clock* wakeClock_ = nullptr;
  std::string dpyName_;
  SServer* server_ = nullptr;
  std::unique_ptr<MacPixelBuffer> pb_;
  plat::ParamCallbackReg monitorReg_;
  int monitorCount_ = 0;
  int viewerSelection_ = -1;
  UpdateScheduler scheduler_;
  SKeyboard keyboard_;
  plat::Timer relayoutTimer_;
  plat::Timer cursorTimer_;

  // The desktop's own connection: input, cursor and reconfiguration events.
  _XDisplay* dpy_ = nullptr;
  io::FdManager* manager_ = nullptr;
  int fixesEventBase_ = 0;
  int randrEventBase_ = 0;
  bool haveXTest_ = false;
  uint32_t buttons_ = 0;

  plat::Point cursorPos_;
  std::unique_ptr<rfb::CursorWithAlpha> cursor_;
  // The cursor's change count as the server last announced it, and the one
  // whose image was last read; they differ when the image must be read.
  unsigned long cursorSerial_ = 0;
  unsigned long lastCursorSerial_ = 0;
  bool cursorKnown_ = false;
  std::deque<plat::Point> recent_;
  bool cursorMoved_ = false;
};

}  // namespace svr
