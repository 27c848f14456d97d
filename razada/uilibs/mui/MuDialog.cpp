/*
 * Lays out a dialog's docked panels, routes Return and Escape to whoever should answer them, and
 * runs the nested loop of an application-modal show. The order of panels_ decides how bands stack;
 * layout() places the panels first and fits the window's height afterwards. A key enters at
 * keyDown and is offered to the hook, the focused element, the action-key callback and a button in
 * turn. The headless kind blocks inside its show until hiding or destroying the dialog quits the
 * loop.
 */
#include "mui/MuDialog.h"

#include <algorithm>

#include "mui/MuButton.h"
#include "mui/MuCommonHeadless.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rfb/Keysym.h"
#include "ui/Guarded.h"

namespace mui {

namespace {

plat::LogSrc vlog("MuDialog");

constexpr uint32_t kReturn = 0xFF0D;
constexpr uint32_t kEscape = 0xFF1B;

}  // namespace

MuDialogFactory muDialogFactory = nullptr;

// The nested loop of an application-modal show, made by the dialog's peer.
// It lives on the stack of the show, so the show can tell that the dialog
// went while it ran.
struct MuDialog::ModalRun {
  MuModalLoop* loop;
  bool destroyed = false;
};

std::unique_ptr<MuDialog> MuDialog::create(const char* name, const char* title, Size size,
                                           uint32_t flags, MuDialog* parentDialog,
                                           void* nativeParent) {
  PLAT_ASSERT(muDialogFactory);
  return muDialogFactory(name, title, size, flags, parentDialog, nativeParent);
}

MuElement* MuDialog::dialogOf(MuElement* element) {
  PLAT_ASSERT(element);
  return element->root();
}

// A parent dialog takes precedence over nativeParent. The style made here is what ends the search
// in MuElement::style(), which asserts that some element on the way to the root has one.
MuDialog::MuDialog(const char* name, Size size, uint32_t flags, MuDialog* parentDialog,
                   void* nativeParent)
    : MuContainer(nullptr, name),
      flags_(flags),
      bodyHeight_(size.height),
      margin_(Mui::metricPixels(kMetricDialogMargin)),
      parentWindow_(parentDialog ? parentDialog->nativeWindow() : nativeParent) {
  // Every element of the dialog inherits a style.
  ownStyle();
}

MuDialog::~MuDialog() {
  if (modal_) {
    // The show that runs the loop returns without touching the dialog.
    modal_->destroyed = true;
    // modal_ is set only while runModal's frame is live, and that frame owns the loop, so the
    // pointer is still good here.
    modal_->loop->quit();
    modal_ = nullptr;
  }
  deleteChildren();
}

// Negative indexes count from the end: with three panels, -1 gives the last one and -4 gives null.
MuElement* MuDialog::childAt(int32_t index) {
  int32_t n = childCount();
  if (index < 0) index += n;
  if (index < 0 || index >= n) return nullptr;
  return panels_[index].element.get();
}

void MuDialog::addChild(std::unique_ptr<MuElement> element) {
  PLAT_ASSERT(element);
  panels_.push_back({std::move(element), kBody});
}

void MuDialog::removeChild(MuElement* element) {
  auto& panels = panels_;
  auto i = std::find_if(panels.begin(), panels.end(),
                        [element](const Panel& p) { return p.element.get() == element; });
  PLAT_ASSERT(i != panels.end());
  // The panel leaves the list before its element is destroyed, so code run by that destructor
  // finds panels_ consistent and without it.
  std::unique_ptr<MuElement> gone = std::move(i->element);
  panels.erase(i);
  gone.reset();
}

void MuDialog::deleteChildren() {
  while (!panels_.empty()) {
    std::unique_ptr<MuElement> last = std::move(panels_.back().element);
    panels_.pop_back();
    last.reset();
  }
}

void MuDialog::setDock(MuElement* element, uint32_t dock) {
  auto& panels = panels_;
  auto i = std::find_if(panels.begin(), panels.end(),
                        [element](const Panel& p) { return p.element.get() == element; });
  PLAT_ASSERT(i != panels.end());
  i->dock = dock;
}

// Shown bands take the full width in panel order: the first top band is uppermost, the first
// bottom band lowest. In a 400 by 300 window with a 40 high top band, a 50 high bottom band and a
// margin of 10, the body sits at (10, 50) and measures 380 by 190.
void MuDialog::layoutChildren() {
  Size sz = size();
  int32_t w = sz.width, h = sz.height;
  if (w == 0 || h == 0) return;
  int32_t top = 0, bottom = h;
  for (Panel& p : panels_) {
    MuElement* e = p.element.get();
    if (p.dock == kBody || !e->isShown()) continue;
    int32_t band = e->textHeight(w);
    if (p.dock == kBottom) {
      bottom -= band;
      e->setPosition({0, bottom});
    } else {
      e->setPosition({0, top});
      top += band;
    }
    e->setSize({w, band});
  }
  // The body waits for a second pass because it needs the final top and bottom, wherever it stands
  // in the list. Several body panels would share one rectangle.
  for (Panel& p : panels_) {
    MuElement* e = p.element.get();
    if (p.dock != kBody || !e->isShown()) continue;
    e->setPosition({margin_, top + margin_});
    e->setSize({w - 2 * margin_, bottom - top - 2 * margin_});
  }
  notify(this, kEventDialogLaidOut);
}

int32_t MuDialog::fittedHeight(int32_t width) {
  // kAbsFixedSize overrides both fitting flags. With kFitHeight, a 40 high band, a body asking for
  // 200 and a margin of 10 give 40 + 200 + 20 = 260; with kFixedSize alone the body counts as the
  // height given at construction, with no margin added.
  if ((flags_ & kAbsFixedSize) || !(flags_ & (kFixedSize | kFitHeight))) return 0;
  int32_t sum = 0;
  for (Panel& p : panels_) {
    MuElement* e = p.element.get();
    if (!e->isShown()) continue;
    if (p.dock != kBody)
      sum += e->textHeight(width);
    else if (flags_ & kFitHeight)
      sum += e->textHeight(width - 2 * margin_) + 2 * margin_;
    else
      sum += bodyHeight_;
  }
  return sum;
}

void MuDialog::layout() {
  layoutChildren();
  Size sz = size();
  int32_t h = fittedHeight(sz.width);
  // Zero means no fitting was asked for, and a height that already matches is not set again.
  if (h > 0 && h != sz.height) setSize({sz.width, h});
}

void MuDialog::setPosition(Point pos) {
  positioned_ = true;
  MuElement::setPosition(pos);
}

// The entry must be stored as the very pointer type that is read back, such as CloseCallback* for
// kClose, because a cast from void* makes no adjustment for base classes.
void MuDialog::setSpecial(int index, void* entry) {
  PLAT_ASSERT(index >= 0 && index < kSpecialCount);
  specials_[index] = entry;
}

bool MuDialog::close() {
  auto* callback = static_cast<CloseCallback*>(specials_[kClose]);
  if (callback &&
      !ui::guardedOr(vlog, "Close callback", true, [&] { return callback->onClose(this); }))
    return false;
  setShown(false);
  notify(this, kEventDialogClosed);
  return true;
}

bool MuDialog::handleKey(uint32_t keysym) {
  uint32_t k = rfb::canonicalKeysym(keysym);
  if (k != kReturn && k != kEscape) return false;
  return performAction(k == kReturn ? 0 : 1);
}

bool MuDialog::performAction(int32_t action) {
  if (action != 0 && action != 1) return false;
  if (auto* cb = static_cast<ActionKeyCallback*>(specials_[kActionKey])) {
    if (ui::guardedOr(vlog, "Action key", false, [&] { return cb->onActionKey(action, this); }))
      return true;
  }
  // Action 0 picks the default button and 1 the cancel button. A button with any flag set, such as
  // disabled or locked, is passed over and the key counts as not taken.
  auto* button = static_cast<MuButton*>(specials_[action == 0 ? kDefaultButton : kCancelButton]);
  if (!button || button->flags() != 0) return false;
  ui::guarded(vlog, "Action key", [&] { button->notify(button, kEventActivated); });
  return true;
}

bool MuDialog::keyDown(uint32_t keysym, uint32_t modifiers) {
  if (KeyHook* hook = keyHook)
    ui::guarded(vlog, "Key hook", [&] { hook->onKey(keysym | modifiers); });
  uint32_t k = rfb::canonicalKeysym(keysym);
  if (k != kReturn && k != kEscape) return false;
  int32_t action = k == kReturn ? 0 : 1;
  // The focused element goes first, so a multi-line edit can keep Shift+Return from reaching the
  // default button.
  if (MuElement* focused = focusedElement()) {
    bool shift = modifiers & kKeyShift;
    if (ui::guardedOr(vlog, "Action key", false,
                      [&] { return focused->handleActionKey(action, shift); }))
      return true;
  }
  return performAction(action);
}

plat::DString MuDialog::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Dialog\nfixedsize %d\ndisableclose %d\nnohide %d\nmodal %d\nabsfixedsize %d\n",
            (flags_ & kFixedSize) ? 1 : 0, (flags_ & kDisableClose) ? 1 : 0,
            (flags_ & kNoHide) ? 1 : 0, (flags_ & (kSheet | kAppModal)) ? 1 : 0,
            (flags_ & kAbsFixedSize) ? 1 : 0);
  return s;
}

