/*
 * Wraps three GTK pieces behind the toolkit's classes: a slider on a GtkScale, a pop-up menu, and
 * a panel that slides out of a window's edge. The slider filters GTK's value-changed through two
 * flags, so that values set by code stay silent and a drag reports once from an idle callback. The
 * menu turns element or monitor positions into places GTK can use. The panel is a frame without a
 * parent that a Mover puts into the window's content and places again whenever that content
 * changes size. Raw pointers run between these objects, so the destructors take them down in a
 * fixed order.
 */
#include "mui/gtk/MuSliderGtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFixedGtk.h"
#include "mui/gtk/MuFrameGtk.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/NSViewAutoHider.h"

namespace mui {

namespace {

plat::LogSrc sliderLog("MuSlider");

// Null when the element has no peer, which the slider's methods treat as nothing to do.
GtkWidget* widgetOfPeer(const MuElement* e) {
  auto* c = static_cast<MuCommonGtk*>(e->peer());
  return c ? c->widget() : nullptr;
}

}  // namespace

// ---- sliders ----

MuSliderGtk::MuSliderGtk(MuContainer* parent, const char* name, uint32_t flags)
    : MuSlider(parent, name, flags) {
  // The range starts as 0 to 0 until setRange is called. Steps and pages move by 1, and the page
  // size of 0 lets the value reach the upper bound itself.
  GtkAdjustment* adjustment = gtk_adjustment_new(0, 0, 0, 1, 1, 0);
  GtkWidget* scale =
      gtk_scale_new(vertical() ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, adjustment);
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  gtk_scale_set_digits(GTK_SCALE(scale), 0);
  // Rounds the value itself while the user moves the slider; the digits set above concern only its
  // display.
  gtk_range_set_round_digits(GTK_RANGE(scale), 0);
  // The minimum at the bottom, as vertical sliders have it.
  if (vertical()) gtk_range_set_inverted(GTK_RANGE(scale), TRUE);
  // These handlers run before the scale's own class handlers, so onButton sees the value as it was
  // before GTK acts on the press.
  g_signal_connect(scale, "value-changed", G_CALLBACK(onValueChanged), this);
  g_signal_connect(scale, "button-press-event", G_CALLBACK(onButton), this);
  g_signal_connect(scale, "button-release-event", G_CALLBACK(onButton), this);
  // A drag ends when another window takes its grab too.
  g_signal_connect(scale, "grab-broken-event", G_CALLBACK(onButton), this);
  setPeer(std::make_unique<MuCommonGtk>(this, scale));
}

MuSliderGtk::~MuSliderGtk() {
  // A pending idle callback holds this object as its data and would run on a destroyed slider.
  if (endSource_) g_source_remove(endSource_);
  if (GtkWidget* w = widgetOfPeer(this)) g_signal_handlers_disconnect_by_data(w, this);
  setPeer(nullptr);
}

GtkRange* MuSliderGtk::range() const {
  GtkWidget* w = widgetOfPeer(this);
  return w ? GTK_RANGE(w) : nullptr;
}

int32_t MuSliderGtk::textWidth(int32_t) {
  GtkWidget* w = widgetOfPeer(this);
  if (!vertical() || !w) return 0;
  int minimum = 0;
  gtk_widget_get_preferred_width(w, &minimum, nullptr);
  return minimum;
}

int32_t MuSliderGtk::textHeight(int32_t) {
  GtkWidget* w = widgetOfPeer(this);
  if (vertical() || !w) return 0;
  int minimum = 0;
  gtk_widget_get_preferred_height(w, &minimum, nullptr);
  return minimum;
}

void MuSliderGtk::setValue(int32_t value) {
  GtkRange* r = range();
  if (!r) return;
  quiet_ = true;
  // GTK emits value-changed from inside this call, so quiet_ has to be set around it. The clamp
  // needs minimum() not above maximum(), which setRange ensures.
  gtk_range_set_value(r, std::clamp(value, minimum(), maximum()));
  quiet_ = false;
}

int32_t MuSliderGtk::value() {
  GtkRange* r = range();
  return r ? int32_t(std::lround(gtk_range_get_value(r))) : 0;
}

void MuSliderGtk::setRange(int32_t lowest, int32_t highest) {
  GtkRange* r = range();
  if (!r) return;
  // A reversed range collapses to its lowest value: 5 to 2 becomes 5 to 5, with a single mark.
  highest = std::max(lowest, highest);
  quiet_ = true;
  // Narrowing the range can pull the current value inside it, which emits value-changed; with
  // quiet_ set, no event goes out.
  gtk_range_set_range(r, lowest, highest);
  quiet_ = false;
  GtkScale* scale = GTK_SCALE(r);
  // Marks add up in GTK, so those of the former range go first.
  gtk_scale_clear_marks(scale);
  GtkPositionType side = vertical() ? GTK_POS_RIGHT : GTK_POS_BOTTOM;
  // The 64-bit counter can step past the highest 32-bit value, so the loop also ends when highest
  // is INT32_MAX.
  for (int64_t v = lowest; v <= highest; ++v) gtk_scale_add_mark(scale, double(v), side, nullptr);
}

int32_t MuSliderGtk::minimum() {
  GtkRange* r = range();
  return r ? int32_t(gtk_adjustment_get_lower(gtk_range_get_adjustment(r))) : 0;
}

int32_t MuSliderGtk::maximum() {
  GtkRange* r = range();
  return r ? int32_t(gtk_adjustment_get_upper(gtk_range_get_adjustment(r))) : 0;
}

void MuSliderGtk::onValueChanged(GtkRange*, MuSliderGtk* self) {
  // A drag tells once, when it ends.
  if (self->quiet_ || self->dragging_) return;
  ui::guarded(sliderLog, "The slider moved", [self] { self->notify(self, kEventChanged); });
}

int MuSliderGtk::onButton(GtkWidget*, GdkEvent* event, MuSliderGtk* self) {
  if (event->type == GDK_BUTTON_PRESS) {
    // Taken at the first press only: a second button pressed during a drag must not move the value
    // the end is compared with. A drag from 3 to 7 is thus measured against 3 and sends one event,
    // while one that returns to 3 sends none.
    if (!self->dragging_) self->pressValue_ = self->value();
    self->dragging_ = true;
  } else if ((event->type == GDK_BUTTON_RELEASE || event->type == GDK_GRAB_BROKEN) &&
             self->dragging_ && !self->endSource_) {
    // After GTK has taken the release and placed the slider for good.
    self->endSource_ = g_idle_add(onDragEnded, self);
  }
  // GTK must still get the event, or the scale would not follow the mouse.
  return FALSE;
}

int MuSliderGtk::onDragEnded(void* data) {
  auto* self = static_cast<MuSliderGtk*>(data);
  // Cleared first, as the source ends with this call: the destructor must not remove it again, and
  // the next drag must be able to queue its own.
  self->endSource_ = 0;
  self->dragging_ = false;
  if (self->value() != self->pressValue_)
    ui::guarded(sliderLog, "The slider moved", [self] { self->notify(self, kEventChanged); });
  return G_SOURCE_REMOVE;
}

// ---- pop-up menus ----

MuPopupMenuGtk::MuPopupMenuGtk(const char* name, ui::Menu::ActionCallback* callback)
    : MuPopupMenu(name), menu_(callback, true) {
  registerMenu();
}

MuPopupMenuGtk::~MuPopupMenuGtk() = default;

void MuPopupMenuGtk::popUpAt(Point point) {
  int x = 0, y = 0;
  GdkDisplay* display = gdk_display_get_default();
  // Some displays name no primary monitor; the point then counts from 0, 0. With a primary monitor
  // at 1920, 0 the point 10, 20 becomes 1930, 20.
  if (GdkMonitor* main = display ? gdk_display_get_primary_monitor(display) : nullptr) {
    GdkRectangle g;
    gdk_monitor_get_geometry(main, &g);
    x = g.x;
    y = g.y;
  }
  menu_.popUpAt(x + point.x, y + point.y);
}

void MuPopupMenuGtk::popUpBelow(MuElement* element, int32_t alignment) {
  auto* common = element ? dynamic_cast<MuCommonGtk*>(element->peer()) : nullptr;
  GtkWidget* w = common ? common->widget() : nullptr;
  // Without a realized widget there is no window to place the menu against, so the base class
  // places it.
  if (!w || !gtk_widget_get_realized(w)) {
    MuPopupMenu::popUpBelow(element, alignment);
    return;
  }
  // The element's rectangle lies inside its widget by the insets.
  Rect in = common->insets();
  Point at = belowPoint({in.left, in.top}, element->size(), menuWidth(), alignment);
  menu_.popUpAtWidget(w, at.x, at.y);
}

// ---- auto-hidden panels ----

// Moves the panel's frame through its element when the parent is a MuiFixed,
// which places children where their frames say.
class MuAutoHiderGtk::Mover : public ui::NSViewAutoHider {
 public:
  // Keeps a plain pointer to the frame, so the frame has to outlive the mover.
  Mover(MuFrameGtk* frame, int edge, int visiblePart, ui::AutoHider::Callback* callback)
      : ui::NSViewAutoHider(widgetOfPeer(frame), edge, visiblePart, callback), frame_(frame) {}

