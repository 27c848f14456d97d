#pragma once

#include <vector>

#include "plat/String.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkTooltip GtkTooltip;

namespace ui {

// Tooltips for the items of a custom-drawn widget: one rectangle per item,
// the texts asked for only when a tooltip is about to show.
class ToolTipUtil {
 public:
  struct ItemRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  };
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual int toolTipCount() = 0;
    // Null for an item without a tooltip.
    virtual plat::String toolTipText(int item) = 0;
    // The item's rectangle in the widget: left, top, right, bottom.
    virtual ItemRect toolTipRect(int item) = 0;
  };

  ToolTipUtil(Callback* callback, GtkWidget* widget);
  virtual ~ToolTipUtil();
  ToolTipUtil(const ToolTipUtil&) = delete;
  ToolTipUtil& operator=(const ToolTipUtil&) = delete;

  // Takes the items and their rectangles again; the owner calls it whenever
  // either changes. Items without a text get no rectangle.
  void refresh();
  // The text of a registered tooltip (its tag), null for an unknown tag.
  plat::String textForTag(int tag);
  // The tag of the rectangle under a point, -1 for none.
  int tagAt(int x, int y) const;
  int tagCount() const { return int(tags_.size()); }

 private:
  struct Tag {
    ItemRect rect;
    int item;
  };
  static int onQuery(GtkWidget* widget, int x, int y, int keyboard, GtkTooltip* tooltip,
                     ToolTipUtil* self);
  static void onGone(void* data, void* where);

  Callback* callback_;
  GtkWidget* widget_;  // null once it is gone
  std::vector<Tag> tags_;
};

}  // namespace ui
