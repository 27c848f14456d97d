#pragma once

#include <cstdint>

#include "plat/Point.h"
#include "plat/Timer.h"

namespace ui {

// Slides a widget out of its parent towards one edge, leaving a strip of it
// inside, and back in, animated on the thread's timers. The subclass that
// embeds the widget supplies it before the first slide. Main thread only.
class AutoHider : private plat::Timer::Callback {
 public:
  enum Edge { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };

  // The toolkit's widget, as the hider moves it.
  class Widget {
   public:
    virtual ~Widget();
    virtual void setPosition(plat::Point position) = 0;
    virtual plat::Point size() const = 0;
    virtual plat::Point parentSize() const = 0;
    // The parent's y axis points up.
    virtual bool parentIsBottomUp() const = 0;
  };

  class Callback {
   public:
    virtual ~Callback();
    // phase 1: a slide started; 0: it finished.
    virtual void autoHideChanged(int phase, bool showing, AutoHider& hider) = 0;
  };

  static constexpr int kDefaultDurationMs = 300;

  // Created shown. callback may be null.
  AutoHider(int edge, int visiblePart, Callback* callback);
  ~AutoHider() override;
  AutoHider(const AutoHider&) = delete;
  AutoHider& operator=(const AutoHider&) = delete;

  // A negative duration means the default; 0 places the widget at once.
  void slide(bool show, int durationMs = -1);
  // Shows at once, then hides (animated) after ms.
  void showFor(int ms);
  // How far the widget moves between shown and hidden, at least 1.
  int distance() const;
  // Places the widget for the hidden fraction.
  void updatePosition();

  double hiddenFraction() const { return hidden_; }
  bool showing() const { return showing_; }
  int edge() const { return edge_; }

 protected:
  void setWidget(Widget* widget) { widget_ = widget; }

 private:
  bool timerExpired(plat::Timer* timer) override;
  static int64_t now();

  plat::Timer animation_;
  plat::Timer delay_;
  Widget* widget_ = nullptr;
  Callback* callback_;
  int edge_;
  int visiblePart_;
  double hidden_ = 0;
  int64_t lastTick_ = 0;
  int durationMs_ = kDefaultDurationMs;
  bool showing_ = true;
};

}  // namespace ui
