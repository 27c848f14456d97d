#include "mui/gtk/MuButtonGtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "mui/Mui.h"
#include "mui/gtk/MuCommonGtk.h"
#include "plat/LogSrc.h"
#include "qvutil/NinePatch.h"
#include "rfb/PixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "ui/Guarded.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/Controls.h"
#include "ui/gtk/NamedImageGtk.h"
#include "ui/gtk/ViewText.h"

namespace mui {

namespace {

plat::LogSrc vlog("MuButton");

// The label in GTK's mnemonic form, with the menu arrow when asked for.
std::string gtkTitle(const char* label, uint32_t style) {
  plat::String t = ui::gtkMnemonicLabel(label ? label : "");
  std::string title = t.get() ? t.get() : "";
  if (style & MuButton::kStyleMenuArrow) title += " \u25BE";
  return title;
}

void activate(MuButton* b) {
  ui::guarded(vlog, "Button", [b] { b->notify(b, kEventActivated); });
}

}  // namespace

MuButtonGtk::MuButtonGtk(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                         uint32_t style, uint32_t reserved)
    : MuButton(parent, name, label, kind, style, reserved) {
  GtkWidget* b = gtk_button_new();
  setPeer(std::make_unique<MuCommonGtk>(this, b));
  if (!bordered()) gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(b, !(style & kStyleNoFocus) && ui::isFullKeyboardAccess());
  gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
  g_signal_connect(b, "clicked", G_CALLBACK(onClicked), this);
  if (kind == kCustom) g_signal_connect(b, "draw", G_CALLBACK(onDraw), this);
  setLabel(label);
}

MuButtonGtk::~MuButtonGtk() {
  if (GtkWidget* w = widget()) g_signal_handlers_disconnect_by_data(w, this);
}

GtkWidget* MuButtonGtk::widget() const {
  return MuCommonGtk::widgetOf(const_cast<MuButtonGtk*>(this), false);
}

bool MuButtonGtk::bordered() const {
  return kind() == kNormal && !(buttonStyle() & (kStyleNoBorder | kStyleBorderOnHover));
}

void MuButtonGtk::setLabel(const char* text) {
  MuButton::setLabel(text);
  GtkWidget* b = widget();
  if (!b) return;
  std::string title = gtkTitle(text, buttonStyle());
  gtk_button_set_use_underline(GTK_BUTTON(b), TRUE);
  gtk_button_set_label(GTK_BUTTON(b), title.c_str());
}

uint32_t MuButtonGtk::mnemonic() const {
  GtkWidget* b = widget();
  GtkWidget* child = b ? gtk_bin_get_child(GTK_BIN(b)) : nullptr;
  // With an image the label sits in a box.
  if (child && !GTK_IS_LABEL(child) && GTK_IS_CONTAINER(child)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(child));
    child = nullptr;
    for (GList* l = kids; l; l = l->next)
      if (GTK_IS_LABEL(l->data)) child = GTK_WIDGET(l->data);
    g_list_free(kids);
  }
  if (!child || !GTK_IS_LABEL(child)) return 0;
  guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(child));
  return key == GDK_KEY_VoidSymbol ? 0 : gdk_keyval_to_unicode(gdk_keyval_to_lower(key));
}

void MuButtonGtk::setImage(const char* name, Size size, int index) {
  MuButton::setImage(name, size, index);
  GtkWidget* b = widget();
  if (!b || kind() == kCustom || index != kImageNormal) return;
  GtkWidget* image = nullptr;
  if (name) {
    ui::Image named;
    named.loadNamed(name, size.width, size.height);
    image = ui::imageWidget(named);
  }
  gtk_button_set_image(GTK_BUTTON(b), image);
}

void MuButtonGtk::setSize(Size size) {
  MuButton::setSize(size);
  imagesChanged();
}

void MuButtonGtk::imagesChanged() {
  if (kind() != kCustom) return;
  int scale = ui::displayScale();
  Size sz = size();
  int pw = sz.width * scale, ph = sz.height * scale;
  Point lt = marginLeftTop(), rb = marginRightBottom();
  qvutil::Insets insets{lt.x * scale, lt.y * scale, rb.x * scale, rb.y * scale};
  for (int i = 0; i < 3; ++i) {
    rendered_[i] = {};
    const rfb::PixelBuffer* src = imageSource(i);
    if (!src) continue;
    if (pw > 0 && ph > 0) {
      ui::ImageRepPixelBuffer pb(rfb::Rect(0, 0, pw, ph));
      qvutil::drawNinePatch(insets, *src, pb, pb.getRect(), rfb::pixelOpCopy);
      rendered_[i] = pb.toImage(plat::Point(sz.width, sz.height));
    } else if (i == kImageNormal) {
      // No size yet: the image at its own size.
      rendered_[i] = ui::ImageRepPixelBuffer::makeImage(*src);
    }
  }
  if (GtkWidget* b = widget()) gtk_widget_queue_draw(b);
}

