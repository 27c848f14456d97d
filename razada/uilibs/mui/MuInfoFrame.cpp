/*
 * Builds an information bar out of ordinary elements and rewrites it for each message. A frame
 * holds a row, the row holds the icon and a column, and the column holds the text and, when asked
 * for, a spacer and a link. setMessageText escapes its text and goes on to setMessage, which
 * replaces text, icon and link, sets the visibility and then lays out again. The elements belong
 * to the tree, so the pointers here are borrowed and the parent must outlive the bar.
 */
#include "mui/MuInfoFrame.h"

#include "mui/InfoFrameImages.h"
#include "mui/MuFrame.h"
#include "mui/MuImage.h"
#include "mui/MuLayout.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/DString.h"

namespace mui {

MuInfoFrame::MuInfoFrame(MuContainer* parent, const char* name,
                         plat::Markup::LinkCallback* callback)
    : callback_(callback), parent_(parent) {
  registerInfoFrameImages();
  frame_ = MuFrame::create(parent, name, nullptr, MuFrame::kBordered);
  frame_->setBackgroundColour("helpBg");
  frame_->setMargins({unitsToPixels(20), unitsToPixels(20)});
  split_ = MuLayout::create(frame_, "split", MuLayout::kHorizontal);
  split_->spacing = unitsToPixels(20);
  icon_ = MuImage::create(split_, "icon", iconName(kSuccess), {0, 0});
  split_->setChildMode(icon_, MuLayout::kNatural | MuLayout::kStart, 1);
  textLayout_ = MuLayout::create(split_, "textLayout", MuLayout::kVertical);
  // No gap of its own, so the spacer alone sets the distance between text and link.
  textLayout_->spacing = 0;
  // The row's only stretch child, so it gets all the width that the icon and the spacing leave.
  split_->setChildMode(textLayout_, MuLayout::kStretch | MuLayout::kStart, 1);
  text_ = MuText::create(textLayout_, "text", "", &plat::LinkCbOpenUrl::instance(), false);
  frame_->setShown(false);
}

MuInfoFrame::~MuInfoFrame() { parent_->removeElement(frame_); }

const char* MuInfoFrame::iconName(uint32_t severity) {
  switch (severity) {
    case kSuccess:
      return "infoframe_success";
    case kWarning:
      return "infoframe_warning";
    case kError:
      return "infoframe_error";
    case kLocked:
      return "infoframe_locked";
    case kDefault:
      return "infoframe_default";
    case kPreference:
      return "infoframe_preference";
    default:
      return "infoframe_notify";
  }
}

void MuInfoFrame::setMessage(uint32_t severity, const char* markup, const char* linkText) {
  plat::DString m;
  const plat::Markup::Style style(0, plat::Markup::Style::kNormalSize,
                                  plat::Markup::Style::kNormalWeight, "helpText");
  plat::Markup::divStart(m, 0, &style);
  if (markup) m.append(markup);
  m.append("</div>");
  text_->setText(m.c_str());
  icon_->setImage(iconName(severity), {0, 0});

  // The old link goes even when a new one follows, so a pointer taken from link() earlier is stale
  // after this call.
  if (link_) textLayout_->removeElement(link_);
  if (linkSpacer_) textLayout_->removeElement(linkSpacer_);
  link_ = nullptr;
  linkSpacer_ = nullptr;
  if (linkText) {
    linkSpacer_ = MuSpacer::create(textLayout_, 0, 0);
    textLayout_->moveChild(linkSpacer_, MuLayout::kAfter, text_);
    textLayout_->setChildMode(linkSpacer_, MuLayout::kFixed, unitsToPixels(6));
    link_ = MuText::create(textLayout_, "link", "", callback_, true);
    plat::DString target("app://infoframe//%s", frame_->name() ? frame_->name() : "");
    plat::DString l;
    plat::Markup::link(l, linkText, target.c_str(), nullptr);
    link_->setText(l.c_str());
    textLayout_->moveChild(link_, MuLayout::kAfter, linkSpacer_);
  }

  // Set before the layouts run, as a MuLayout gives no room to a child that is not shown.
  frame_->setShown(markup != nullptr);
  split_->layout();
  parent_->layout();
}

void MuInfoFrame::setMessageText(uint32_t severity, const char* text, const char* linkText) {
  // Null has to stay null to hide the bar; an empty text shows the bar without words.
  if (!text) {
    setMessage(severity, nullptr, linkText);
    return;
  }
  plat::DString escaped;
  plat::Markup::escape(escaped, text);
  setMessage(severity, escaped.c_str(), linkText);
}

void MuInfoFrame::setShown(bool shown) {
  if (frame_->isShown() == shown) return;
  frame_->setShown(shown);
  parent_->layout();
}

}  // namespace mui
