#include "mui/MuSplitter.h"

#include <algorithm>

#include "plat/Assert.h"

namespace mui {

MuSplitterFactory muSplitterFactory = nullptr;

MuSplitter* MuSplitter::create(MuContainer* parent, const char* name, uint32_t orientation,
                               uint32_t dividerStyle, bool keepPaneSizes) {
  PLAT_ASSERT(muSplitterFactory);
  std::unique_ptr<MuSplitter> made =
      muSplitterFactory(parent, name, orientation, dividerStyle, keepPaneSizes);
  MuSplitter* s = made.get();
  if (parent) parent->addChild(std::move(made));
  return s;
}

MuSplitter::MuSplitter(MuContainer* parent, const char* name, uint32_t orientation,
                       uint32_t dividerStyle, bool keepPaneSizes)
    : MuContainer(parent, name),
      orientation_(orientation),
      style_(dividerStyle),
      keepPaneSizes_(keepPaneSizes) {}

// The panes go last first.
MuSplitter::~MuSplitter() { deleteChildren(); }

void MuSplitter::deleteChildren() {
  while (!panes_.empty()) panes_.pop_back();
}

MuElement* MuSplitter::childAt(int32_t index) {
  return index >= 0 && index < childCount() ? panes_[index].element.get() : nullptr;
}

int32_t MuSplitter::natural(MuElement* e) {
  Size s = size();
  return sideBySide() ? e->textWidth(s.height) : e->textHeight(s.width);
}

void MuSplitter::setSize(Size size) {
  MuContainer::setSize(size);
  layoutChildren();
}

void MuSplitter::addChild(std::unique_ptr<MuElement> element) {
  PLAT_ASSERT(element && "element");
  int32_t n = natural(element.get());
  panes_.push_back({n, n, std::move(element)});
  notify(this, 0);
  layoutChildren();
  notify(this, 0);
  layoutChildren();
}

void MuSplitter::removeChild(MuElement* element) {
  auto it = std::find_if(panes_.begin(), panes_.end(),
                         [element](const Pane& p) { return p.element.get() == element; });
  if (it == panes_.end()) return;
  panes_.erase(it);
  notify(this, 0);
  layoutChildren();
}

void MuSplitter::relayout() {
  for (Pane& p : panes_) {
    int32_t n = natural(p.element.get());
    p.minimum = n;
    p.size = std::max(n, p.size);
    notify(this, 0);
    layoutChildren();
  }
  layoutChildren();
  if (parent()) parent()->relayout();
}

void MuSplitter::setPaneShown(bool shown, int32_t index) {
  if (MuElement* e = childAt(index)) e->setShown(shown);
  layoutChildren();
}

void MuSplitter::setPaneSizes(int32_t index, int32_t minimum, int32_t size) {
  if (index < 0 || index >= childCount()) return;
  panes_[index].minimum = minimum;
  panes_[index].size = std::max(minimum, size);
  notify(this, 0);
  layoutChildren();
}

void MuSplitter::setPaneSize(int32_t size, int32_t index) {
  if (index < 0 || index >= childCount()) return;
  panes_[index].size = std::max(panes_[index].minimum, size);
  layoutChildren();
  notify(this, 0);
}

int32_t MuSplitter::dividerPos(int32_t index) {
  PLAT_ASSERT(index >= 0 && "index >= 0");
  PLAT_ASSERT(index < (int)panes_.size() - 1 && "index < (int)children.size() -1");
  MuElement* e = panes_[index].element.get();
  return along(e->position()) + (e->isShown() ? axis(e->size()) : 0);
}

int32_t MuSplitter::dividerWidth(int32_t index) {
  PLAT_ASSERT(index >= 0 && "index >= 0");
  PLAT_ASSERT(index < (int)panes_.size() - 1 && "index < (int)children.size() - 1");
  return panes_[index].element->isShown() ? dividerThickness() : 0;
}

std::vector<int32_t> MuSplitter::paneSizes() {
  std::vector<int32_t> out;
  for (Pane& p : panes_) out.push_back(p.element->isShown() ? p.size : 0);
  return out;
}

std::vector<int32_t> MuSplitter::dividerEnds() {
  std::vector<int32_t> out;
  int32_t sum = 0;
  for (int32_t i = 0; i + 1 < childCount(); ++i) {
    sum += (panes_[i].element->isShown() ? panes_[i].size : 0) + dividerWidth(i);
    out.push_back(sum);
  }
  return out;
}

int32_t MuSplitter::minExtentAfter(int32_t index) {
  int32_t sum = 0;
  for (int32_t i = index + 1; i < childCount(); ++i)
    if (panes_[i].element->isShown()) sum += panes_[i].minimum + dividerThickness();
  return sum;
}

int32_t MuSplitter::textWidth(int32_t height) {
  int32_t n = childCount(), total = (n - 1) * dividerThickness();
  if (sideBySide()) {
    for (Pane& p : panes_) total += keepPaneSizes_ ? p.size : p.minimum;
    return total;
  }
  int32_t widest = 0;
  for (Pane& p : panes_) widest = std::max(widest, p.element->textWidth(-1));
  return widest + total;
}

int32_t MuSplitter::textHeight(int32_t width) {
  int32_t n = childCount(), total = (n - 1) * dividerThickness();
  if (!sideBySide()) {
    for (Pane& p : panes_) total += keepPaneSizes_ ? p.size : p.minimum;
    return total;
  }
  int32_t tallest = 0;
  for (Pane& p : panes_) tallest = std::max(tallest, p.element->textHeight(-1));
  return tallest + total;
}

void MuSplitter::layoutChildren() {
  Size s = size();
  int32_t total = axis(s);
  bool visible = isVisible();
  int32_t last = -1, shown = 0, minimums = 0;
  for (int32_t i = 0; i < childCount(); ++i) {
    if (!panes_[i].element->isShown()) continue;
    last = i;
    ++shown;
    minimums += panes_[i].minimum;
  }
  bool fits = shown * dividerThickness() + minimums <= total;
  int32_t pos = 0;
  for (int32_t k = 0; k < childCount(); ++k) {
    Pane& p = panes_[k];
    if (!p.element->isShown()) continue;
    int32_t length = k == last ? total - pos : p.size;
    if (visible && !keepPaneSizes_ && fits) {
      int32_t rest = pos + minExtentAfter(k);
      if (total - rest < length) {
        length = std::max(total - rest, p.minimum);
        p.size = length;
        notify(this, 0);
      }
    }
    if (sideBySide()) {
      p.element->setSize({length, s.height});
      p.element->setPosition({pos, 0});
    } else {
      p.element->setSize({s.width, length});
      p.element->setPosition({0, pos});
    }
    pos += length + dividerThickness();
  }
}

int32_t MuSplitter::dividerAt(int32_t p) {
  if (childCount() < 2) return -1;
  for (int32_t i = 0; i + 1 < childCount(); ++i) {
    MuElement* a = panes_[i].element.get();
    MuElement* b = panes_[i + 1].element.get();
    if (along(a->position()) + axis(a->size()) <= p && along(b->position()) > p) return i;
  }
  return -1;
}

bool MuSplitter::mouseEvent(const qvutil::MouseEvent& event) {
  int32_t p = sideBySide() ? event.x : event.y;
  if (!dragging_ && event.kind != qvutil::MouseEvent::kLeft) active_ = dividerAt(p);
  switch (event.kind) {
    case qvutil::MouseEvent::kPressed:
      if (active_ < 0 || dragging_) return false;
      dragging_ = true;
      dragStart_ = p;
      dragStartSize_ = panes_[active_].size;
      beginDrag();
      return true;
    case qvutil::MouseEvent::kMoved: {
      if (active_ < 0) return false;
      if (!dragging_) {
        hover({event.x, event.y});
        return true;
      }
      int32_t wanted = p - dragStart_ + dragStartSize_;
      Pane& pane = panes_[active_];
      if (wanted == pane.size) return false;
      pane.size = std::max(pane.minimum, wanted);
      layoutChildren();
      notify(this, 0);
      Size s = size();
      invalidate({0, 0, s.width, s.height});
      return true;
    }
    case qvutil::MouseEvent::kClicked:
      if (!dragging_) return false;
      endDrag();
      active_ = -1;
      dragging_ = false;
      return true;
    default:
      return false;
  }
}

plat::DString MuSplitter::describe() {
  plat::DString s = MuElement::describe();
  s.append("element Splitter\n\n");
  return s;
}

}  // namespace mui
