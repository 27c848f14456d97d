#include "mui/gtk/MuPagerGtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "mui/MuCommonHeadless.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFixedGtk.h"
#include "plat/LogSrc.h"
#include "ui/Colour.h"
#include "ui/Guarded.h"
#include "ui/gtk/Controls.h"

namespace mui {

namespace {

plat::LogSrc pagerLog("MuPager");

// Marks a change the pager itself makes for the scope's life.
class Programmatic {
 public:
  explicit Programmatic(bool& flag) : flag_(flag), was_(flag) { flag = true; }
  ~Programmatic() { flag_ = was_; }

 private:
  bool& flag_;
  bool was_;
};

GtkWidget* widgetOfPeer(MuElement* e) {
  auto* c = static_cast<MuCommonGtk*>(e->peer());
  return c ? c->widget() : nullptr;
}

}  // namespace

MuPagerGtk::MuPagerGtk(MuContainer* parent, const char* name, uint32_t tabless)
    : MuPager(parent, name, tabless) {
  GtkWidget* nb = gtk_notebook_new();
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(nb), TRUE);
  if (tabless) {
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(nb), FALSE);
    gtk_notebook_set_show_border(GTK_NOTEBOOK(nb), FALSE);
  }
  setPeer(std::make_unique<MuCommonGtk>(this, nb));
  g_signal_connect(nb, "switch-page", G_CALLBACK(onSwitchPage), this);
  notify_ = std::make_unique<ui::ViewNotifyCxx>(static_cast<ui::ViewNotify*>(this), nullptr);
}

MuPagerGtk::~MuPagerGtk() {
  notify_.reset();
  if (GtkWidget* nb = widgetOfPeer(this)) g_signal_handlers_disconnect_by_data(nb, this);
  deleteChildren();
  setPeer(nullptr);
}

GtkNotebook* MuPagerGtk::notebook() const {
  GtkWidget* w = widgetOfPeer(const_cast<MuPagerGtk*>(this));
  return w ? GTK_NOTEBOOK(w) : nullptr;
}

GtkWidget* MuPagerGtk::holderAt(int32_t index) const {
  GtkNotebook* nb = notebook();
  return nb ? gtk_notebook_get_nth_page(nb, index) : nullptr;
}

GtkWidget* MuPagerGtk::tabOf(int32_t index) const {
  GtkWidget* holder = holderAt(index);
  return holder ? gtk_notebook_get_tab_label(notebook(), holder) : nullptr;
}

void MuPagerGtk::addChild(std::unique_ptr<MuElement> element) {
  GtkNotebook* nb = notebook();
  GtkWidget* page = element ? MuCommonGtk::widgetOf(element.get(), true) : nullptr;
  if (nb && page) {
    GtkWidget* holder = mui_fixed_new();
    gtk_fixed_put(GTK_FIXED(holder), page, 0, 0);
    gtk_widget_show(holder);
    GtkWidget* tab = gtk_label_new("");
    gtk_widget_show(tab);
    Programmatic scope(programmatic_);
    gtk_notebook_append_page(nb, holder, tab);
    notify_->watch(holder);
  }
  MuPager::addChild(std::move(element));
  showCurrentPage();
}

void MuPagerGtk::removeChild(MuElement* element) {
  int32_t index = indexOf(element);
  GtkNotebook* nb = notebook();
  if (nb && index >= 0) {
    GtkWidget* holder = holderAt(index);
    GtkWidget* page = widgetOfPeer(element);
    // The page's peer destroys its widget; the holder goes with the tab.
    if (holder && page && gtk_widget_get_parent(page) == holder)
      gtk_container_remove(GTK_CONTAINER(holder), page);
    Programmatic scope(programmatic_);
    gtk_notebook_remove_page(nb, index);
  }
  MuPager::removeChild(element);
  // The notebook chose its own page when the current one went.
  showCurrentPage();
}

