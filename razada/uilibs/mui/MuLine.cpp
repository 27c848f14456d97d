/*
 * Builds separator lines through a replaceable factory and answers how much room they need. Across
 * the line the size is the stored thickness; along it the question goes to MuElement. The factory
 * pointer starts null, so it must be set before the first create.
 */
#include "mui/MuLine.h"

#include "mui/MuContainer.h"
#include "plat/Assert.h"

namespace mui {

MuLineFactory muLineFactory = nullptr;

MuLine* MuLine::create(MuContainer* parent, const char* name, bool horizontal, bool etched,
                       int32_t thickness) {
  PLAT_ASSERT(muLineFactory);
  std::unique_ptr<MuLine> made = muLineFactory(parent, name, horizontal, etched, thickness);
  MuLine* line = made.get();
  if (parent) parent->addChild(std::move(made));
  return line;
}

MuLine::MuLine(MuContainer* parent, const char* name, bool horizontal, bool etched,
               int32_t thickness)
    : MuElement(parent, name, nullptr),
      etched_(etched),
      horizontal_(horizontal),
      thickness_(etched ? 2 : thickness) {}

int32_t MuLine::textWidth(int32_t height) {
  return horizontal_ ? MuElement::textWidth(height) : thickness_;
}

int32_t MuLine::textHeight(int32_t width) {
  return horizontal_ ? thickness_ : MuElement::textHeight(width);
}

void MuLine::setThickness(int32_t pixels) {
  // An etched line ignores the request: setThickness(5) leaves it at 2, as the constructor does,
  // while a coloured line becomes 5.
  thickness_ = etched_ ? 2 : pixels;
  refresh();
}

plat::DString MuLine::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Line\ntype %s type %s\n", horizontal_ ? "horizontal" : "vertical",
            etched_ ? "etched" : "color");
  return s;
}

}  // namespace mui
