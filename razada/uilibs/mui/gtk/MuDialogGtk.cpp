#include "mui/gtk/MuDialogGtk.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "mui/MuButton.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFixedGtk.h"
#include "ui/AppMenuBar.h"
#include "ui/Colour.h"
#include "ui/gtk/AppMenuBarGtk.h"

namespace mui {

namespace {

GtkWindow* asWindow(void* w) { return w ? GTK_WINDOW(w) : nullptr; }

// How long after a transient dialog lost the focus a click elsewhere still
// counts as the one that dismissed it.
constexpr int64_t kDismissalMicros = 500000;

}  // namespace

MuDialogGtk::MuDialogGtk(const char* name, const char* title, Size size, uint32_t flags,
                         MuDialog* parentDialog, void* nativeParent)
    : MuDialog(name, size, flags, parentDialog, nativeParent),
      size_{std::max(size.width, 1), std::max(size.height, 1)} {
  GtkWidget* w = gtk_window_new((flags & kChildWindow) ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w);
  gtk_window_set_decorated(win, !(flags & (kChildWindow | kBorderless)));
  gtk_window_set_deletable(win, !(flags & kDisableClose));
  gtk_window_set_resizable(win, !(flags & (kFixedSize | kAbsFixedSize)));
  // Window managers offer no minimize button on dialogs.
  if (flags & (kNoHide | kSheet | kAppModal))
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
  if (flags & kFloating) gtk_window_set_keep_above(win, TRUE);
  if (flags & kAllSpaces) gtk_window_stick(win);
  if (flags & kNoActivate) gtk_window_set_focus_on_map(win, FALSE);
  if (flags & (kChildWindow | kTransient)) gtk_widget_add_events(w, GDK_POINTER_MOTION_MASK);
  hasActiveControls = flags & kChildWindow;
  window_ = std::make_unique<ui::WindowCxx>(static_cast<ui::WindowDelegate*>(this), win);

  // Held so that a window destroyed first (by the window manager) leaves
  // them safe to call until the dialog goes.
  box_ = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
  holder_ = GTK_WIDGET(g_object_ref_sink(gtk_scrolled_window_new(nullptr, nullptr)));
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder_), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_EXTERNAL);
  gtk_box_pack_end(GTK_BOX(box_), holder_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w), box_);
  GtkWidget* content = mui_fixed_new();
  setPeer(std::make_unique<MuCommonGtk>(this, content));
  gtk_container_add(GTK_CONTAINER(holder_), content);
  if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(holder_)); GTK_IS_VIEWPORT(viewport))
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  g_signal_connect(content, "draw", G_CALLBACK(onDraw), this);
  notify_ = std::make_unique<ui::ViewNotifyCxx>(static_cast<ui::ViewNotify*>(this), holder_);
  gtk_widget_show_all(box_);

  if (resizable())
    gtk_window_set_default_size(win, size_.width, size_.height);
  else
    gtk_widget_set_size_request(holder_, size_.width, size_.height);
  appearance_ = std::make_unique<os::NotificationRegister>(
      static_cast<os::NotificationCallback*>(this), os::NotificationCenter::defaultCenter(),
      ui::kAppearanceChanged);
  setTitle(title);
}

MuDialogGtk::~MuDialogGtk() {
  if (isShown()) setShown(false);
  unfollowParent();
  appearance_.reset();
  deleteChildren();
  install(false);
  notify_.reset();
  menuBar_.reset();
  if (GtkWidget* c = content()) g_signal_handlers_disconnect_by_data(c, this);
  setPeer(nullptr);
  window_.reset();
  g_object_unref(holder_);
  g_object_unref(box_);
}

GtkWidget* MuDialogGtk::content() const {
  auto* c = static_cast<MuCommonGtk*>(peer());
  return c ? c->widget() : nullptr;
}

bool MuDialogGtk::resizable() const { return !(dialogFlags() & (kFixedSize | kAbsFixedSize)); }

void MuDialogGtk::setTitle(const char* title) {
  if (GtkWindow* w = window()) gtk_window_set_title(w, title ? title : "");
  if (title && *title && parentWindow() && (dialogFlags() & (kSheet | kAppModal)))
    sheetTitle_ = title;
}