Size MuPagerGtk::pageArea() {
  GtkNotebook* nb = notebook();
  GtkWidget* holder = holderAt(currentPage());
  Size own = size();
  if (!nb || !holder) return own;
  GtkAllocation n, h;
  gtk_widget_get_allocation(GTK_WIDGET(nb), &n);
  gtk_widget_get_allocation(holder, &h);
  if (n.width == own.width && n.height == own.height && h.width > 1 && h.height > 1)
    return {h.width, h.height};
  // Not allocated at this size yet: the notebook's own room, as it asks for
  // it above what its pages ask.
  int nbW = 0, nbH = 0, pageW = 0, pageH = 0;
  gtk_widget_get_preferred_width(GTK_WIDGET(nb), &nbW, nullptr);
  gtk_widget_get_preferred_height(GTK_WIDGET(nb), &nbH, nullptr);
  for (int32_t i = 0; GtkWidget* p = holderAt(i); ++i) {
    int w = 0, hh = 0;
    gtk_widget_get_preferred_width(p, &w, nullptr);
    gtk_widget_get_preferred_height(p, &hh, nullptr);
    pageW = std::max(pageW, w);
    pageH = std::max(pageH, hh);
  }
  return {std::max(0, own.width - std::max(0, nbW - pageW)),
          std::max(0, own.height - std::max(0, nbH - pageH))};
}

void MuPagerGtk::layoutChildren() {
  MuPager::layoutChildren();
  Size area = pageArea();
  for (int32_t i = 0; i < childCount(); ++i) childAt(i)->setSize(area);
}

Point MuPagerGtk::contentOffset() {
  GtkNotebook* nb = notebook();
  GtkWidget* holder = holderAt(currentPage());
  int x = 0, y = 0;
  if (nb && holder && gtk_widget_get_realized(holder) &&
      gtk_widget_translate_coordinates(holder, GTK_WIDGET(nb), 0, 0, &x, &y))
    return {x, y};
  return {};
}

void MuPagerGtk::titleChanged(int32_t index) {
  GtkWidget* holder = holderAt(index);
  if (!holder) return;
  const char* title = pageTitle(index);
  gtk_notebook_set_tab_label_text(notebook(), holder, title ? title : "");
}

void MuPagerGtk::showCurrentPage() {
  GtkNotebook* nb = notebook();
  if (!nb || !isValid(currentPage())) return;
  Programmatic scope(programmatic_);
  gtk_notebook_set_current_page(nb, currentPage());
}

void MuPagerGtk::frameChanged(GtkWidget* widget) {
  if (widget == holderAt(currentPage())) layoutChildren();
}

void MuPagerGtk::onSwitchPage(GtkNotebook*, GtkWidget*, unsigned index, MuPagerGtk* self) {
  // The user's choice of a tab (or a key); the pager's own switches are not.
  if (self->programmatic_ || !self->isValid(int32_t(index))) return;
  ui::guarded(pagerLog, "A page chosen", [&] { self->setPage(int32_t(index)); });
}

// ---- scroll areas ----

MuScrollGtk::MuScrollGtk(MuContainer* parent, const char* name, uint32_t style)
    : MuScroll(parent, name, style) {
  GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow* s = GTK_SCROLLED_WINDOW(sw);
  gtk_scrolled_window_set_overlay_scrolling(s, FALSE);
  gtk_scrolled_window_set_shadow_type(s, (style & kBezel) ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
  gtk_scrolled_window_set_policy(s, GTK_POLICY_NEVER, GTK_POLICY_NEVER);
  ui::disableElasticScrolling(s);
  document_ = mui_fixed_new();
  gtk_container_add(GTK_CONTAINER(sw), document_);
  if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(sw)); GTK_IS_VIEWPORT(viewport))
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gtk_widget_show_all(sw);
  g_signal_connect(document_, "draw", G_CALLBACK(onDraw), this);
  setPeer(std::make_unique<MuCommonGtk>(this, sw));
  notify_ = std::make_unique<ui::ViewNotifyCxx>(static_cast<ui::ViewNotify*>(this), sw);
}

