#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mui/MuElement.h"
#include "muimisc/TokenElem.h"

namespace muimisc {

// A horizontal bar filled from the left in proportion to a 16-bit value
// (65535 is full). Drawn with cairo, the same headless as on screen; it is
// drawn again only when the filled width changes.
class ProgressBar : public mui::MuElement {
 public:
  static constexpr uint32_t kFull = 65535;

  // Made through progressBarFactory and added to the parent.
  static ProgressBar* create(mui::MuContainer* parent, const char* name);

  ProgressBar(mui::MuContainer* parent, const char* name);

  void setSize(mui::Size size) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "progressBar"; }
  // The value as a truncated percentage: "49%".
  plat::DString describeItems() override;
  bool runTestCommand(const char* command, const char* argument) override { return false; }

  void setValue(uint16_t value);
  uint16_t value() const { return value_; }
  uint32_t filled() const { return filled_; }
  // The times the bar asked to be drawn again.
  int redraws() const { return redraws_; }

  void paint(cairo_t* cr, mui::Size size);

 private:
  uint32_t fillFor(uint32_t value);
  void redraw();

  uint32_t filled_ = 0;
  uint16_t value_ = 0;
  std::string barColour_ = "#288cf4";
  std::string trackColour_ = "#d0d0d0";
  int redraws_ = 0;
};

using ProgressBarFactory = std::unique_ptr<ProgressBar> (*)(mui::MuContainer* parent,
                                                            const char* name);
extern ProgressBarFactory progressBarFactory;

class ProgressBarHeadless : public ProgressBar {
 public:
  using ProgressBar::ProgressBar;
  ControlImage render();
};

}  // namespace muimisc
