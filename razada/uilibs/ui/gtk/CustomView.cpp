/*
 * Hosts a callback-drawn view on a GTK drawing area or, without a widget, lets callers drive the
 * same paint, key and focus paths. The static handlers turn GTK signals into plain values and pass
 * them to members that ask the callback. The last pointer position serves both the cursor choice
 * and the event sent when a drag leaves. Cursor rectangles are a cache: a change of size drops
 * them and the next lookup has the callback add them again.
 */
#include "ui/gtk/CustomView.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/MouseHandlerGtk.h"

namespace ui {

namespace {

plat::LogSrc viewLog("CustomView");

// Lock keys and pointer buttons in the state are dropped. Super may be reported as its virtual or
// its MOD4 bit, so either counts; Shift with Control gives 1 | 2 = 3.
uint32_t modifiersOf(unsigned state) {
  uint32_t m = 0;
  if (state & GDK_SHIFT_MASK) m |= KeyEvent::kShift;
  if (state & GDK_CONTROL_MASK) m |= KeyEvent::kControl;
  if (state & GDK_MOD1_MASK) m |= KeyEvent::kAlt;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) m |= KeyEvent::kSuper;
  return m;
}

}  // namespace

CustomView::CustomView(Callback* callback, qvutil::MouseCallback* mouseCallback,
                       qvutil::DragDropCb* dragCallback, DragDropGtk::AppCallback* imageCallback,
                       bool headless)
    : callback_(callback),
      mouseCallback_(mouseCallback),
      dragCallback_(dragCallback),
      imageCallback_(imageCallback) {
  size_ = plat::Point(1, 1);
  if (!headless) {
    widget_ = gtk_drawing_area_new();
    // Takes over the floating reference, so the widget stays valid until the destructor even if
    // its container lets it go.
    g_object_ref_sink(widget_);
    gtk_widget_set_size_request(widget_, 1, 1);
    gtk_widget_add_events(widget_, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                       GDK_FOCUS_CHANGE_MASK | GDK_ENTER_NOTIFY_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_BUTTON_PRESS_MASK);
    // Asked here once, before mouse_ exists: the callback must not use mouseHandler() yet, and a
    // later change of its answer does not reach the widget.
    gtk_widget_set_can_focus(widget_, guardedOr(viewLog, "acceptsFirstResponder", false, [&] {
                               return callback_->acceptsFirstResponder(*this);
                             }));
    g_signal_connect(widget_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(widget_, "key-press-event", G_CALLBACK(onKey), this);
    g_signal_connect(widget_, "key-release-event", G_CALLBACK(onKey), this);
    g_signal_connect(widget_, "focus-in-event", G_CALLBACK(onFocus), this);
    g_signal_connect(widget_, "focus-out-event", G_CALLBACK(onFocus), this);
    // Before the mouse handler's own: a press takes the focus, and the
    // pointer's position chooses the cursor.
    g_signal_connect(widget_, "button-press-event", G_CALLBACK(onPointer), this);
    g_signal_connect(widget_, "motion-notify-event", G_CALLBACK(onPointer), this);
    g_signal_connect(widget_, "enter-notify-event", G_CALLBACK(onPointer), this);
    g_signal_connect(widget_, "drag-leave", G_CALLBACK(onDragLeave), this);
    g_signal_connect(widget_, "drag-end", G_CALLBACK(onDragEnd), this);
    g_signal_connect(widget_, "size-allocate", G_CALLBACK(onSizeAllocate), this);
  }
  mouse_ = std::make_unique<MouseHandlerGtk>(mouseCallback_, widget_);
}

CustomView::~CustomView() {
  // The mouse handler goes first because it was given a pointer to dragDrop_. Signals are
  // disconnected before the reference is dropped, since others may keep the widget alive and its
  // signals would reach a dead object.
  mouse_.reset();
  dragDrop_.reset();
  if (!widget_) return;
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_object_unref(widget_);
}

DragDropGtk* CustomView::enableDragDrop(const char* sourceType,
                                        const std::vector<std::string>& acceptedTypes) {
  // Detached first so that the mouse handler is not left with a freed object; a pointer returned
  // by an earlier call is dead after this.
  mouse_->setDragSource(nullptr);
  dragDrop_.reset();
  dragDrop_ = std::make_unique<DragDropGtk>(dragCallback_, imageCallback_, widget_);
  dragDrop_->setTypes(sourceType, acceptedTypes);
  mouse_->setDragSource(dragDrop_.get());
  return dragDrop_.get();
}

void CustomView::pointerLeft() {
  if (!mouseCallback_) return;
  qvutil::MouseEvent e;
  e.kind = qvutil::MouseEvent::kLeft;
  e.x = pointer_.x;
  e.y = pointer_.y;
  e.handler = this;
  mouseCallback_->onMouse(e);
}

plat::Point CustomView::size() const {
  if (!widget_) return size_;
  return plat::Point(gtk_widget_get_allocated_width(widget_),
                     gtk_widget_get_allocated_height(widget_));
}

void CustomView::setSize(plat::Point size) {
  if (size_ == size) return;
  size_ = size;
  if (widget_) return;  // GTK's allocation gives the widget's size
  invalidateCursorRects();
}

void CustomView::invalidate(const rfb::Rect& rect) {
  if (widget_ && !rect.isEmpty())
    gtk_widget_queue_draw_area(widget_, rect.tl.x, rect.tl.y, rect.width(), rect.height());
}

void CustomView::invalidateAll() {
  if (widget_) gtk_widget_queue_draw(widget_);
}

void CustomView::setToolTip(const char* text) {
  if (widget_) gtk_widget_set_tooltip_text(widget_, text && *text ? text : nullptr);
}

bool CustomView::hasFocus() const { return widget_ ? gtk_widget_has_focus(widget_) : focused_; }

void CustomView::addCursorRect(const rfb::Rect& rect, const char* cursorName) {
  if (!rect.isEmpty()) cursorRects_.push_back({rect, cursorName ? cursorName : ""});
}

void CustomView::invalidateCursorRects() {
  cursorRectsValid_ = false;
  cursorRects_.clear();
}

std::string CustomView::cursorAt(plat::Point p) {
  if (!cursorRectsValid_) {
    cursorRects_.clear();
    // Set before the callback runs, so a cursorAt call from inside it does not ask again.
    cursorRectsValid_ = true;
    guarded(viewLog, "resetCursorRects", [&] { callback_->resetCursorRects(*this); });
  }
  // Newest first, so the last added wins. The right and bottom edges are outside: a rectangle from
  // x 0 to 10 holds 9 but not 10.
  for (auto it = cursorRects_.rbegin(); it != cursorRects_.rend(); ++it)
    if (p.x >= it->rect.tl.x && p.x < it->rect.br.x && p.y >= it->rect.tl.y && p.y < it->rect.br.y)
      return it->name;
  return std::string();
}

void CustomView::updateCursor(plat::Point position) {
  std::string name = cursorAt(position);
  if (name == cursorShown_) return;
  cursorShown_ = name;
  GdkWindow* window = widget_ ? gtk_widget_get_window(widget_) : nullptr;
  if (!window) return;
  GdkCursor* cursor = name.empty()
                          ? nullptr
                          : gdk_cursor_new_from_name(gdk_window_get_display(window), name.c_str());
  // Null makes the window use its parent's cursor. The window keeps its own reference, so the one
  // held here is dropped.
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
}

void CustomView::paint(cairo_t* cr, const rfb::Rect& damage) {
  if (damage.isEmpty()) return;
  // The clip is set before the axis is turned, while damage is still measured from the top; the
  // restore undoes both.
  cairo_save(cr);
  cairo_rectangle(cr, damage.tl.x, damage.tl.y, damage.width(), damage.height());
  cairo_clip(cr);
  rfb::Rect r = damage;
  if (!callback_->isFlipped(*this)) {
    // The y axis up from the bottom edge, as the callback draws.
    int32_t h = size().y;
    cairo_translate(cr, 0, h);
    cairo_scale(cr, 1, -1);
    // The same area on the turned axis, top and bottom swapped: with h = 100, rows 10 to 30 become
    // 70 to 90.
    r = rfb::Rect(damage.tl.x, h - damage.br.y, damage.br.x, h - damage.tl.y);
  }
  callback_->draw(*this, cr, r);
  cairo_restore(cr);
}

SurfaceImage CustomView::render() {
  plat::Point s = size();
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(s.x, 0), std::max(s.y, 0));
  cairo_t* cr = cairo_create(surface);
  paint(cr, rfb::Rect(s));
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  SurfaceImage image(surface, s);
  cairo_surface_destroy(surface);
  return image;
}

