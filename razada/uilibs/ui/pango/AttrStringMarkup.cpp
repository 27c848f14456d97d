/*
 * Builds one styled string from parser callbacks made during construction. Runs and links gather
 * in a separate paragraph string, because a paragraph style covers the whole string it is set on;
 * endParagraph styles that string, adds the gap and appends it to this one.
 */
#include "ui/pango/AttrStringMarkup.h"

namespace ui {

namespace {

// The colour of runs whose style names none.
constexpr const char* kTextColour = "contentText";

}  // namespace

AttrStringMarkup::AttrStringMarkup(const char* markup) : AttrString("") {
  if (markup) plat::Markup::parser().parse(markup, this);
}

AttrStringMarkup::~AttrStringMarkup() = default;

AttrString& AttrStringMarkup::paragraph() {
  // Covers runs that arrive without a beginParagraph.
  if (!paragraph_) paragraph_ = std::make_unique<AttrString>("");
  return *paragraph_;
}

void AttrStringMarkup::beginParagraph(int32_t alignment, float leftPadding, float rightPadding) {
  alignment_ = alignment;
  leftPadding_ = leftPadding;
  rightPadding_ = rightPadding;
  paragraph_ = std::make_unique<AttrString>("");
}

void AttrStringMarkup::text(const plat::Markup::Style& style, const char* text) {
  style_ = style;
  paragraph().append(AttrString(text ? text : "", nullptr, style, kTextColour));
}

void AttrStringMarkup::link(const plat::Markup::Style& style, const char* url, const char* text) {
  style_ = style;
  const char* shown = text ? text : url;
  AttrString run(shown ? shown : "", nullptr, style, kTextColour);
  // Follows the constructor, which leaves colour and underline out for link styles. The shown text
  // doubles as the tooltip.
  run.setLink(url, shown, style.colour.get());
  paragraph().append(run);
}

void AttrStringMarkup::endParagraph(bool last) {
  AttrString& p = paragraph();
  // Paddings count in the size of the paragraph's latest font.
  const float unit = static_cast<float>(pointSizeFor(style_.size));
  // With a default size of 10 and a style size of 120, unit is 10: a left padding of 2 indents by
  // 20 points, and the half-height break below is 5 points.
  ParagraphStyle s = p.paragraphStyle();
  s.firstLineHeadIndent = leftPadding_ * unit;
  s.headIndent = leftPadding_ * unit;
  s.tailIndent = rightPadding_ * unit;
  s.alignment =
      alignment_ >= 0 && alignment_ <= 3 ? static_cast<TextAlign>(alignment_) : TextAlign::kLeft;
  p.setParagraphStyle(s);
  if (!last) {
    // A line break, then a half-height one: the gap between paragraphs.
    p.append(AttrString("\n", nullptr, style_, kTextColour));
    p.append(AttrString("\n", nullptr, true, unit / 2));
  }
  append(p);
  paragraph_.reset();
}

}  // namespace ui
