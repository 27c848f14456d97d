#pragma once

#include <memory>

#include "mui/MuPager.h"
#include "ui/gtk/ViewNotify.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkNotebook GtkNotebook;
typedef struct _GtkScrolledWindow GtkScrolledWindow;

namespace mui {

// The pager on a GtkNotebook (tabs hidden and no border when tab-less).
// Each page sits in a holder (a MuiFixed) that is the notebook's page, so a
// hidden page element keeps its tab; the pages take the size GTK gives the
// holders.
class MuPagerGtk : public MuPager, private ui::ViewNotify {
 public:
  MuPagerGtk(MuContainer* parent, const char* name, uint32_t tabless);
  ~MuPagerGtk() override;

  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  void layoutChildren() override;
  // Where the pages lie in the notebook (below the tabs).
  Point contentOffset() override;

  GtkNotebook* notebook() const;
  // The widget a page's tab shows; null for no page.
  GtkWidget* tabOf(int32_t index) const;

 protected:
  void titleChanged(int32_t index) override;
  void showCurrentPage() override;

 private:
  void frameChanged(GtkWidget* widget) override;
  GtkWidget* holderAt(int32_t index) const;
  // The pages' size: what GTK gave the holders, or until it has, the
  // pager's size less the notebook's own.
  Size pageArea();
  static void onSwitchPage(GtkNotebook* notebook, GtkWidget* page, unsigned index,
                           MuPagerGtk* self);

  std::unique_ptr<ui::ViewNotifyCxx> notify_;
  bool programmatic_ = false;  // the notebook switches because the pager asked
};

// The scroll area on a GtkScrolledWindow (overlay scrolling off, so the
// scroll bars take real room; a frame only with the bezel style) whose
// document is a MuiFixed holding the child.
class MuScrollGtk : public MuScroll, private ui::ViewNotify {
 public:
  MuScrollGtk(MuContainer* parent, const char* name, uint32_t style);
  ~MuScrollGtk() override;

  void refresh() override;
  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  Point contentOffset() override;
  Point scrollPosition() override;
  void scrollTo(Point point) override;
  int32_t borderSize() override;
  int32_t horizontalScrollerHeight() override;
  int32_t verticalScrollerWidth() override;

  GtkScrolledWindow* view() const;
  GtkWidget* document() const { return document_; }

 protected:
  void setScrollers(bool horizontal, bool vertical) override;

 private:
  void frameChanged(GtkWidget* widget) override { layoutChildren(); }
  static int onDraw(GtkWidget* widget, void* cr, MuScrollGtk* self);

  GtkWidget* document_;
  std::unique_ptr<ui::ViewNotifyCxx> notify_;
  bool drawsBackground_ = false;
};

}  // namespace mui
