#include "mui/MuPager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plat/Assert.h"

namespace mui {

MuPagerFactory muPagerFactory = nullptr;
MuScrollFactory muScrollFactory = nullptr;

MuPager* MuPager::create(MuContainer* parent, const char* name, uint32_t tabless) {
  PLAT_ASSERT(muPagerFactory);
  std::unique_ptr<MuPager> made = muPagerFactory(parent, name, tabless);
  MuPager* pager = made.get();
  if (parent) parent->addChild(std::move(made));
  return pager;
}

MuPager::MuPager(MuContainer* parent, const char* name, uint32_t tabless)
    : MuContainer(parent, name), tabless_(tabless) {}

MuPager::~MuPager() { pages_.clear(); }

void MuPager::setSize(Size size) {
  MuElement::setSize(size);
  layoutChildren();
}

plat::DString MuPager::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Pager\npage %d\n", current_);
  return s;
}

plat::DString MuPager::describeItems() {
  plat::DString s;
  for (size_t i = 0; i < pages_.size(); ++i)
    s.appendf("%d:%s\n", int(i), pages_[i].title ? pages_[i].title->c_str() : "");
  return s;
}

bool MuPager::runTestCommand(const char* command, const char* argument) {
  // The pager's own state: a locked control on a page does not lock the tabs.
  if (flags() & (kDisabled | kLocked)) return false;
  if (!command || std::strcmp(command, kCmdSelect) != 0 || !argument) return false;
  int32_t index = std::atoi(argument);
  if (isValid(index)) {
    current_ = index;
    layoutChildren();
    showCurrentPage();
  }
  // Sent whether or not the index was a page's.
  notify(this, kEventChanged);
  return true;
}

MuElement* MuPager::childAt(int32_t index) {
  int32_t n = childCount();
  if (index < 0) index += n;
  return index >= 0 && index < n ? pages_[index].element.get() : nullptr;
}

void MuPager::addChild(std::unique_ptr<MuElement> element) {
  PLAT_ASSERT(element);
  pages_.push_back({std::move(element), nullptr});
  layoutChildren();
}

int32_t MuPager::indexOf(MuElement* page) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].element.get() == page) return int32_t(i);
  return -1;
}

void MuPager::removeChild(MuElement* element) {
  auto i = std::find_if(pages_.begin(), pages_.end(),
                        [element](const Page& p) { return p.element.get() == element; });
  PLAT_ASSERT(i != pages_.end());
  int32_t index = int32_t(i - pages_.begin());
  // Out of the vector first: the page's destructor may ask the pager.
  Page gone = std::move(*i);
  pages_.erase(i);
  gone.element.reset();
  if (index <= current_) current_ = std::max(0, current_ - 1);
  layoutChildren();
}

void MuPager::layoutChildren() {
  for (size_t i = 0; i < pages_.size(); ++i) pages_[i].element->setShown(int32_t(i) == current_);
}

void MuPager::deleteChildren() {
  while (!pages_.empty()) {
    Page gone = std::move(pages_.back());
    pages_.pop_back();
    gone.element.reset();
    current_ = std::max(0, std::min(current_, int32_t(pages_.size()) - 1));
  }
}

void MuPager::setPageTitle(MuElement* page, const char* title) {
  int32_t index = indexOf(page);
  if (index < 0) return;
  std::unique_ptr<std::string>& t = pages_[index].title;
  const char* now = t ? t->c_str() : nullptr;
  if ((!now && !title) || (now && title && std::strcmp(now, title) == 0)) return;
  if (title)
    t = std::make_unique<std::string>(title);
  else
    t.reset();
  titleChanged(index);
}

const char* MuPager::pageTitle(int32_t index) const {
  if (!isValid(index) || !pages_[index].title) return nullptr;
  return pages_[index].title->c_str();
}

void MuPager::setPage(int32_t index) {
  PLAT_ASSERT(isValid(index));
  current_ = index;
  layoutChildren();
  notify(this, kEventChanged);
}

void MuPager::selectPage(int32_t index) {
  if (!isValid(index)) return;
  current_ = index;
  layoutChildren();
  showCurrentPage();
}

// ---- scroll areas ----

namespace {

// A practically unbounded length.
constexpr int32_t kUnbounded = (1 << 30) - 1;

}  // namespace

MuScroll* MuScroll::create(MuContainer* parent, const char* name, uint32_t style) {
  PLAT_ASSERT(muScrollFactory);
  std::unique_ptr<MuScroll> made = muScrollFactory(parent, name, style);
  MuScroll* scroll = made.get();
  if (parent) parent->addChild(std::move(made));
  return scroll;
}

MuScroll::MuScroll(MuContainer* parent, const char* name, uint32_t style)
    : MuContainerSingle(parent, name), style_(style) {}

Size MuScroll::decorationSize() {
  int32_t border = (style_ & kBezel) ? borderSize() : 0;
  return {2 * border + ((style_ & kVertical) ? verticalScrollerWidth() : 0),
          2 * border + ((style_ & kHorizontal) ? horizontalScrollerHeight() : 0)};
}

int32_t MuScroll::textWidth(int32_t height) {
  Size d = decorationSize();
  MuElement* child = childAt(0);
  if (!child) return std::min(maxSize_.width, d.width);
  int32_t h = (style_ & kVertical) ? kUnbounded : height;
  return std::min(maxSize_.width, d.width + child->textWidth(h - d.height));
}

int32_t MuScroll::textHeight(int32_t width) {
  Size d = decorationSize();
  MuElement* child = childAt(0);
  if (!child) return std::min(maxSize_.height, d.height);
  int32_t w = (style_ & kHorizontal) ? kUnbounded : width;
  return std::min(maxSize_.height, d.height + child->textHeight(w - d.width));
}

plat::DString MuScroll::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Scroll\nstyle %d\n", int(style_));
  return s;
}

void MuScroll::layoutChildren() {
  MuElement* child = childAt(0);
  if (!child) return;
  int32_t border = (style_ & kBezel) ? borderSize() : 0;
  Size own = size();
  Size a{own.width - 2 * border, own.height - 2 * border};
  Size k = a;
  bool h = false, v = false;
  if ((style_ & kVertical) && child->textHeight(a.width) > a.height) {
    a.width -= verticalScrollerWidth();
    k.width = a.width;
    k.height = std::max(k.height, child->textHeight(k.width));
    v = true;
  }
  if ((style_ & kHorizontal) && child->textWidth(k.height) > a.width) {
    a.height -= horizontalScrollerHeight();
    if (!v) k.height = a.height;
    k.width = std::max(k.width, child->textWidth(k.height));
    h = true;
  }
  // The horizontal bar may have taken the room that made a vertical one
  // unnecessary.
  if ((style_ & kVertical) && !v && child->textHeight(k.width) > a.height) {
    a.width -= verticalScrollerWidth();
    if (!h) k.width = a.width;
    k.height = std::max(k.height, child->textHeight(k.width));
    v = true;
  }
  hScroll_ = h;
  vScroll_ = v;
  setScrollers(h, v);
  child->setSize(k);
}

void MuScrollHeadless::scrollTo(Point point) {
  MuElement* child = childAt(0);
  Size k = child ? child->size() : Size{};
  Size own = size();
  auto clamp = [](int32_t v, int32_t room) { return std::max(0, std::min(v, room)); };
  scroll_ = {clamp(point.x, k.width - own.width), clamp(point.y, k.height - own.height)};
}

}  // namespace mui
