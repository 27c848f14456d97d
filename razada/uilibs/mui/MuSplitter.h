#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mui/MuContainer.h"

namespace mui {

// Panes side by side (orientation 0) or stacked (1) with a divider between
// neighbouring shown panes; dragging a divider resizes the pane before it,
// never below its minimum, and the last shown pane takes the rest.
class MuSplitter : public MuContainer {
 public:
  static constexpr uint32_t kSideBySide = 0;
  static constexpr uint32_t kStacked = 1;

  // Styles: 0 plain, 5 pixels; 1 plain, 3 pixels; 2 etched, 3 pixels.
  static MuSplitter* create(MuContainer* parent, const char* name, uint32_t orientation,
                            uint32_t dividerStyle, bool keepPaneSizes);

  MuSplitter(MuContainer* parent, const char* name, uint32_t orientation, uint32_t dividerStyle,
             bool keepPaneSizes);
  ~MuSplitter() override;

  void setSize(Size size) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "splitter"; }
  plat::DString describe() override;
  bool mouseEvent(const qvutil::MouseEvent& event) override;
  MuElement* childAt(int32_t index) override;
  int32_t childCount() override { return int32_t(panes_.size()); }
  void relayout() override;
  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  void layoutChildren() override;
  void deleteChildren() override;

  int32_t dividerThickness() const { return style_ == 0 ? 5 : 3; }
  virtual void setPaneShown(bool shown, int32_t index);
  virtual void beginDrag() = 0;
  virtual void endDrag() = 0;
  virtual void hover(Point point) {}

  void setPaneSizes(int32_t index, int32_t minimum, int32_t size);
  void setPaneSize(int32_t size, int32_t index);
  int32_t dividerPos(int32_t index);
  int32_t dividerWidth(int32_t index);
  std::vector<int32_t> paneSizes();
  std::vector<int32_t> dividerEnds();
  int32_t minExtentAfter(int32_t index);
  // The divider at a coordinate along the axis; -1 for none.
  int32_t dividerAt(int32_t p);

  uint32_t orientation() const { return orientation_; }
  uint32_t dividerStyle() const { return style_; }
  bool dragging() const { return dragging_; }

 protected:
  struct Pane {
    int32_t minimum;
    int32_t size;
    std::unique_ptr<MuElement> element;
  };
  bool sideBySide() const { return orientation_ == kSideBySide; }
  int32_t natural(MuElement* e);
  int32_t axis(Size s) const { return sideBySide() ? s.width : s.height; }
  int32_t along(Point p) const { return sideBySide() ? p.x : p.y; }

  std::vector<Pane> panes_;

 private:
  uint32_t orientation_;
  uint32_t style_;
  bool keepPaneSizes_;
  bool dragging_ = false;
  int32_t active_ = -1;
  int32_t dragStart_ = 0;
  int32_t dragStartSize_ = 0;
};

using MuSplitterFactory = std::unique_ptr<MuSplitter> (*)(MuContainer* parent, const char* name,
                                                          uint32_t orientation,
                                                          uint32_t dividerStyle,
                                                          bool keepPaneSizes);
extern MuSplitterFactory muSplitterFactory;

// The splitter without a display: it counts its drags.
class MuSplitterHeadless : public MuSplitter {
 public:
  using MuSplitter::MuSplitter;
  void beginDrag() override { ++drags; }
  void endDrag() override { ++drops; }
  int drags = 0;
  int drops = 0;
};

}  // namespace mui
