/*
 * Gives elements their shared behaviour: geometry and visibility come from an optional peer, while
 * flags, style and observers are kept here. Without a peer, setters pass nothing on, sizes and
 * positions read as zero, and the element counts as not shown. Events climb from an element to its
 * root through notify, which allows observers to be removed, or elements destroyed, while it runs.
 * Styles and paths are likewise found by walking up the parents.
 */
#include "mui/MuElement.h"

#include <algorithm>

#include "mui/MuContainer.h"
#include "plat/Assert.h"

namespace mui {

// The observers still to be called by one delivery on one element. The
// deliveries running on an element form a chain through prev; destroying the
// element marks them dead so none touches it again.
struct MuElement::Delivery {
  std::vector<MuObserver*> left;
  Delivery* prev = nullptr;
  bool dead = false;
};

MuElement::MuElement(MuContainer* parent, const char* name, const char* label)
    : label_(label), name_(name), parent_(parent) {}

MuElement::~MuElement() {
  // Each of these records lives in a notify call still on the stack. Emptying its list stops that
  // call's loop, and the dead mark keeps it from using this element again.
  for (Delivery* d = pending_; d; d = d->prev) {
    d->dead = true;
    d->left.clear();
  }
  pending_ = nullptr;
  peer_.reset();
}

void MuElement::notify(MuElement* source, uint32_t kind) {
  MuElement* e = this;
  while (e) {
    Delivery d;
    // A copy, so an observer added during the delivery is not called by it, while setObserver can
    // take removed ones out.
    d.left = e->observers_;
    d.prev = e->pending_;
    e->pending_ = &d;
    // Restores the chain however the delivery ends, unless the element went.
    struct Restore {
      // Its own copy of the pointer is needed: notify moves e to the parent before this destructor
      // runs.
      MuElement* e;
      Delivery& d;
      ~Restore() {
        if (!d.dead) e->pending_ = d.prev;
      }
    } restore{e, d};
    while (!d.left.empty()) {
      MuObserver* o = d.left.front();
      // Taken off before the call, because the observer may change this list or destroy the
      // element.
      d.left.erase(d.left.begin());
      o->notify(source, kind);
    }
    // Checked before parent_ is read, since the element may be gone. The event then climbs no
    // further.
    if (d.dead) return;
    e = e->parent_;
  }
}

void MuElement::setObserver(MuObserver* observer, bool add) {
  if (add) {
    observers_.push_back(observer);
    return;
  }
  // Removes every registration of the observer, so one added twice is gone after a single removal.
  // Running deliveries drop it too, which lets an observer be destroyed right after this call.
  std::erase(observers_, observer);
  for (Delivery* d = pending_; d; d = d->prev) std::erase(d->left, observer);
}

MuElement* MuElement::root() {
  MuElement* e = this;
  while (e->parent_) e = e->parent_;
  return e;
}

void MuElement::setShown(bool shown) {
  if (peer_) peer_->setShown(shown);
}

bool MuElement::isShown() { return peer_ && peer_->isShown(); }

bool MuElement::isLocked() { return flags_ & kLocked; }

void MuElement::setFocus() {
  if (peer_) peer_->setFocus();
  MuElement* dialog = root();
  // The root is told which element got the focus, but not about itself.
  if (dialog != this) dialog->focusChanged(this);
}

bool MuElement::hasFocus() { return peer_ && peer_->hasFocus(); }

MuElement* MuElement::focusedElement() { return hasFocus() ? this : nullptr; }

void MuElement::setToolTip(const char* text) {
  if (peer_) peer_->setToolTip(text);
}

void MuElement::setSize(Size size) {
  if (peer_) peer_->setSize(size);
}

Size MuElement::size() { return peer_ ? peer_->size() : Size{}; }

void MuElement::setPosition(Point pos) {
  if (peer_) peer_->setPosition(pos);
}

Point MuElement::position() { return peer_ ? peer_->position() : Point{}; }

// Adds up positions to the root, which must override this, as a parentless element fails the
// assertion. A child at (5, 5) in a band at (0, 20) of a dialog at (100, 50) answers (105, 75).
Point MuElement::screenPosition() {
  MuContainer* parent = parent_;
  PLAT_ASSERT(parent);
  Point p = parent->screenPosition();
  Point own = position();
  return {p.x + own.x, p.y + own.y};
}

int32_t MuElement::textWidth(int32_t height) { return peer_ ? peer_->textWidth(height) : 0; }

int32_t MuElement::textHeight(int32_t width) { return peer_ ? peer_->textHeight(width) : 0; }

void MuElement::setStyle(const plat::Markup::Style& style) {
  ownStyle() = style;
  refresh();
}

void MuElement::refresh() {
  if (peer_) peer_->refresh();
}

void MuElement::scrollToVisible(Rect rect) {
  if (peer_) peer_->scrollToVisible(rect);
}

void MuElement::invalidate(Rect rect) {
  if (peer_) peer_->invalidate(rect);
}

int32_t MuElement::labelWidth() { return textWidth(1); }

const char* MuElement::typeName() const { return "element"; }

plat::DString MuElement::describe() {
  Point pos = position();
  Size sz = size();
  plat::DString s;
  s.appendf("shown %d\nenabled %d\nlocked %d\npos %d%s%d\nsize %d%s%d\n", isVisible() ? 1 : 0,
            isEnabled() ? 1 : 0, (flags_ & kLocked) ? 1 : 0, pos.x, ",", pos.y, sz.width, ",",
            sz.height);
  if (label_) {
    s.append("label ");
    // Line breaks are escaped to keep the label on one line of the dump, and backslashes so that a
    // literal one can be told from an escape.
    for (const char* p = label_.get(); *p; ++p) {
      if (*p == '\n')
        s.append("\\n");
      else if (*p == '\r')
        s.append("\\r");
      else if (*p == '\\')
        s.append("\\\\");
      else
        s.appendChar(*p);
    }
    s.appendChar('\n');
  }
  return s;
}

plat::DString MuElement::describeItems() { return plat::DString(); }

// A plain element has no children to search: a null path means the element itself, and any other
// finds nothing.
MuElement* MuElement::findElement(const char* path) { return path ? nullptr : this; }

bool MuElement::runTestCommand(const char* command, const char* argument) { return false; }

bool MuElement::runCommand(const char* command, const char* argument) {
  if (flags_ != 0) return false;
  return runTestCommand(command, argument);
}

bool MuElement::mouseEvent(const qvutil::MouseEvent& event) {
  return mouseCallback && mouseCallback->onMouse(event);
}

// Reports text that needs more height than the element has: 30 needed at a height of 24 overflows
// by 6.
void MuElement::checkLayout(LayoutReporter& reporter) {
  Size sz = size();
  int32_t h = textHeight(sz.width);
  if (h > sz.height) {
    plat::DString msg("Overflowing by %d units", h - sz.height);
    reporter.report(this, msg.c_str());
  }
}

// Disabled and locked are separate bits and either one disables the peer, so enabling a locked
// element leaves its peer disabled until it is unlocked.
void MuElement::enablePeer() {
  if (peer_) peer_->setEnabled(!(flags_ & (kDisabled | kLocked)));
}

void MuElement::setEnabled(bool enabled) {
  flags_ = enabled ? (flags_ & ~kDisabled) : (flags_ | kDisabled);
  enablePeer();
  stateChanged();
}

void MuElement::setLocked(bool locked) {
  flags_ = locked ? (flags_ | kLocked) : (flags_ & ~kLocked);
  enablePeer();
  stateChanged();
}

void MuElement::setTextColour(const char* name) {
  plat::setStr(ownStyle().colour, name);
  refresh();
}

void MuElement::setBackgroundColour(const char* name) {
  plat::setStr(ownStyle().background, name);
  refresh();
}

void MuElement::setFontSize(int32_t tenthsOfPoint) {
  ownStyle().size = tenthsOfPoint;
  refresh();
}

// Once an element has its own style, style() stops there for it and for descendants without one;
// fields are not merged with those of an ancestor.
plat::Markup::Style& MuElement::ownStyle() {
  if (!style_) style_ = std::make_unique<plat::Markup::Style>();
  return *style_;
}

const plat::Markup::Style& MuElement::style() {
  MuElement* parent = this;
  while (parent && !parent->style_) parent = parent->parent_;
  PLAT_ASSERT(parent);
  return *parent->style_;
}

bool MuElement::isVisible() {
  if (parent_ && !parent_->isVisible()) return false;
  return isShown();
}

// Nameless elements are skipped and the root adds nothing: "ok" in a nameless row inside "buttons"
// gives "buttons.ok". A nameless element answers the path of its nearest named ancestor, or an
// empty one if it reaches the root.
plat::DString MuElement::path() {
  MuElement* n = this;
  while (n->parent_ && !n->name_) n = n->parent_;
  if (!n->parent_) return plat::DString();
  plat::DString p = n->parent_->path();
  if (p.length() > 0) p.append(".");
  p.append(n->name_.get());
  return p;
}

}  // namespace mui