bool MuDialog::runModal() {
  bool runningCodeModal = modal_ != nullptr;
  PLAT_ASSERT(!runningCodeModal);
  PLAT_ASSERT(peer());
  std::unique_ptr<MuModalLoop> loop = peer()->makeModalLoop();
  PLAT_ASSERT(loop);
  ModalRun run{loop.get()};
  modal_ = &run;
  loop->run();
  // The flag is on this stack frame, so it can be read after the dialog is gone; modal_ is a
  // member and can't be.
  if (run.destroyed) return false;
  modal_ = nullptr;
  return true;
}

void MuDialog::endModal() {
  if (modal_) modal_->loop->quit();
}

MuDialogHeadless::MuDialogHeadless(const char* name, const char* title, Size size, uint32_t flags,
                                   MuDialog* parentDialog, void* nativeParent)
    : MuDialog(name, size, flags, parentDialog, nativeParent) {
  auto peer = std::make_unique<MuCommonHeadless>(this);
  peer->setShown(false);
  // At least 1 by 1, because layoutChildren does nothing when either side is 0.
  peer->setSize({std::max(size.width, 1), std::max(size.height, 1)});
  setPeer(std::move(peer));
  setTitle(title);
}

MuDialogHeadless::~MuDialogHeadless() {
  // Hides through the peer, without endModal; a loop still running is stopped by the base
  // destructor.
  if (isShown()) peer()->setShown(false);
  deleteChildren();
}

void MuDialogHeadless::setShown(bool shown) {
  uint32_t f = dialogFlags();
  bool attached = parentWindow() && (f & (kSheet | kAppModal | kChildWindow));
  if (!shown) {
    peer()->setShown(false);
    if (f & kAppModal) endModal();
    return;
  }
  // Showing a shown dialog starts no second loop. It counts as a raise unless the dialog is
  // attached to a parent window.
  if (isShown()) {
    if (!attached) ++raises_;
    return;
  }
  peer()->setShown(true);
  layout();
  // Must stay the last step: the dialog may have been destroyed when runModal returns.
  if (f & kAppModal) runModal();
}

}  // namespace mui
