/*
 * Places children in a row or column and works out how much room they would like. Along the main
 * axis a child takes its natural size, a fixed size or a weighted share of what is left; across
 * it, the child fills the layout or is aligned at its preferred size. Layouts nest: setSize lays
 * out the children, whose own setSize may do the same one level down, and measures recurse
 * likewise, sharing answers through one global cache. Adding or removing a child, or changing its
 * mode, lays out nothing by itself.
 */
#include "mui/MuLayout.h"

#include <algorithm>
#include <unordered_map>

#include "mui/Mui.h"
#include "plat/Assert.h"

namespace mui {

MuLayoutFactory muLayoutFactory = nullptr;
uint64_t MuLayout::measureCalls = 0;

namespace {

constexpr uint32_t kSizingMask = 0x0f;
constexpr uint32_t kAlignMask = 0xf0;

// Nested layouts ask each child the same measure once per level above it;
// during one pass (a layout or a measure from outside) the answers are kept.
struct PassCache {
  struct Key {
    MuElement* element;
    int32_t argument;
    bool width;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.element) ^ (size_t(uint32_t(k.argument)) << 1) ^ k.width;
    }
  };
  int depth = 0;
  std::unordered_map<Key, int32_t, Hash> values;
};
PassCache gPass;

// Nested passes only count; the outermost one clears the values. They must not live longer, as
// content may change and a freed element's address may come back as another element's.
struct Pass {
  Pass() { ++gPass.depth; }
  ~Pass() {
    if (--gPass.depth == 0) gPass.values.clear();
  }
};

int32_t cachedMeasure(MuElement* child, bool width, int32_t argument) {
  auto [it, added] = gPass.values.try_emplace({child, argument, width}, 0);
  if (added) {
    ++MuLayout::measureCalls;
    it->second = width ? child->textWidth(argument) : child->textHeight(argument);
  }
  return it->second;
}

// Multiplies in 64 bits so that a large weight cannot overflow, and rounds toward zero: three
// weights of 1 in 100 pixels get 33 each, and one pixel stays unused.
int32_t share(int32_t weight, int32_t left, int32_t weights) {
  return weights ? int32_t(int64_t(weight) * left / weights) : 0;
}

}  // namespace

MuLayout* MuLayout::create(MuContainer* parent, const char* name, uint32_t orientation) {
  PLAT_ASSERT(muLayoutFactory);
  std::unique_ptr<MuLayout> made = muLayoutFactory(parent, name, orientation);
  MuLayout* layout = made.get();
  if (parent) parent->addChild(std::move(made));
  return layout;
}

MuLayout::MuLayout(MuContainer* parent, const char* name, uint32_t orientation)
    : MuContainer(parent, name),
      spacing(Mui::metricPixels(kMetricSpacing)),
      orientation_(orientation) {}

MuLayout::~MuLayout() { deleteChildren(); }

void MuLayout::setSize(Size size) {
  // Stored first because layoutChildren reads size().
  MuElement::setSize(size);
  layoutChildren();
}

int32_t MuLayout::mainMeasure(MuElement* child, int32_t cross) {
  return cachedMeasure(child, horizontal(), cross);
}

int32_t MuLayout::crossMeasure(MuElement* child, int32_t main) {
  return cachedMeasure(child, !horizontal(), main);
}

int32_t MuLayout::mainPreference(int32_t cross) {
  int32_t n = 0, fixed = 0, weights = 0, perWeight = 0;
  for (Entry& e : children_) {
    if (!e.element->isShown()) continue;
    ++n;
    switch (e.mode & kSizingMask) {
      case kFixed:
        fixed += e.size;
        break;
      case kStretch:
        weights += e.size;
        // The neediest child sets the size of one weight: preferences of 30 at weight 1 and 100 at
        // weight 2 give 30 and 50, so 50 per weight and 150 for both. A weight of 0 is skipped, as
        // it cannot divide.
        if (e.size > 0)
          perWeight = std::max(perWeight, mainMeasure(e.element.get(), cross) / e.size);
        break;
      default:
        fixed += mainMeasure(e.element.get(), cross);
    }
  }
  // An empty row answers minus one gap, cancelling its own in a parent row.
  return weights * perWeight + fixed + (n - 1) * spacing;
}

