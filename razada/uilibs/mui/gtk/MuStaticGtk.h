#pragma once

#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "ui/gtk/TextView.h"

typedef struct _GtkCssProvider GtkCssProvider;

namespace mui {

// A static on a GtkLabel: wrapped (or cut with an ellipsis), aligned by
// type, in its style's colour while enabled and the disabled colour while
// disabled or locked; selectable for the selectable type.
class MuStaticGtk : public MuStatic {
 public:
  MuStaticGtk(MuContainer* parent, const char* name, const char* text, uint32_t type);

  void refresh() override;
  void stateChanged() override { refresh(); }
};

// Rich text in a text view that draws no background of its own (unless the
// style names one); link clicks go to the link callback.
class MuTextGtk : public MuText, private ui::TextViewDelegate, private ui::TextView::Callback {
 public:
  MuTextGtk(MuContainer* parent, const char* name, plat::Markup::LinkCallback* callback,
            bool selectable);
  ~MuTextGtk() override;

  void setText(const char* markup) override;
  void refresh() override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  ui::TextView* view() const { return view_.get(); }

 private:
  void linkClicked(const char* url) override { MuText::linkClicked(url); }
  bool clickedOnLink(ui::TextView*, const char* url, int) override;
  bool keepSelection() override { return !selectableFlag(); }
  // Tab passes over a text that offers nothing to select or follow.
  bool acceptsFirstResponder(ui::TextView&) override { return isSelectable(); }
  bool canBecomeKeyView(ui::TextView&) override { return false; }
  bool keyDown(ui::TextView&, const GdkEventKey*) override { return false; }

  std::unique_ptr<ui::TextView> view_;
  std::unique_ptr<ui::TextViewDelegateCxx> delegate_;
  GtkCssProvider* css_ = nullptr;
};

}  // namespace mui
