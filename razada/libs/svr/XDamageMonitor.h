#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "io/FdManager.h"
#include "rfb/Region.h"

struct _XDisplay;

namespace rfb {
class UpdateTracker;
}

namespace svr {

class TopLevelMoves;

// Damage of the whole root window on a connection (XDamage, reported once
// when it becomes non-empty, then taken with takeDamage).
class RootDamage {
 public:
  // Throws "DAMAGE extension missing" / "XFIXES extension missing".
  explicit RootDamage(_XDisplay* dpy);
  ~RootDamage();
  RootDamage(const RootDamage&) = delete;
  RootDamage& operator=(const RootDamage&) = delete;

  // Whether the event is this damage's notification.
  bool isNotify(const void* xevent) const;
  // The damage collected since the last call (root coordinates), now cleared.
  rfb::Region take();

 private:
  _XDisplay* dpy_;
  int eventBase_ = 0;
  unsigned long damage_ = 0;
  unsigned long parts_ = 0;
};

// Reports what changes on the screen to the desktop's tracker as it
// happens, from the main loop, on a connection of its own. Used with the
// on-demand capture buffers. It follows the root's children too: damage
// that comes while a window has moved is held for the owner's comparison
// (onMoved) instead of reported.
class XDamageMonitor : private io::FdHandler {
 public:
  // Registers with the thread's loop; dpyName null means $DISPLAY.
  XDamageMonitor(const char* dpyName, rfb::UpdateTracker* tracker);
  ~XDamageMonitor() override;

  // Only changes inside these rectangles are reported.
  void setArea(const rfb::Region& area) { area_ = area; }
  // Handles whatever the server has sent so far.
  void poll();
  // Takes the server's damage now, notified or not (a round trip): every
  // change made before the call is then reported or held.
  void catchUp();

  // Called when damage is held; without it all damage is reported.
  void onMoved(std::function<void()> callback) { onMoved_ = std::move(callback); }
  // Called with each damage taken (inside the area), before it is reported
  // or held.
  void onTaken(std::function<void(const rfb::Region&)> callback) { onTaken_ = std::move(callback); }
  const TopLevelMoves& windows() const { return *windows_; }
  // The damage held since the moves began.
  const rfb::Region& held() const { return held_; }
  // Forgets the held damage and the moves.
  void dropHeld();

 private:
  void fdReadable() override;
  void fdManagerGone() override { manager_ = nullptr; }

  rfb::UpdateTracker* tracker_;
  _XDisplay* dpy_;
  std::unique_ptr<RootDamage> damage_;
  std::unique_ptr<TopLevelMoves> windows_;
  rfb::Region area_;
  rfb::Region held_;
  // Notified and not yet taken.
  bool damaged_ = false;
  std::function<void()> onMoved_;
  std::function<void(const rfb::Region&)> onTaken_;
  io::FdManager* manager_;
};

}  // namespace svr
