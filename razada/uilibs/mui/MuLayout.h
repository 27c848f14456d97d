#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mui/MuContainer.h"

namespace mui {

// A row or column of children with a fixed gap between shown ones. Each
// child has a sizing mode along the main axis and an alignment across it.
class MuLayout : public MuContainer {
 public:
  static constexpr uint32_t kVertical = 0;
  static constexpr uint32_t kHorizontal = 1;

  // Sizing, bits 0-3.
  static constexpr uint32_t kNatural = 0;
  static constexpr uint32_t kFixed = 1;
  static constexpr uint32_t kStretch = 2;
  // Cross alignment, bits 4-7.
  static constexpr uint32_t kFill = 0x00;
  static constexpr uint32_t kStart = 0x10;
  static constexpr uint32_t kEnd = 0x20;
  static constexpr uint32_t kCentre = 0x30;

  // Where moveChild puts a child.
  static constexpr int kFirst = 0;
  static constexpr int kLast = 1;
  static constexpr int kBefore = 2;
  static constexpr int kAfter = 3;

  // Made through muLayoutFactory and added to the parent.
  static MuLayout* create(MuContainer* parent, const char* name, uint32_t orientation);

  MuLayout(MuContainer* parent, const char* name, uint32_t orientation);
  ~MuLayout() override;

  void setSize(Size size) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "layout"; }
  plat::DString describe() override;
  void checkLayout(LayoutReporter& reporter) override;
  MuElement* childAt(int32_t index) override;
  int32_t childCount() override { return int32_t(children_.size()); }
  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  void layoutChildren() override;
  void deleteChildren() override;
  // Sets the child's mode and size (the fixed size or the weight); does not
  // lay out again.
  virtual void setChildMode(MuElement* child, uint32_t mode, int32_t size);
  virtual void childrenReordered() {}

  void moveChild(MuElement* child, int where, MuElement* reference);
  // A spacer that, with the gap behind it, is the indent metric wide; with
  // stretchRest, the children added later share the rest of the row.
  MuElement* addIndent(bool stretchRest);

  uint32_t orientation() const { return orientation_; }
  uint32_t childMode(int32_t index) const { return children_[index].mode; }
  int32_t childSize(int32_t index) const { return children_[index].size; }

  // Pixels between two shown children; the standard spacing at first.
  int32_t spacing;
  uint32_t defaultMode = 0;

  // Measures asked of children since the counter was last cleared (tests
  // and benchmarks watch nesting with it). Within one pass each child is
  // asked each question once.
  static uint64_t measureCalls;

 private:
  struct Entry {
    std::unique_ptr<MuElement> element;
    uint32_t mode;
    int32_t size;
  };
  std::vector<Entry>::iterator find(MuElement* child);
  int32_t mainMeasure(MuElement* child, int32_t cross);
  int32_t crossMeasure(MuElement* child, int32_t main);
  int32_t mainPreference(int32_t cross);
  int32_t crossPreference(int32_t main);
  bool horizontal() const { return orientation_ == kHorizontal; }

  uint32_t orientation_;
  std::vector<Entry> children_;
};

using MuLayoutFactory = std::unique_ptr<MuLayout> (*)(MuContainer* parent, const char* name,
                                                      uint32_t orientation);
extern MuLayoutFactory muLayoutFactory;

// An empty cell of a fixed preferred size, without a native peer.
class MuSpacer : public MuElement {
 public:
  static MuSpacer* create(MuContainer* parent, int32_t width, int32_t height);

  MuSpacer(MuContainer* parent, int32_t width, int32_t height)
      : MuElement(parent, nullptr, nullptr), preferred_{width, height} {}

  void setShown(bool shown) override { shown_ = shown; }
  bool isShown() override { return shown_; }
  void setSize(Size size) override { size_ = size; }
  Size size() override { return shown_ ? size_ : Size{}; }
  void setPosition(Point pos) override { pos_ = pos; }
  Point position() override { return pos_; }
  int32_t textWidth(int32_t) override { return preferred_.width; }
  int32_t textHeight(int32_t) override { return preferred_.height; }
  const char* typeName() const override { return "spacer"; }
  plat::DString describe() override;

 private:
  Size preferred_;
  Size size_;
  Point pos_;
  bool shown_ = true;
};

}  // namespace mui