// Goes over the children twice because a stretch child's measure depends on its share, known only
// once the others are summed. With main 200, spacing 10, a natural child of 50 and weights 1 and
// 2, left is 130 and the shares are 43 and 86.
int32_t MuLayout::crossPreference(int32_t main) {
  int32_t n = 0, used = 0, weights = 0, result = 0;
  for (Entry& e : children_) {
    if (!e.element->isShown()) continue;
    ++n;
    uint32_t sizing = e.mode & kSizingMask;
    if (sizing == kStretch) {
      weights += e.size;
      continue;
    }
    // The cross size is what is being sought, so a natural child is measured with 0 in its place.
    int32_t m = sizing == kFixed ? e.size : mainMeasure(e.element.get(), 0);
    result = std::max(result, crossMeasure(e.element.get(), m));
    used += m;
  }
  if (n == 0 || weights == 0) return result;
  int32_t left = main - used - (n - 1) * spacing;  // may be negative
  for (Entry& e : children_) {
    if (e.element->isShown() && (e.mode & kSizingMask) == kStretch)
      result = std::max(result, crossMeasure(e.element.get(), share(e.size, left, weights)));
  }
  return result;
}

int32_t MuLayout::textWidth(int32_t height) {
  Pass pass;
  return horizontal() ? mainPreference(height) : crossPreference(height);
}

int32_t MuLayout::textHeight(int32_t width) {
  Pass pass;
  return horizontal() ? crossPreference(width) : mainPreference(width);
}

// In 300 pixels with spacing 10, a natural child of 80 and a fixed one of 40 leave 150 for two
// children of weight 1. Those get 75 each, and the four start at 0, 90, 140 and 225.
void MuLayout::layoutChildren() {
  if (orientation_ != kVertical && orientation_ != kHorizontal) return;
  Pass pass;
  Size own = size();
  bool row = horizontal();
  int32_t mainSize = row ? own.width : own.height;
  int32_t crossSize = row ? own.height : own.width;
  int32_t n = 0, fixed = 0, weights = 0;
  for (Entry& e : children_) {
    if (!e.element->isShown()) continue;
    ++n;
    switch (e.mode & kSizingMask) {
      case kNatural:
        // The measured size replaces whatever size setChildMode gave a natural child.
        e.size = mainMeasure(e.element.get(), crossSize);
        fixed += e.size;
        break;
      case kFixed:
        fixed += e.size;
        break;
      default:
        weights += e.size;
    }
  }
  int32_t left = std::max(0, mainSize - fixed - (n - 1) * spacing);
  int32_t at = 0;
  for (Entry& e : children_) {
    if (!e.element->isShown()) continue;
    int32_t main = (e.mode & kSizingMask) == kStretch ? share(e.size, left, weights) : e.size;
    int32_t cross = crossSize;
    int32_t offset = 0;
    // Without alignment bits the child fills the cross size. With them it shrinks to its
    // preference when that is smaller: in 40, a preference of 16 starts at 0, 12 or 24 for start,
    // centre or end.
    if (uint32_t align = e.mode & kAlignMask) {
      int32_t p = crossMeasure(e.element.get(), main);
      if (crossSize > p) {
        cross = p;
        offset = align == kEnd ? crossSize - p : align == kCentre ? (crossSize - p) / 2 : 0;
      }
    }
    MuElement* c = e.element.get();
    if (row) {
      c->setPosition({at, offset});
      c->setSize({main, cross});
    } else {
      c->setPosition({offset, at});
      c->setSize({cross, main});
    }
    at += main + spacing;
  }
}