 private:
  // Going through the element keeps its recorded frame in step with the widget; moving only the
  // widget would let a later layout of the MuiFixed put it back.
  void setPosition(plat::Point p) override {
    if (parent() && MUI_IS_FIXED(parent()))
      frame_->setPosition({p.x, p.y});
    else
      ui::NSViewAutoHider::setPosition(p);
  }
  plat::Point size() const override {
    Size s = frame_->size();
    return {s.width, s.height};
  }

  MuFrameGtk* frame_;
};

namespace {

// The window's content: the first GtkFixed or GtkLayout under it, breadth
// first.
GtkWidget* contentOf(GtkWidget* window) {
  // A queue gives breadth first: a container near the window wins over one nested deeper in an
  // earlier branch.
  std::deque<GtkWidget*> queue{window};
  while (!queue.empty()) {
    GtkWidget* w = queue.front();
    queue.pop_front();
    if (w != window && (GTK_IS_FIXED(w) || GTK_IS_LAYOUT(w))) return w;
    if (!GTK_IS_CONTAINER(w)) continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l; l = l->next) queue.push_back(GTK_WIDGET(l->data));
    // Frees only the list; the widgets still belong to their container.
    g_list_free(children);
  }
  return nullptr;
}

}  // namespace

MuAutoHiderGtk::MuAutoHiderGtk(const char* name, Size size, int edge, int visiblePart,
                               ui::AutoHider::Callback* callback)
    : MuAutoHider(callback) {
  // Made without a parent: setParentWindow brings the panel into a window later.
  frame_ = std::make_unique<MuFrameGtk>(nullptr, name, nullptr, MuFrame::kBordered);
  mover_ = std::make_unique<Mover>(frame_.get(), edge, visiblePart, hiderCallback());
  registration_ = std::make_unique<DialogRegistration>(frame_.get());
  setFixedFloating(panel(), true);
  frame_->setBackgroundColour("contentBg");
  frame_->setSize(size);
  frame_->layout();
  frame_->setShown(true);
  setAutoHider(mover_.get());
}