bool CustomView::key(const KeyEvent& event) {
  // The callback has the first say. Escape falls back to cancelOperation on its press alone, so an
  // untaken release is reported as not handled.
  if (callback_->keyEvent(*this, event)) return true;
  if (event.down && event.keysym == GDK_KEY_Escape) {
    callback_->cancelOperation(*this);
    return true;
  }
  return false;
}

bool CustomView::focus(bool gained) {
  // Stored before the callback, so that a headless hasFocus() already gives the new state inside
  // it.
  focused_ = gained;
  return callback_->focusChanged(*this, gained);
}

int CustomView::onDraw(GtkWidget*, cairo_t* cr, CustomView* self) {
  guarded(viewLog, "draw", [&] {
    // The damaged area as whole pixels.
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Rounded outwards so that partly damaged pixels are redrawn whole: 2.3 to 7.1 becomes 2 to 8.
    rfb::Rect damage(int32_t(std::floor(x1)), int32_t(std::floor(y1)), int32_t(std::ceil(x2)),
                     int32_t(std::ceil(y2)));
    self->paint(cr, damage.intersect(rfb::Rect(self->size())));
  });
  return FALSE;
}

int CustomView::onKey(GtkWidget*, GdkEvent* event, CustomView* self) {
  // True stops GTK from handling the key further; false lets it go on to other handlers.
  return guardedOr(viewLog, "key", false, [&] {
    KeyEvent k;
    k.keysym = event->key.keyval;
    k.modifiers = modifiersOf(event->key.state);
    k.down = event->type == GDK_KEY_PRESS;
    return self->key(k);
  });
}