void MuLayout::checkLayout(LayoutReporter& reporter) {
  if (!children_.empty()) {
    bool row = horizontal();
    Size own = size();
    int32_t limit = row ? own.width : own.height;
    int32_t extent = 0;
    for (Entry& e : children_) {
      if (!e.element->isShown()) continue;
      Size s = e.element->size();
      // Ends are summed from sizes, not read from positions: two children of 60 with spacing 8 end
      // at 60 and 128, so a limit of 100 reports the second with 28.
      int32_t end = extent + (row ? s.width : s.height);
      if (end > limit) {
        plat::DString msg(
            row ? "Overflowing H layout by %d units" : "Overflowing V layout by %d units",
            end - limit);
        reporter.report(e.element.get(), msg.c_str());
      }
      extent = end + spacing;
    }
  }
  MuContainer::checkLayout(reporter);
}

plat::DString MuLayout::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Layout\ntype %s\n", horizontal() ? "Horizontal" : "Vertical");
  return s;
}

MuElement* MuLayout::childAt(int32_t index) {
  int32_t n = int32_t(children_.size());
  if (index < 0) index += n;
  return index >= 0 && index < n ? children_[index].element.get() : nullptr;
}

void MuLayout::addChild(std::unique_ptr<MuElement> element) {
  PLAT_ASSERT(element);
  // defaultMode is read at this moment; changing it later affects only children added after that.
  children_.push_back({std::move(element), defaultMode, 1});
}

std::vector<MuLayout::Entry>::iterator MuLayout::find(MuElement* child) {
  return std::find_if(children_.begin(), children_.end(),
                      [child](const Entry& e) { return e.element.get() == child; });
}

void MuLayout::removeChild(MuElement* element) {
  auto i = find(element);
  if (i != children_.end()) children_.erase(i);
}

void MuLayout::deleteChildren() {
  while (!children_.empty()) {
    // The entry leaves the list before the child dies, so a destructor that looks at the layout
    // does not find its own element there.
    std::unique_ptr<MuElement> last = std::move(children_.back().element);
    children_.pop_back();
    last.reset();
  }
}

void MuLayout::setChildMode(MuElement* child, uint32_t mode, int32_t size) {
  auto i = find(child);
  if (i == children_.end()) {
    const auto& children = children_;
    plat::DString c = child ? child->path() : plat::DString();
    plat::DString l = path();
    PLAT_ASSERTF(i != children.end(), "Element '%s' is not a child of '%s'", c.c_str(), l.c_str());
  }
  // size means pixels for a fixed child and a weight for a stretch one.
  i->mode = mode;
  i->size = size;
}

void MuLayout::moveChild(MuElement* child, int where, MuElement* reference) {
  auto i = find(child);
  {
    const auto& children = children_;
    PLAT_ASSERT(i != children.end());
  }
  Entry moved = std::move(*i);
  children_.erase(i);
  auto at = children_.end();
  if (where == kFirst) {
    at = children_.begin();
  } else if (where == kBefore || where == kAfter) {
    // Looked up after the erase, which invalidates earlier iterators. If the reference is not
    // found, as when it is the moved child itself, the child goes last.
    at = find(reference);
    if (at != children_.end() && where == kAfter) ++at;
  }
  children_.insert(at, std::move(moved));
  childrenReordered();
  layoutChildren();
}

MuElement* MuLayout::addIndent(bool stretchRest) {
  MuSpacer* indent = MuSpacer::create(this, 0, 0);
  // The gap after the spacer counts toward the indent: a metric of 20 with spacing 8 makes a
  // spacer of 12.
  setChildMode(indent, kFixed, Mui::metricPixels(kMetricIndent) - spacing);
  if (stretchRest) defaultMode = kStretch;
  return indent;
}

MuSpacer* MuSpacer::create(MuContainer* parent, int32_t width, int32_t height) {
  auto made = std::make_unique<MuSpacer>(parent, width, height);
  MuSpacer* spacer = made.get();
  if (parent) parent->addChild(std::move(made));
  return spacer;
}

plat::DString MuSpacer::describe() {
  return plat::DString("%d,%d %dx%d", pos_.x, pos_.y, size().width, size().height);
}

}  // namespace mui
