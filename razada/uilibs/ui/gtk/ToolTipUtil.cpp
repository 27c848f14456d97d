/*
 * Gives one widget several tooltips, each for a rectangle of its own. refresh collects the
 * rectangles from the callback, and a query looks up the pointer position among them, then asks
 * the callback for the text at that moment. Owners must call refresh when items change, as the
 * rectangles are not asked for again in between.
 */
#include "ui/gtk/ToolTipUtil.h"

#include <gtk/gtk.h>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc tipLog("ToolTipUtil");

}  // namespace

ToolTipUtil::ToolTipUtil(Callback* callback, GtkWidget* widget)
    : callback_(callback), widget_(widget) {
  if (!widget_) return;
  g_object_weak_ref(G_OBJECT(widget_), reinterpret_cast<GWeakNotify>(onGone), this);
  gtk_widget_set_has_tooltip(widget_, TRUE);
  g_signal_connect(widget_, "query-tooltip", G_CALLBACK(onQuery), this);
}

ToolTipUtil::~ToolTipUtil() {
  callback_ = nullptr;
  if (!widget_) return;
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_object_weak_unref(G_OBJECT(widget_), reinterpret_cast<GWeakNotify>(onGone), this);
}

void ToolTipUtil::onGone(void* data, void*) { static_cast<ToolTipUtil*>(data)->widget_ = nullptr; }

// A tag is an index into tags_, not an item number: if item 1 of three has no text, tag 1 stands
// for item 2.
void ToolTipUtil::refresh() {
  tags_.clear();
  // The count is asked again after each item: an item may go meanwhile.
  for (int i = 0; i < callback_->toolTipCount(); ++i) {
    if (!callback_->toolTipText(i).get()) continue;
    tags_.push_back({callback_->toolTipRect(i), i});
  }
  // A tooltip on show follows the new items.
  if (widget_) gtk_widget_trigger_tooltip_query(widget_);
}

plat::String ToolTipUtil::textForTag(int tag) {
  if (!callback_ || tag < 0 || tag >= int(tags_.size())) return plat::String();
  return callback_->toolTipText(tags_[tag].item);
}

// Where rectangles overlap, the item listed first wins.
int ToolTipUtil::tagAt(int x, int y) const {
  for (size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].rect.contains(x, y)) return int(i);
  return -1;
}

int ToolTipUtil::onQuery(GtkWidget*, int x, int y, int keyboard, GtkTooltip* tooltip,
                         ToolTipUtil* self) {
  // A keyboard query has no pointer position to look up.
  if (keyboard || !self->callback_) return FALSE;
  return guardedOr(tipLog, "toolTipText", false, [&] {
    int tag = self->tagAt(x, y);
    plat::String text = self->textForTag(tag);
    if (!text.get()) return false;
    const ItemRect& r = self->tags_[tag].rect;
    // A rectangle from (10, 20) to (110, 45) becomes an area 100 wide and 25 high.
    GdkRectangle area{r.left, r.top, r.right - r.left, r.bottom - r.top};
    gtk_tooltip_set_text(tooltip, text.get());
    // Moving to another item asks again.
    gtk_tooltip_set_tip_area(tooltip, &area);
    return true;
  });
}

}  // namespace ui