void MuDialogGtk::setSize(Size size) {
  size_ = {std::max(size.width, 1), std::max(size.height, 1)};
  if (resizable()) {
    if (GtkWindow* w = window()) {
      // The menu bar's height, once the window is laid out.
      int extra = std::max(
          0, gtk_widget_get_allocated_height(box_) - gtk_widget_get_allocated_height(holder_));
      gtk_window_resize(w, size_.width, size_.height + extra);
    }
  } else {
    gtk_widget_set_size_request(holder_, size_.width, size_.height);
  }
  layoutChildren();
}

void MuDialogGtk::frameChanged(GtkWidget* widget) {
  if (widget != holder_ || !resizable()) return;
  Size now{gtk_widget_get_allocated_width(holder_), gtk_widget_get_allocated_height(holder_)};
  if (now.width <= 1 || now.height <= 1 || now == size_) return;
  size_ = now;
  layoutChildren();
  if (GtkWidget* c = content()) gtk_widget_queue_draw(c);
}

void MuDialogGtk::setPosition(Point pos) {
  MuDialog::setPosition(pos);
  pos_ = pos;
  if (GtkWindow* w = window()) {
    if (attached_ && (dialogFlags() & kChildWindow))
      placeChildWindow(asWindow(parentWindow()));
    else
      gtk_window_move(w, pos.x, pos.y);
  }
}

Point MuDialogGtk::position() {
  GtkWindow* w = window();
  if (!w || !gtk_widget_get_realized(GTK_WIDGET(w))) return pos_;
  GdkRectangle r;
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(w)), &r);
  return {r.x, r.y};
}

Point MuDialogGtk::screenPosition() {
  GtkWidget* c = content();
  if (!c || !gtk_widget_get_realized(c)) return position();
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(c), &x, &y);
  return {x, y};
}

Size MuDialogGtk::windowSize() {
  GtkWindow* w = window();
  if (!w || !gtk_widget_get_realized(GTK_WIDGET(w))) return size_;
  GdkRectangle r;
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(w)), &r);
  return {r.width, r.height};
}

Size MuDialogGtk::screenSize() {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_monitor(d, 0) : nullptr;
  if (!m) return {};
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  return {r.width, r.height};
}

void MuDialogGtk::setMinSize(Size size) {
  if (GtkWindow* w = window()) {
    GdkGeometry g{};
    g.min_width = size.width;
    g.min_height = size.height;
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
}

void MuDialogGtk::addChild(std::unique_ptr<MuElement> element) {
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element.get(), true) : nullptr;
  MuDialog::addChild(std::move(element));
  if (child && content()) gtk_fixed_put(GTK_FIXED(content()), child, 0, 0);
  layoutChildren();
}

void MuDialogGtk::removeChild(MuElement* element) {
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element, false) : nullptr;
  if (child && content() && gtk_widget_get_parent(child) == content())
    gtk_container_remove(GTK_CONTAINER(content()), child);
  MuDialog::removeChild(element);
  layoutChildren();
}

void MuDialogGtk::setSpecial(int index, void* entry) {
  if (index == kDefaultButton && window()) {
    GtkWidget* widget = nullptr;
    if (auto* b = static_cast<MuButton*>(entry)) widget = MuCommonGtk::widgetOf(b, false);
    if (widget && GTK_IS_BUTTON(widget)) gtk_widget_set_can_default(widget, TRUE);
    gtk_window_set_default(window(), widget);
  }
  MuDialog::setSpecial(index, entry);
}

bool MuDialogGtk::isShown() {
  GtkWindow* w = window();
  return attached_ || (w && gtk_widget_get_visible(GTK_WIDGET(w)));
}

void MuDialogGtk::setFocus() {
  if (GtkWindow* w = window()) gtk_window_present(w);
}