int CustomView::onFocus(GtkWidget*, GdkEvent* event, CustomView* self) {
  guarded(viewLog, "focus", [&] { self->focus(event->focus_change.in != 0); });
  return FALSE;
}

int CustomView::onPointer(GtkWidget* widget, GdkEvent* event, CustomView* self) {
  guarded(viewLog, "pointer", [&] {
    double x = 0, y = 0;
    gdk_event_get_coords(event, &x, &y);
    self->pointer_ = plat::Point(int32_t(x), int32_t(y));
    // A drawing area does not take the focus on a click by itself.
    if (event->type == GDK_BUTTON_PRESS && gtk_widget_get_can_focus(widget) &&
        !gtk_widget_has_focus(widget))
      gtk_widget_grab_focus(widget);
    self->updateCursor(self->pointer_);
  });
  // Not consumed: the mouse handler's own handlers, connected later, need the same event.
  return FALSE;
}

void CustomView::onDragLeave(GtkWidget*, void*, unsigned, CustomView* self) {
  // GTK also sends drag-leave just before a drop, so the mouse callback hears of a leave then too.
  guarded(viewLog, "drag-leave", [&] { self->pointerLeft(); });
}

void CustomView::onDragEnd(GtkWidget*, void*, CustomView* self) {
  // The release went to the drag: moves are no longer drags.
  self->mouse_->dragEnded();
}

void CustomView::onSizeAllocate(GtkWidget*, void*, CustomView* self) {
  plat::Point s = self->size();
  if (s == self->size_) return;
  self->size_ = s;
  self->invalidateCursorRects();
  self->cursorShown_.clear();
}

}  // namespace ui