int32_t MuButtonGtk::textWidth(int32_t) {
  GtkWidget* b = widget();
  if (!b) return 0;
  bool hasTitle = label() && *label();
  if (kind() == kCustom) {
    int scale = ui::displayScale();
    int32_t w = 0;
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(b)))
      gtk_widget_get_preferred_width(child, nullptr, &w);
    w = w * scale + (marginLeftTop().x + marginRightBottom().x) * scale;
    if (const rfb::PixelBuffer* img = imageSource(kImageNormal)) w = std::max(w, img->width());
    return w / scale;
  }
  int32_t w = int32_t(std::ceil(ui::sizeToFit(b, true).width));
  if (bordered() && hasTitle) w = std::max(w, Mui::metricPixels(kMetricButtonWidth));
  return w;
}

int32_t MuButtonGtk::textHeight(int32_t) {
  GtkWidget* b = widget();
  if (!b) return 0;
  bool hasTitle = label() && *label();
  if (kind() == kCustom) {
    int scale = ui::displayScale();
    int32_t h = 0;
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(b)))
      gtk_widget_get_preferred_height(child, nullptr, &h);
    h = h * scale + (marginLeftTop().y + marginRightBottom().y) * scale;
    if (const rfb::PixelBuffer* img = imageSource(kImageNormal)) h = std::max(h, img->height());
    return h / scale;
  }
  int32_t h = int32_t(std::ceil(ui::sizeToFit(b, true).height));
  if (bordered() && hasTitle) h = std::max(h, Mui::metricPixels(kMetricButtonHeight));
  return h;
}

void MuButtonGtk::onClicked(GtkWidget*, MuButtonGtk* self) { activate(self); }

int MuButtonGtk::onDraw(GtkWidget* widget, cairo_t* cr, MuButtonGtk* self) {
  GtkStateFlags state = gtk_widget_get_state_flags(widget);
  int slot = kImageNormal;
  if ((state & GTK_STATE_FLAG_ACTIVE) && !self->rendered_[kImagePressed].empty())
    slot = kImagePressed;
  else if ((state & GTK_STATE_FLAG_PRELIGHT) && !self->rendered_[kImageHover].empty())
    slot = kImageHover;
  const ui::SurfaceImage& img = self->rendered_[slot];
  if (!img.empty()) {
    cairo_save(cr);
    int sw = cairo_image_surface_get_width(img.surface());
    int sh = cairo_image_surface_get_height(img.surface());
    if (sw > 0 && sh > 0) cairo_scale(cr, double(img.size().x) / sw, double(img.size().y) / sh);
    cairo_set_source_surface(cr, img.surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  // The title over the image, without the button's own frame.
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)))
    gtk_container_propagate_draw(GTK_CONTAINER(widget), child, cr);
  return TRUE;
}

MuButtonHyperlinkGtk::MuButtonHyperlinkGtk(MuContainer* parent, const char* name, const char* label,
                                           uint32_t style, uint32_t reserved)
    : MuButton(parent, name, label, kHyperlink, style, reserved) {
  GtkWidget* b = gtk_link_button_new_with_label("", "");
  setPeer(std::make_unique<MuCommonGtk>(this, b));
  gtk_widget_set_can_focus(b, !(style & kStyleNoFocus) && ui::isFullKeyboardAccess());
  g_signal_connect(b, "activate-link", G_CALLBACK(onActivateLink), this);
  g_signal_connect(b, "key-press-event", G_CALLBACK(onKey), this);
  setLabel(label);
}

MuButtonHyperlinkGtk::~MuButtonHyperlinkGtk() {
  if (GtkWidget* w = widget()) g_signal_handlers_disconnect_by_data(w, this);
}

GtkWidget* MuButtonHyperlinkGtk::widget() const {
  return MuCommonGtk::widgetOf(const_cast<MuButtonHyperlinkGtk*>(this), false);
}

void MuButtonHyperlinkGtk::setLabel(const char* text) {
  MuButton::setLabel(text);
  GtkWidget* b = widget();
  if (!b) return;
  std::string title = titleOf(text, 0, nullptr);
  gtk_button_set_use_underline(GTK_BUTTON(b), FALSE);
  gtk_button_set_label(GTK_BUTTON(b), title.c_str());
  gtk_widget_set_tooltip_text(b, title.c_str());
}

int32_t MuButtonHyperlinkGtk::textWidth(int32_t) {
  GtkWidget* b = widget();
  return b ? int32_t(std::ceil(ui::sizeToFit(b, true).width)) : 0;
}

int32_t MuButtonHyperlinkGtk::textHeight(int32_t) {
  GtkWidget* b = widget();
  return b ? int32_t(std::ceil(ui::sizeToFit(b, true).height)) : 0;
}

int MuButtonHyperlinkGtk::onActivateLink(GtkWidget*, MuButtonHyperlinkGtk* self) {
  activate(self);
  return TRUE;  // the button has no address to open
}

int MuButtonHyperlinkGtk::onKey(GtkWidget*, GdkEvent* event, MuButtonHyperlinkGtk* self) {
  // Space activates the link; Return and Enter are the dialog's.
  switch (event->key.keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      activate(self);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace mui
