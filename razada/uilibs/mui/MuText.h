#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mui/MuElement.h"
#include "plat/Markup.h"
#include "ui/pango/TextMeasure.h"

namespace mui {

// Rich text in the dialogs' markup; clicks on its links go to the link
// callback. The markup is the element's label.
class MuText : public MuElement, private plat::Markup::Handler {
 public:
  // text is plain text: it is escaped before it becomes markup. The
  // callback is not owned and must outlive the element.
  static MuText* create(MuContainer* parent, const char* name, const char* text,
                        plat::Markup::LinkCallback* callback, bool selectable);
  // Plain text, right aligned; selectable, without links.
  static MuText* createRightAligned(MuContainer* parent, const char* name, const char* text);
  // Plain text in bold; selectable, without links.
  static MuText* createBold(MuContainer* parent, const char* name, const char* text);

  MuText(MuContainer* parent, const char* name, plat::Markup::LinkCallback* callback,
         bool selectable);

  const char* typeName() const override { return "text"; }
  plat::DString describe() override;
  // "click" with a link index calls the callback with that link's target.
  bool runTestCommand(const char* command, const char* argument) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  // Sets the markup and collects its link targets in order.
  virtual void setText(const char* markup);
  virtual void addLink(const char* text, const char* target);

  const std::vector<std::string>& links() const { return links_; }
  plat::Markup::LinkCallback* linkCallback() const { return callback_; }
  // Not owned; null leaves link clicks unanswered.
  void setLinkCallback(plat::Markup::LinkCallback* callback) { callback_ = callback; }
  // Text can be selected when asked for, or when it holds a link.
  bool isSelectable() const { return selectable_ || !links_.empty(); }
  bool selectableFlag() const { return selectable_; }
  // A user's click on a link.
  void linkClicked(const char* target);

 private:
  void beginParagraph(int32_t, float, float) override {}
  void endParagraph(bool) override {}
  void text(const plat::Markup::Style&, const char*) override {}
  void link(const plat::Markup::Style& style, const char* url, const char* text) override;
  void end() override {}

  std::vector<std::string> links_;
  plat::Markup::LinkCallback* callback_;
  bool selectable_;
  ui::TextMeasure measurer_{-1};
};

using MuTextFactory = std::unique_ptr<MuText> (*)(MuContainer* parent, const char* name,
                                                  plat::Markup::LinkCallback* callback,
                                                  bool selectable);
extern MuTextFactory muTextFactory;

// A row of a label and a value (two rich texts, "label" and "item") in a
// horizontal layout; the elements belong to the parent, not to this.
class MuLabelPair {
 public:
  MuLabelPair(MuContainer* parent, const char* name, const char* label, const char* item);

  // Each: 0 natural, > 0 fixed pixels, < 0 a stretch weight. A fixed label
  // width includes the gap.
  void setWidths(int32_t labelWidth, int32_t itemWidth);

  class MuLayout* row() const {
    return row_;
  }
  MuText* label() const { return label_; }
  MuText* item() const { return item_; }

 private:
  class MuLayout* row_;
  MuText* label_;
  MuText* item_;
};

}  // namespace mui
