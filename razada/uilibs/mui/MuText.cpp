#include "mui/MuText.h"

#include <cstring>

#include "mui/MuCommonHeadless.h"
#include "mui/MuContainer.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "plat/Assert.h"
#include "plat/NumParse.h"
#include "ui/pango/AttrStringMarkup.h"

namespace mui {

MuTextFactory muTextFactory = nullptr;

namespace {

MuText* make(MuContainer* parent, const char* name, plat::Markup::LinkCallback* callback,
             bool selectable, const plat::DString& markup) {
  PLAT_ASSERT(muTextFactory);
  std::unique_ptr<MuText> made = muTextFactory(parent, name, callback, selectable);
  MuText* e = made.get();
  e->setText(markup.c_str());
  if (parent) parent->addChild(std::move(made));
  return e;
}

}  // namespace

MuText* MuText::create(MuContainer* parent, const char* name, const char* text,
                       plat::Markup::LinkCallback* callback, bool selectable) {
  plat::DString markup;
  plat::Markup::escape(markup, text);
  return make(parent, name, callback, selectable, markup);
}

MuText* MuText::createRightAligned(MuContainer* parent, const char* name, const char* text) {
  plat::DString markup;
  plat::Markup::divStart(markup, 2, nullptr);
  plat::Markup::escape(markup, text);
  markup.append("</div>");
  return make(parent, name, nullptr, true, markup);
}

MuText* MuText::createBold(MuContainer* parent, const char* name, const char* text) {
  plat::DString markup;
  plat::Markup::bold(markup, text, nullptr, 120);
  return make(parent, name, nullptr, true, markup);
}

MuText::MuText(MuContainer* parent, const char* name, plat::Markup::LinkCallback* callback,
               bool selectable)
    : MuElement(parent, name, nullptr), callback_(callback), selectable_(selectable) {}

void MuText::setText(const char* markup) {
  setLabelText(markup);
  links_.clear();
  if (markup && *markup) plat::Markup::parser().parse(markup, this);
  refresh();
}

void MuText::addLink(const char* text, const char* target) { links_.emplace_back(target); }

void MuText::link(const plat::Markup::Style& style, const char* url, const char* text) {
  addLink(text, url ? url : "");
}

void MuText::linkClicked(const char* target) {
  if (callback_) callback_->onLink(target);
}

bool MuText::runTestCommand(const char* command, const char* argument) {
  if (strcmp(command, kCmdClick) != 0 || !callback_ || !argument) return false;
  int32_t index = 0;
  const char* cursor = argument;
  if (!plat::parseInt(index, cursor) || *cursor || index < 0 || index >= int32_t(links_.size()))
    return false;
  callback_->onLink(links_[index].c_str());
  return true;
}

int32_t MuText::textWidth(int32_t height) {
  if (!label() || !*label()) return spaceWidth(measurer_, this, height);
  ui::AttrStringMarkup s(label());
  return measurer_.widthForHeight(s, height, 0);
}

int32_t MuText::textHeight(int32_t width) {
  if (!label() || !*label()) return spaceHeight(measurer_, this, width);
  ui::AttrStringMarkup s(label());
  return measurer_.heightForWidth(s, width, 0);
}

plat::DString MuText::describe() {
  plat::DString s = MuElement::describe();
  s.append("element Text\n");
  for (size_t i = 0; i < links_.size(); ++i) s.appendf("%d %s\n", int(i), links_[i].c_str());
  return s;
}

MuLabelPair::MuLabelPair(MuContainer* parent, const char* name, const char* label,
                         const char* item) {
  row_ = MuLayout::create(parent, name, MuLayout::kHorizontal);
  row_->spacing = Mui::metricPixels(kMetricLabelGap);
  label_ = MuText::create(row_, "label", label, nullptr, true);
  item_ = MuText::create(row_, "item", item, nullptr, true);
  row_->setChildMode(label_, MuLayout::kNatural, 1);
  row_->setChildMode(item_, MuLayout::kStretch, 1);
}

void MuLabelPair::setWidths(int32_t labelWidth, int32_t itemWidth) {
  auto apply = [this](MuElement* e, int32_t w) {
    if (w == 0)
      row_->setChildMode(e, MuLayout::kNatural, 1);
    else if (w > 0)
      row_->setChildMode(e, MuLayout::kFixed, w);
    else
      row_->setChildMode(e, MuLayout::kStretch, -w);
  };
  apply(label_, labelWidth);
  apply(item_, itemWidth);
  row_->spacing = labelWidth > 0 ? 0 : Mui::metricPixels(kMetricLabelGap);
}

}  // namespace mui
