#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuElement.h"

namespace mui {

// A separator: a horizontal or vertical line in one colour, or etched in
// two tones (always 2 pixels thick).
class MuLine : public MuElement {
 public:
  // Made through muLineFactory and added to the parent.
  static MuLine* create(MuContainer* parent, const char* name, bool horizontal, bool etched,
                        int32_t thickness);

  MuLine(MuContainer* parent, const char* name, bool horizontal, bool etched, int32_t thickness);

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "line"; }
  plat::DString describe() override;
  virtual void setThickness(int32_t pixels);

  bool etched() const { return etched_; }
  bool horizontal() const { return horizontal_; }
  int32_t thickness() const { return thickness_; }

 private:
  bool etched_;
  bool horizontal_;
  int32_t thickness_;
};

using MuLineFactory = std::unique_ptr<MuLine> (*)(MuContainer* parent, const char* name,
                                                  bool horizontal, bool etched, int32_t thickness);
extern MuLineFactory muLineFactory;

}  // namespace mui