MuAutoHiderGtk::~MuAutoHiderGtk() {
  // The watcher goes before the mover, which frameChanged uses, and the mover before the frame it
  // points to.
  registration_.reset();
  notify_.reset();
  mover_.reset();
  frame_.reset();
}

GtkWidget* MuAutoHiderGtk::panel() const { return widgetOfPeer(frame_.get()); }

MuContainer* MuAutoHiderGtk::container() { return frame_.get(); }

void MuAutoHiderGtk::setParentWindow(void* window) {
  // Stops watching the former content before the panel leaves it, so no size change arrives
  // halfway through the move.
  notify_.reset();
  GtkWidget* content = window ? contentOf(GTK_WIDGET(window)) : nullptr;
  // A window without a usable content counts as none, so attachedWindow does not report a window
  // the panel never entered.
  window_ = content ? window : nullptr;
  mover_->setParent(content);
  mover_->update();
  // The content's size places the panel: watched from now on.
  if (content)
    notify_ = std::make_unique<ui::ViewNotifyCxx>(static_cast<ui::ViewNotify*>(this), content);
  applyDefaultButton();
}

void MuAutoHiderGtk::frameChanged(GtkWidget*) { mover_->update(); }

void MuAutoHiderGtk::setMargins(int32_t horizontal, int32_t vertical) {
  frame_->setMargins({horizontal, vertical});
}

void* MuAutoHiderGtk::attachedWindow() { return mover_->isAttached() ? window_ : nullptr; }

void MuAutoHiderGtk::setWindowDefault(void* window, MuElement* button) {
  GtkWidget* w = button ? widgetOfPeer(button) : nullptr;
  if (!w || !GTK_IS_BUTTON(w)) return;
  // GTK requires a default widget to be able to be the default, so this comes before the window is
  // told.
  gtk_widget_set_can_default(w, TRUE);
  gtk_window_set_default(GTK_WINDOW(window), w);
}

}  // namespace mui
