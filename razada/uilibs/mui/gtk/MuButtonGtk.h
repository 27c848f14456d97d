#pragma once

#include <memory>

#include "mui/MuButton.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef union _GdkEvent GdkEvent;

namespace mui {

// A Normal or Custom button on GTK: a GtkButton whose label shows the "&"
// mnemonic as GTK does (Alt and the character press it). A Custom button
// paints its slot images stretched to its size at the display scale (the
// hover image under the pointer, the pressed one while pressed) and its
// title over them.
class MuButtonGtk : public MuButton {
 public:
  MuButtonGtk(MuContainer* parent, const char* name, const char* label, uint32_t kind,
              uint32_t style, uint32_t reserved);
  ~MuButtonGtk() override;

  void setSize(Size size) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void refresh() override { setLabel(label()); }
  void setLabel(const char* text) override;
  void setImage(const char* name, Size size, int index) override;

  GtkWidget* widget() const;
  // The character that Alt presses the button with, lower-cased, or 0.
  uint32_t mnemonic() const;
  // A slot's image as drawn at the current size (empty when none).
  const ui::SurfaceImage& rendered(int index) const { return rendered_[index]; }

 protected:
  void imagesChanged() override;

 private:
  bool bordered() const;
  static void onClicked(GtkWidget* widget, MuButtonGtk* self);
  static int onDraw(GtkWidget* widget, cairo_t* cr, MuButtonGtk* self);

  ui::SurfaceImage rendered_[3];
};

// A Hyperlink button on GTK: a GtkLinkButton with no address of its own;
// a click or Space on it sends activate.
class MuButtonHyperlinkGtk : public MuButton {
 public:
  MuButtonHyperlinkGtk(MuContainer* parent, const char* name, const char* label, uint32_t style,
                       uint32_t reserved);
  ~MuButtonHyperlinkGtk() override;

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void setLabel(const char* text) override;
  void setImage(const char*, Size, int) override {}
  void setImageSource(const rfb::PixelBuffer*, bool, int) override {}

  GtkWidget* widget() const;

 private:
  static int onActivateLink(GtkWidget* widget, MuButtonHyperlinkGtk* self);
  static int onKey(GtkWidget* widget, GdkEvent* event, MuButtonHyperlinkGtk* self);
};

}  // namespace mui