void MuDialogGtk::centreOver(GtkWindow* parent) {
  GtkWindow* w = window();
  if (parent && gtk_widget_get_visible(GTK_WIDGET(parent))) {
    int px, py, pw, ph;
    gtk_window_get_position(parent, &px, &py);
    gtk_window_get_size(parent, &pw, &ph);
    int ww, wh;
    gtk_window_get_size(w, &ww, &wh);
    gtk_window_move(w, px + (pw - ww) / 2, py + (ph - wh) / 2);
  } else {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
}

void MuDialogGtk::placeChildWindow(GtkWindow* parent) {
  GtkWindow* w = window();
  if (!parent || !w) return;
  gtk_window_set_transient_for(w, parent);
  gtk_widget_realize(GTK_WIDGET(w));
  GdkWindow* pw = gtk_widget_get_window(GTK_WIDGET(parent));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  if (!pw || !gw) return;
  // The position is on the screen; the anchor is in the parent's window.
  int ox = 0, oy = 0;
  if (positioned()) gdk_window_get_origin(pw, &ox, &oy);
  GdkRectangle anchor{positioned() ? pos_.x - ox : 0, positioned() ? pos_.y - oy : 0, 1, 1};
  gdk_window_move_to_rect(gw, &anchor, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                          GdkAnchorHints(GDK_ANCHOR_FLIP | GDK_ANCHOR_SLIDE), 0, 0);
}

void MuDialogGtk::setShown(bool shown) {
  GtkWindow* w = window();
  if (!w) return;
  uint32_t f = dialogFlags();
  GtkWindow* parent = asWindow(parentWindow());
  if (!shown) {
    if (f & kTransient) install(false);
    dismissedAt_ = 0;
    if (attached_ && (f & (kSheet | kAppModal)) && parent && !sheetTitle_.empty())
      gtk_window_set_title(parent, parentTitle_.c_str());
    unfollowParent();
    attached_ = false;
    if (f & kAppModal) endModal();
    gtk_widget_hide(GTK_WIDGET(w));
    return;
  }
  if (isShown()) {
    // A sheet or child stays where it is; a free window comes forward, one
    // that never takes the focus without it.
    if (attached_) return;
    if (!(f & kNoActivate))
      gtk_window_present(w);
    else if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w)))
      gdk_window_raise(g);
    return;
  }
  if (f & kTransient) install(true);
  layout();
  if (parent && (f & (kSheet | kAppModal))) {
    gtk_window_set_transient_for(w, parent);
    gtk_window_set_modal(w, TRUE);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER_ON_PARENT);
    if (!sheetTitle_.empty()) {
      const char* t = gtk_window_get_title(parent);
      parentTitle_ = t ? t : "";
      gtk_window_set_title(parent, sheetTitle_.c_str());
    }
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
    // Shown before its window (a session's question comes at once), or
    // when the window is brought forward later, it would stay behind it.
    followParent(parent);
    attached_ = true;
  } else if (parent && (f & kChildWindow)) {
    placeChildWindow(parent);
    gtk_widget_show(GTK_WIDGET(w));
    attached_ = true;
  } else {
    if (f & kAppModal) gtk_window_set_modal(w, TRUE);
    if (parent) gtk_window_set_transient_for(w, parent);
    if (!positioned() && !shownBefore_) centreOver(parent);
    gtk_widget_show(GTK_WIDGET(w));
    if (!(f & kNoActivate)) gtk_window_present(w);
  }
  shownBefore_ = true;
  if (f & kAppModal) runModal();  // false: the dialog is gone
}

void MuDialogGtk::followParent(GtkWindow* parent) {
  unfollowParent();
  followed_ = GTK_WINDOW(g_object_ref(parent));
  followHandler_ = g_signal_connect(parent, "notify::is-active", G_CALLBACK(onParentActive), this);
}

void MuDialogGtk::unfollowParent() {
  if (!followed_) return;
  g_signal_handler_disconnect(followed_, followHandler_);
  g_object_unref(followed_);
  followed_ = nullptr;
  followHandler_ = 0;
}

void MuDialogGtk::onParentActive(void* parent, void*, MuDialogGtk* self) {
  GtkWindow* w = self->window();
  if (w && gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_window_is_active(GTK_WINDOW(parent)))
    gtk_window_present(w);
}

void MuDialogGtk::refresh() {
  MuContainer::refresh();
  if (GtkWidget* c = content()) gtk_widget_queue_draw(c);
}

