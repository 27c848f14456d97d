#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuContainer.h"

namespace mui {

// A container of one child that draws a group box, a header or footer
// line, a border or nothing around it, with a margin between its edge and
// the child.
class MuFrame : public MuContainerSingle {
 public:
  static constexpr uint32_t kPlain = 0;
  static constexpr uint32_t kTitled = 1;
  static constexpr uint32_t kHeader = 2;  // a line along the bottom edge
  static constexpr uint32_t kFooter = 3;  // a line along the top edge
  static constexpr uint32_t kBordered = 4;

  // Made through muFrameFactory and added to the parent.
  static MuFrame* create(MuContainer* parent, const char* name, const char* label, uint32_t type);

  MuFrame(MuContainer* parent, const char* name, const char* label, uint32_t type);

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void addChild(std::unique_ptr<MuElement> element) override;
  void layoutChildren() override;
  const char* typeName() const override { return "frame"; }
  plat::DString describe() override;
  // Stores the margin; the next layout uses it.
  virtual void setMargins(Point margin) { margin_ = margin; }

  Point margins() const { return margin_; }
  uint32_t frameType() const { return type_; }

 protected:
  // Room the frame's own drawing takes inside its edges (a title), besides
  // the margin.
  virtual Rect boxInsets() { return {}; }

 private:
  // The room the frame itself takes on each axis.
  Size chrome();

  uint32_t type_;
  Point margin_;
};

using MuFrameFactory = std::unique_ptr<MuFrame> (*)(MuContainer* parent, const char* name,
                                                    const char* label, uint32_t type);
extern MuFrameFactory muFrameFactory;

}  // namespace mui
