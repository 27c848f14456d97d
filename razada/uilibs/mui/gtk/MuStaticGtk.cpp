/*
 * Shows fixed text in two ways: a GtkLabel for plain statics and a ui::TextView for marked-up text
 * with links. Both build their widget, hand it to a peer and then call refresh, which applies the
 * style again and can be repeated at will. The text view reports link clicks back through its
 * delegate, and its background is governed by a CSS provider that the object owns.
 */
#include "mui/gtk/MuStaticGtk.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "mui/MuCommonHeadless.h"
#include "mui/gtk/MuCommonGtk.h"
#include "ui/Colour.h"
#include "ui/gtk/ViewText.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/AttrStringMarkup.h"

namespace mui {

MuStaticGtk::MuStaticGtk(MuContainer* parent, const char* name, const char* text, uint32_t type)
    : MuStatic(parent, name, text, type) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_selectable(GTK_LABEL(label), type == kSelectable);
  // Keeps the text at the top when the label is given more height than it needs.
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  setPeer(std::make_unique<MuCommonGtk>(this, label));
  // Has to follow setPeer, since refresh finds the label through the peer.
  refresh();
}

void MuStaticGtk::refresh() {
  GtkWidget* w = MuCommonGtk::widgetOf(this, false);
  if (!w) return;
  GtkLabel* gl = GTK_LABEL(w);
  plat::Markup::Style style = textStyleOf(this);
  // The colour for the element's current state replaces the style's own, which is why a state
  // change refreshes too.
  plat::setStr(style.colour, shownColour());
  ui::AttrString text(label() ? label() : "", style, "#808080");
  ui::setViewAttributedText(w, text);
  // Wrapping and the ellipsis exclude each other: a text that truncates stays on one line and is
  // cut at its end.
  gtk_label_set_line_wrap(gl, !truncates());
  // Breaks inside a word when the word alone is wider than the label.
  gtk_label_set_line_wrap_mode(gl, PANGO_WRAP_WORD_CHAR);
  gtk_label_set_ellipsize(gl, truncates() ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  static const float kXAlign[] = {0, 0.5f, 1};
  static const GtkJustification kJustify[] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_CENTER,
                                              GTK_JUSTIFY_RIGHT};
  // Alignment 0, 1 or 2 picks left, centre or right from both tables. The first places the text
  // block in the label, the second the lines within the block, so wrapped text needs both.
  gtk_label_set_xalign(gl, kXAlign[alignment()]);
  gtk_label_set_justify(gl, kJustify[alignment()]);
}

MuTextGtk::MuTextGtk(MuContainer* parent, const char* name, plat::Markup::LinkCallback* callback,
                     bool selectable)
    : MuText(parent, name, callback, selectable) {
  view_ = std::make_unique<ui::TextView>(static_cast<ui::TextView::Callback*>(this), true, true);
  delegate_ = std::make_unique<ui::TextViewDelegateCxx>(static_cast<ui::TextViewDelegate*>(this),
                                                        view_.get());
  setPeer(std::make_unique<MuCommonGtk>(this, view_->widget()));
  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(view_->widget()),
                                 GTK_STYLE_PROVIDER(css_), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  refresh();
}

MuTextGtk::~MuTextGtk() {
  // The delegate was made with a pointer to the view, so it goes while the view still exists.
  delegate_.reset();
  setPeer(nullptr);
  view_.reset();
  // Drops this object's own reference; the style context holds another for as long as it uses the
  // provider.
  g_object_unref(css_);
}

void MuTextGtk::setText(const char* markup) {
  MuText::setText(markup);
  if (!view_) return;
  view_->setText(ui::AttrStringMarkup(markup));
  // A link makes the text a place for the keyboard.
  gtk_widget_set_can_focus(view_->widget(), isSelectable());
}

bool MuTextGtk::clickedOnLink(ui::TextView*, const char* url, int) {
  MuText::linkClicked(url);
  return true;
}

void MuTextGtk::refresh() {
  if (!view_) return;
  // No background of its own unless the style names one: the text reads as
  // part of the dialog.
  const char* bg = textStyleOf(this).background.get();
  char css[96] = "textview, textview text { background-color: transparent; }";
  if (bg) {
    plat::Rgb c = ui::colour(bg, "#808080").value_or(plat::Rgb{128, 128, 128});
    snprintf(css, sizeof css, "textview, textview text { background-color: #%02x%02x%02x; }", c.r,
             c.g, c.b);
  }
  // Loading replaces what the provider held, so repeated refreshes do not pile up rules.
  gtk_css_provider_load_from_data(css_, css, -1, nullptr);
}

int32_t MuTextGtk::textWidth(int32_t height) {
  return view_ ? view_->widthForHeight(height) : MuText::textWidth(height);
}

int32_t MuTextGtk::textHeight(int32_t width) {
  return view_ ? view_->heightForWidth(width) : MuText::textHeight(width);
}

}  // namespace mui