MuScrollGtk::~MuScrollGtk() {
  deleteChildren();
  notify_.reset();
  g_signal_handlers_disconnect_by_data(document_, this);
  setPeer(nullptr);
}

GtkScrolledWindow* MuScrollGtk::view() const {
  GtkWidget* w = widgetOfPeer(const_cast<MuScrollGtk*>(this));
  return w ? GTK_SCROLLED_WINDOW(w) : nullptr;
}

void MuScrollGtk::addChild(std::unique_ptr<MuElement> element) {
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element.get(), false) : nullptr;
  if (MuElement* old = childAt(0)) removeChild(old);
  if (child) gtk_fixed_put(GTK_FIXED(document_), child, 0, 0);
  MuScroll::addChild(std::move(element));
  layoutChildren();
}

void MuScrollGtk::removeChild(MuElement* element) {
  GtkWidget* child = element ? widgetOfPeer(element) : nullptr;
  if (child && gtk_widget_get_parent(child) == document_)
    gtk_container_remove(GTK_CONTAINER(document_), child);
  MuScroll::removeChild(element);
}

void MuScrollGtk::setScrollers(bool horizontal, bool vertical) {
  if (GtkScrolledWindow* s = view())
    gtk_scrolled_window_set_policy(s, horizontal ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER,
                                   vertical ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER);
}

Point MuScrollGtk::contentOffset() {
  GtkScrolledWindow* s = view();
  int x = 0, y = 0;
  if (s && gtk_widget_get_realized(document_) &&
      gtk_widget_translate_coordinates(document_, GTK_WIDGET(s), 0, 0, &x, &y))
    return {x, y};
  Point p = scrollPosition();
  int32_t border = (scrollStyle() & kBezel) ? borderSize() : 0;
  return {border - p.x, border - p.y};
}

Point MuScrollGtk::scrollPosition() {
  GtkScrolledWindow* s = view();
  if (!s) return {};
  return {int32_t(std::lround(gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(s)))),
          int32_t(std::lround(gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(s))))};
}

void MuScrollGtk::scrollTo(Point point) {
  GtkScrolledWindow* s = view();
  if (!s) return;
  gtk_adjustment_set_value(gtk_scrolled_window_get_hadjustment(s), point.x);
  gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(s), point.y);
}

int32_t MuScrollGtk::borderSize() {
  ui::DSize f = ui::scrollFrameSize(view(), false, false, ui::DSize{});
  return int32_t(f.width) / 2;
}

int32_t MuScrollGtk::horizontalScrollerHeight() {
  return int32_t(ui::scrollFrameSize(view(), true, false, ui::DSize{}).height -
                 ui::scrollFrameSize(view(), false, false, ui::DSize{}).height);
}

int32_t MuScrollGtk::verticalScrollerWidth() {
  return int32_t(ui::scrollFrameSize(view(), false, true, ui::DSize{}).width -
                 ui::scrollFrameSize(view(), false, false, ui::DSize{}).width);
}

void MuScrollGtk::refresh() {
  MuScroll::refresh();
  drawsBackground_ = true;
  gtk_widget_queue_draw(document_);
}

int MuScrollGtk::onDraw(GtkWidget* widget, void* cr, MuScrollGtk* self) {
  if (!self->drawsBackground_) return FALSE;
  const char* bg = textStyleOf(self).background.get();
  plat::Rgb c = ui::colour(bg ? bg : "contentBg", "contentBg").value_or(plat::Rgb{255, 255, 255});
  auto* ctx = static_cast<cairo_t*>(cr);
  cairo_set_source_rgb(ctx, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  cairo_rectangle(ctx, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  cairo_fill(ctx);
  return FALSE;
}

}  // namespace mui
