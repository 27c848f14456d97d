#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mui/MuContainer.h"

namespace mui {

// Pages of which one is shown: behind a row of tabs, or switched by the
// owner when tab-less. Each page is an element created with the pager as
// its parent. The user's tab choice and the test command "select" send
// event 0; code that switches pages sends none.
class MuPager : public MuContainer {
 public:
  // Made through muPagerFactory and added to the parent; tabless non-zero:
  // no tabs.
  static MuPager* create(MuContainer* parent, const char* name, uint32_t tabless);

  MuPager(MuContainer* parent, const char* name, uint32_t tabless);
  ~MuPager() override;

  void setSize(Size size) override;
  const char* typeName() const override { return "pager"; }
  plat::DString describe() override;
  // "index:title" per page.
  plat::DString describeItems() override;
  bool runTestCommand(const char* command, const char* argument) override;
  MuElement* childAt(int32_t index) override;
  int32_t childCount() override { return int32_t(pages_.size()); }
  // Appends a page without a title.
  void addChild(std::unique_ptr<MuElement> element) override;
  // Destroys the page; the current page keeps its element where it can.
  void removeChild(MuElement* element) override;
  // Shows the current page, hides the others.
  void layoutChildren() override;
  void deleteChildren() override;

  // An element that is not a page is ignored.
  void setPageTitle(MuElement* page, const char* title);
  // The index must be valid; sends event 0.
  void setPage(int32_t index);
  // An invalid index is ignored; sends no event.
  void selectPage(int32_t index);

  int32_t currentPage() const { return current_; }
  bool tabless() const { return tabless_ != 0; }
  const char* pageTitle(int32_t index) const;
  int32_t indexOf(MuElement* page) const;
  bool isValid(int32_t index) const { return index >= 0 && index < int32_t(pages_.size()); }

 protected:
  virtual void titleChanged(int32_t index) {}
  // Brings the native current page forward.
  virtual void showCurrentPage() {}

 private:
  struct Page {
    std::unique_ptr<MuElement> element;
    std::unique_ptr<std::string> title;  // null: none given
  };

  uint32_t tabless_;
  std::vector<Page> pages_;
  int32_t current_ = 0;
};

using MuPagerFactory = std::unique_ptr<MuPager> (*)(MuContainer* parent, const char* name,
                                                    uint32_t tabless);
extern MuPagerFactory muPagerFactory;

// A scrolled view of one child larger than itself; the scroll bars show only
// when needed. Sends no events and takes no test commands.
class MuScroll : public MuContainerSingle {
 public:
  // Style bits.
  static constexpr uint32_t kVertical = 1;
  static constexpr uint32_t kHorizontal = 2;
  static constexpr uint32_t kBezel = 4;
  // No limit on the preferred size.
  static constexpr int32_t kNoLimit = 0x7fffffff;

  // Made through muScrollFactory and added to the parent.
  static MuScroll* create(MuContainer* parent, const char* name, uint32_t style);

  MuScroll(MuContainer* parent, const char* name, uint32_t style);

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "scroll"; }
  plat::DString describe() override;
  // The child's size and the scroll bars needed, from the measures below.
  void layoutChildren() override;

  virtual Point scrollPosition() { return {}; }
  virtual void scrollTo(Point point) {}
  // The largest preferred size the area reports.
  virtual void setMaxSize(Size size) { maxSize_ = size; }
  virtual int32_t borderSize() { return 0; }
  virtual int32_t horizontalScrollerHeight() { return 0; }
  virtual int32_t verticalScrollerWidth() { return 0; }
  // Border and scroll bars as the style allows them: (width, height).
  virtual Size decorationSize();

  uint32_t scrollStyle() const { return style_; }
  Size maxSize() const { return maxSize_; }
  bool hasHorizontalScroller() const { return hScroll_; }
  bool hasVerticalScroller() const { return vScroll_; }

 protected:
  // The platform shows or hides its scroll bars.
  virtual void setScrollers(bool horizontal, bool vertical) {}

 private:
  uint32_t style_;
  Size maxSize_{kNoLimit, kNoLimit};
  bool hScroll_ = false;
  bool vScroll_ = false;
};

// Without a display: scroll bars and border of given sizes, and a scroll
// position that stays inside the child.
class MuScrollHeadless : public MuScroll {
 public:
  using MuScroll::MuScroll;

  Point scrollPosition() override { return scroll_; }
  void scrollTo(Point point) override;
  Point contentOffset() override { return {-scroll_.x, -scroll_.y}; }
  int32_t borderSize() override { return (scrollStyle() & kBezel) ? border : 0; }
  int32_t horizontalScrollerHeight() override { return scroller; }
  int32_t verticalScrollerWidth() override { return scroller; }

  int32_t border = 1;
  int32_t scroller = 15;

 private:
  Point scroll_;
};

using MuScrollFactory = std::unique_ptr<MuScroll> (*)(MuContainer* parent, const char* name,
                                                      uint32_t style);
extern MuScrollFactory muScrollFactory;

}  // namespace mui
