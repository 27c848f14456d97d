#include "mui/MuAutoHider.h"

#include "mui/MuButton.h"
#include "plat/Assert.h"

namespace mui {

MuAutoHiderFactory muAutoHiderFactory = nullptr;

std::unique_ptr<MuAutoHider> MuAutoHider::create(const char* name, Size size, int edge,
                                                 int visiblePart,
                                                 ui::AutoHider::Callback* callback) {
  PLAT_ASSERT(muAutoHiderFactory);
  return muAutoHiderFactory(name, size, edge, visiblePart, callback);
}

MuAutoHider::~MuAutoHider() = default;

void MuAutoHider::setBackgroundColour(const char* name) { container()->setBackgroundColour(name); }

void MuAutoHider::setObserver(MuObserver* observer, bool add) {
  container()->setObserver(observer, add);
}

void MuAutoHider::layout() { container()->layout(); }

void MuAutoHider::setSpecial(int index, MuElement* element) {
  if (index < 0 || index >= kSpecialCount) return;
  specials_[index] = element;
  if (index == 0) applyDefaultButton();
}

MuElement* MuAutoHider::special(int index) const {
  return index >= 0 && index < kSpecialCount ? specials_[index] : nullptr;
}

void MuAutoHider::applyDefaultButton() {
  // Only once the panel is in a window, and only a push button.
  void* window = attachedWindow();
  if (!window) return;
  auto* button = dynamic_cast<MuButton*>(specials_[0]);
  if (button) setWindowDefault(window, button);
}

void MuAutoHider::autoHideChanged(int phase, bool showing, ui::AutoHider& hider) {
  if (callback_) callback_->autoHideChanged(phase, showing, hider);
}

// Moves the headless frame inside a parent of the test's size.
class MuAutoHiderHeadless::Mover : public ui::AutoHider, private ui::AutoHider::Widget {
 public:
  Mover(MuFrame* frame, int edge, int visiblePart, ui::AutoHider::Callback* callback)
      : ui::AutoHider(edge, visiblePart, callback), frame_(frame) {
    setWidget(this);
  }
  Size parent;

 private:
  void setPosition(plat::Point p) override { frame_->setPosition({p.x, p.y}); }
  plat::Point size() const override {
    Size s = frame_->size();
    return {s.width, s.height};
  }
  plat::Point parentSize() const override { return {parent.width, parent.height}; }
  bool parentIsBottomUp() const override { return false; }

  MuFrame* frame_;
};

MuAutoHiderHeadless::MuAutoHiderHeadless(const char* name, Size size, int edge, int visiblePart,
                                         ui::AutoHider::Callback* callback)
    : MuAutoHider(callback) {
  frame_ = std::unique_ptr<MuFrame>(muFrameFactory(nullptr, name, nullptr, MuFrame::kBordered));
  mover_ = std::make_unique<Mover>(frame_.get(), edge, visiblePart, hiderCallback());
  registration_ = std::make_unique<DialogRegistration>(frame_.get());
  frame_->setBackgroundColour("contentBg");
  frame_->setSize(size);
  frame_->layout();
  frame_->setShown(true);
  setAutoHider(mover_.get());
}

MuAutoHiderHeadless::~MuAutoHiderHeadless() {
  registration_.reset();
  mover_.reset();
  frame_.reset();
}

MuContainer* MuAutoHiderHeadless::container() { return frame_.get(); }

void MuAutoHiderHeadless::setParentWindow(void* window) {
  window_ = window;
  if (window_) mover_->updatePosition();
  applyDefaultButton();
}

void MuAutoHiderHeadless::setMargins(int32_t horizontal, int32_t vertical) {
  frame_->setMargins({horizontal, vertical});
}

void MuAutoHiderHeadless::setParentSize(Size size) {
  mover_->parent = size;
  if (window_) mover_->updatePosition();
}

void MuAutoHiderHeadless::setWindowDefault(void*, MuElement* button) {
  windowDefault = button;
  ++windowDefaultChanges;
}

}  // namespace mui
