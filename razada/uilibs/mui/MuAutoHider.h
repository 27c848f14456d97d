#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuContainer.h"
#include "mui/MuFrame.h"
#include "mui/Mui.h"
#include "ui/AutoHider.h"

namespace mui {

// A floating panel: a bordered frame that slides in and out of an edge of
// a window, driven by the pointer. The owner creates the panel's children
// in its container. Not in any container.
class MuAutoHider : private ui::AutoHider::Callback {
 public:
  // edge: ui::AutoHider's (0 top, 1 bottom, 2 left, 3 right); visiblePart:
  // the pixels left showing when hidden. callback may be null.
  static std::unique_ptr<MuAutoHider> create(const char* name, Size size, int edge, int visiblePart,
                                             ui::AutoHider::Callback* callback);

  explicit MuAutoHider(ui::AutoHider::Callback* callback) : callback_(callback) {}
  ~MuAutoHider() override;

  virtual MuContainer* container() = 0;
  // A native window, or null to detach. Either way the default button is
  // applied again.
  virtual void setParentWindow(void* window) = 0;
  virtual void setMargins(int32_t horizontal, int32_t vertical) = 0;
  void setBackgroundColour(const char* name);
  void setObserver(MuObserver* observer, bool add);
  void layout();
  // Special entries as dialogs have them (0: the default button, which the
  // window takes once the panel is attached to one).
  virtual void setSpecial(int index, MuElement* element);

  ui::AutoHider* autoHider() const { return hider_; }
  MuElement* special(int index) const;

 protected:
  static constexpr int kSpecialCount = 6;
  // The window the panel is attached to, or null.
  virtual void* attachedWindow() = 0;
  // Makes the button (or none) the window's default.
  virtual void setWindowDefault(void* window, MuElement* button) = 0;
  void applyDefaultButton();
  void setAutoHider(ui::AutoHider* hider) { hider_ = hider; }
  // What the platform's auto-hider reports to.
  ui::AutoHider::Callback* hiderCallback() { return this; }

 private:
  void autoHideChanged(int phase, bool showing, ui::AutoHider& hider) override;

  ui::AutoHider* hider_ = nullptr;
  ui::AutoHider::Callback* callback_;
  MuElement* specials_[kSpecialCount] = {};
};

// The panel without a display: a headless frame moved by the auto-hider
// inside a parent of a size the test gives; the window is any pointer, and
// windowDefault the button it was last given as its default.
class MuAutoHiderHeadless : public MuAutoHider {
 public:
  MuAutoHiderHeadless(const char* name, Size size, int edge, int visiblePart,
                      ui::AutoHider::Callback* callback);
  ~MuAutoHiderHeadless() override;

  MuContainer* container() override;
  void setParentWindow(void* window) override;
  void setMargins(int32_t horizontal, int32_t vertical) override;

  // The parent's size; the panel is placed again.
  void setParentSize(Size size);
  MuElement* windowDefault = nullptr;
  int windowDefaultChanges = 0;

 protected:
  void* attachedWindow() override { return window_; }
  void setWindowDefault(void* window, MuElement* button) override;

 private:
  class Mover;
  std::unique_ptr<MuFrame> frame_;
  std::unique_ptr<Mover> mover_;
  std::unique_ptr<DialogRegistration> registration_;
  void* window_ = nullptr;
};

using MuAutoHiderFactory = std::unique_ptr<MuAutoHider> (*)(const char* name, Size size, int edge,
                                                            int visiblePart,
                                                            ui::AutoHider::Callback* callback);
extern MuAutoHiderFactory muAutoHiderFactory;

}  // namespace mui
