#pragma once

#include <memory>

#include "plat/Markup.h"
#include "ui/pango/AttrString.h"

namespace ui {

// Marked-up text (the platform's small HTML-like markup) as one styled
// string: each paragraph's runs in their styles and links, the paragraph's
// alignment and paddings, and between paragraphs a line break followed by a
// half-height one. Bad markup is logged by the parser and leaves the string
// empty.
class AttrStringMarkup : public AttrString, private plat::Markup::Handler {
 public:
  // Null markup gives an empty string.
  explicit AttrStringMarkup(const char* markup);
  ~AttrStringMarkup() override;

 private:
  void beginParagraph(int32_t alignment, float leftPadding, float rightPadding) override;
  void endParagraph(bool last) override;
  void text(const plat::Markup::Style& style, const char* text) override;
  void link(const plat::Markup::Style& style, const char* url, const char* text) override;
  void end() override {}

  AttrString& paragraph();

  std::unique_ptr<AttrString> paragraph_;  // null between paragraphs
  plat::Markup::Style style_;              // of the latest run
  float leftPadding_ = 0;                  // in units of the font size
  float rightPadding_ = 0;
  int32_t alignment_ = 0;
};

}  // namespace ui