int MuDialogGtk::onDraw(GtkWidget* widget, void* cr, MuDialogGtk* self) {
  const char* name = self->style().background.get();
  plat::Rgb c =
      ui::colour(name ? name : "contentBg", "contentBg").value_or(plat::Rgb{255, 255, 255});
  auto* ct = static_cast<cairo_t*>(cr);
  cairo_set_source_rgb(ct, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  cairo_paint(ct);
  return FALSE;
}

ui::AppMenuBar* MuDialogGtk::menuBar(void* actionCallback) {
  if (!menuBar_ && window()) {
    menuBar_ = ui::AppMenuBar::create(static_cast<ui::Menu::ActionCallback*>(actionCallback), false,
                                      false, true);
    if (auto* native = menuBar_ ? ui::AppMenuBarGtk::of(menuBar_.get()) : nullptr) {
      GtkWidget* bar = native->showIn(window());
      gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
      gtk_widget_show_all(bar);
      // The bar comes on top of the content's size.
      if (resizable()) {
        int h = 0;
        gtk_widget_get_preferred_height(bar, nullptr, &h);
        gtk_window_set_default_size(window(), size_.width, size_.height + h);
        gtk_window_resize(window(), size_.width, size_.height + h);
      }
    }
  }
  return menuBar_.get();
}

void MuDialogGtk::copyToClipboard(const char* text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text ? text : "", -1);
}

bool MuDialogGtk::canBecomeKeyWindow(GtkWindow*) { return !(dialogFlags() & kChildWindow); }

bool MuDialogGtk::sendEvent(GtkWindow*, const GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS) return false;
  const GdkEventKey& k = event->key;
  // Control plays the part of Command on Linux; Alt that of Option.
  uint32_t mods = 0;
  if (k.state & GDK_SHIFT_MASK) mods |= kKeyShift;
  if (k.state & GDK_CONTROL_MASK) mods |= kKeyCommand;
  if (k.state & GDK_MOD1_MASK) mods |= kKeyOption;
  return keyDown(k.keyval, mods);
}

bool MuDialogGtk::shouldClose(GtkWindow*) {
  // close hides the window (and ends a modal run) when it goes ahead.
  close();
  return false;
}

void MuDialogGtk::didBecomeKey(GtkWindow*) { notify(this, kEventDialogBecameKey); }

void MuDialogGtk::didResignKey(GtkWindow*) {
  if ((dialogFlags() & kTransient) && isShown()) {
    setShown(false);
    // Under X the window manager moves the focus before the click that
    // moved it reaches us: that click still belongs to the dismissal.
    dismissedAt_ = g_get_monotonic_time();
    install(true);
  }
  notify(this, kEventDialogResignedKey);
}

bool MuDialogGtk::filterEvent(GdkEvent* event) {
  GtkWindow* w = window();
  if (!w) return false;
  bool press = event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS ||
               event->type == GDK_3BUTTON_PRESS;
  if (!isShown()) {
    // Hidden by losing the focus: only the click that took it is consumed.
    bool recent = dismissedAt_ && g_get_monotonic_time() - dismissedAt_ < kDismissalMicros;
    if (!recent || press) {
      dismissedAt_ = 0;
      install(false);
    }
    return recent && press;
  }
  if (!press) return false;
  GdkWindow* target = event->any.window;
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(w));
  if (!target || !own || gdk_window_get_toplevel(target) == own) return false;
  // The click that dismisses the dialog does not reach the other window.
  setShown(false);
  return true;
}

uint64_t MuDialogGtk::globalEventMask() { return uint64_t(1) << GDK_BUTTON_PRESS; }

void MuDialogGtk::onGlobalEvent(GdkEvent*) {
  if (isShown()) setShown(false);
}

void MuDialogGtk::menuDidBeginTracking() {
  if (isShown()) setShown(false);
}

void MuDialogGtk::notification(os::NotificationRegister&, const os::Notification&) {
  refresh();
  notify(this, kEventAppearanceChanged);
}

void MuDialogGtk::clearFocus() {
  if (GtkWindow* w = window()) gtk_window_set_focus(w, nullptr);
}

}  // namespace mui
