/*
 * Joins a labelled text entry with a pop-up that lies right below it. Typing and keys go from the
 * entry to the base class, which decides what the pop-up does. As the pop-up never takes the
 * focus, other signs must tell that the user has turned elsewhere: filtered events, global button
 * presses, a menu opening, or the toplevel losing its active state. The toplevel can change when
 * the entry is moved, so it is watched through a weak pointer that is renewed with the hierarchy.
 */
#include "mui/gtk/MuSuperboxGtk.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "mui/MuDialog.h"
#include "mui/gtk/LabelledControl.h"
#include "mui/gtk/MuCommonGtk.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/Controls.h"
#include "ui/gtk/ViewText.h"

namespace mui {

namespace {

plat::LogSrc vlog("MuSuperbox");

// The toplevel GDK window an event went to; null for none.
GdkWindow* eventToplevel(GdkEvent* event) {
  GdkWindow* w = gdk_event_get_window(event);
  return w ? gdk_window_get_toplevel(w) : nullptr;
}

}  // namespace

MuSuperboxGtk::MuSuperboxGtk(MuContainer* parent, const char* name, const char* label,
                             Callback* callback, int32_t popupHeight)
    : MuSuperbox(parent, name, label, callback, popupHeight) {
  entry_ = std::make_unique<ui::TextField>(false);
  labelled_ = std::make_unique<LabelledControl>(label, entry_->widget());
  delegate_ = std::make_unique<ui::TextFieldDelegateCxx>(static_cast<ui::TextFieldDelegate*>(this),
                                                         entry_->entry());
  // The peer wraps the container that holds the label and the entry, not the entry alone. The
  // insets are set before the peer is handed over, as the local pointer is empty afterwards.
  auto peer = std::make_unique<MuCommonGtk>(this, labelled_->container());
  labelled_->setInsets(peer.get(), Rect{0, -1, 0, -1});
  setPeer(std::move(peer));
  g_signal_connect(entry_->widget(), "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(entry_->widget(), "hierarchy-changed", G_CALLBACK(onHierarchy), this);
  // Comes last, when everything the event callbacks use exists; the destructor undoes it first for
  // the same reason.
  install(true);
}

MuSuperboxGtk::~MuSuperboxGtk() {
  install(false);
  // Null when no window was watched or the window has died. The weak pointer must go too, or
  // GObject would later write into this destroyed object.
  if (toplevel_) {
    g_signal_handlers_disconnect_by_data(toplevel_, this);
    g_object_remove_weak_pointer(G_OBJECT(toplevel_), reinterpret_cast<void**>(&toplevel_));
  }
  g_signal_handlers_disconnect_by_data(entry_->widget(), this);
  delegate_.reset();
  setPeer(nullptr);
  labelled_.reset();
}

void MuSuperboxGtk::showPopup(bool shown) {
  GtkWidget* entry = entry_->widget();
  GtkWidget* top = gtk_widget_get_toplevel(entry);
  GdkWindow* window = gtk_widget_get_realized(top) ? gtk_widget_get_window(top) : nullptr;
  int x = 0, y = 0, ox = 0, oy = 0;
  // Hiding, or an entry without a place on the screen yet, is left to the base class.
  if (!shown || !window || !gtk_widget_translate_coordinates(entry, top, 0, 0, &x, &y)) {
    MuSuperbox::showPopup(shown);
    return;
  }
  // Placed against the entry as GTK drew it, bezel included.
  gdk_window_get_origin(window, &ox, &oy);
  MuDialog* p = popup();
  // Directly under the entry: with the window at 200, 100, the entry at 12, 40 in it and 30 high,
  // the pop-up goes to 212, 170. It takes the entry's width and keeps its own height.
  p->setPosition({ox + x, oy + y + gtk_widget_get_allocated_height(entry)});
  p->setSize({std::max(1, gtk_widget_get_allocated_width(entry)), p->size().height});
  p->layout();
  p->setShown(true);
}

std::string MuSuperboxGtk::text() {
  const char* t = gtk_entry_get_text(entry_->entry());
  // Copies the text, because GTK's pointer belongs to the entry and lasts only until the text
  // changes.
  return t ? t : "";
}

void MuSuperboxGtk::setText(const char* text) { ui::setViewText(entry_->widget(), text); }

void MuSuperboxGtk::setPlaceholder(const char* text) {
  gtk_entry_set_placeholder_text(entry_->entry(), text);
}

Rect MuSuperboxGtk::textFieldRect() {
  // Brings the control's frame up to date before it is read.
  labelled_->layout();
  Rect r = labelled_->controlFrame();
  // The entry has no width yet, so the whole element stands in for it.
  if (r.right <= r.left) {
    Size s = size();
    return {0, 0, s.width, s.height};
  }
  // The frame is in the container, which the peer's insets grow beyond
  // the element's rectangle.
  Rect insets = static_cast<MuCommonGtk*>(peer())->insets();
  // Shifts the frame by the left and top insets without changing its size: with 0 and -1, a frame
  // from 80, 2 to 200, 30 becomes 80, 1 to 200, 29.
  return {r.left + insets.left, r.top + insets.top, r.right + insets.left, r.bottom + insets.top};
}

void MuSuperboxGtk::setSize(Size size) {
  MuElement::setSize(size);
  // The label and the entry share the new size, so they are placed after the element has taken it.
  labelled_->layout();
}

void MuSuperboxGtk::setFocus() { gtk_widget_grab_focus(entry_->widget()); }

bool MuSuperboxGtk::hasFocus() { return ui::hasFocus(entry_->widget()); }

int32_t MuSuperboxGtk::textWidth(int32_t) { return labelled_->textWidth(); }

int32_t MuSuperboxGtk::textHeight(int32_t width) {
  int natural = 0;
  gtk_widget_get_preferred_height(labelled_->control(), nullptr, &natural);
  // The taller of the two decides: an entry of 30 gives 32, unless the label at this width needs
  // more.
  return std::max(natural + 2, labelled_->labelHeight(width));
}

void MuSuperboxGtk::setLabelWidths(int32_t labelWidth, int32_t controlWidth) {
  labelled_->setWidths(labelWidth, controlWidth);
}

int32_t MuSuperboxGtk::labelWidth() { return labelled_->labelWidth(); }

// Any state flag at all disables the label and entry.
void MuSuperboxGtk::stateChanged() { labelled_->setEnabled(flags() == 0); }

void MuSuperboxGtk::textChanged(GtkWidget*) { MuSuperbox::textChanged(); }

bool MuSuperboxGtk::filterEvent(GdkEvent* event) {
  if (!popupShown()) return false;
  auto* window = static_cast<GtkWindow*>(popup()->nativeWindow());
  GdkWindow* own = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  GdkWindow* top = eventToplevel(event);
  // Events in the pop-up's own window are not outside ones and go on to it untouched.
  if (own && top == own) return false;
  Outside kind = Outside::kOther;
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      kind = Outside::kButtonPress;
      break;
    case GDK_SCROLL:
      kind = Outside::kWheel;
      break;
    default:
      break;
  }
  // The base class gets what is left as an outside event, and its answer becomes the filter's
  // result.
  return ui::guardedOr(vlog, "superbox event", false, [&] { return outsideEvent(kind); });
}

// One bit for each GDK event type; only plain button presses are asked for.
uint64_t MuSuperboxGtk::globalEventMask() { return uint64_t(1) << GDK_BUTTON_PRESS; }

void MuSuperboxGtk::onGlobalEvent(GdkEvent*) {
  ui::guarded(vlog, "superbox global event", [&] { showPopup(false); });
}

void MuSuperboxGtk::menuDidBeginTracking() {
  ui::guarded(vlog, "superbox menu", [&] { showPopup(false); });
}

void MuSuperboxGtk::watchToplevel() {
  GtkWidget* top = gtk_widget_get_toplevel(entry_->widget());
  // For a widget outside any window, GTK returns the topmost ancestor or the widget itself, which
  // is not worth watching.
  if (!GTK_IS_WINDOW(top)) top = nullptr;
  // Also keeps the handler from being connected twice to the same window.
  if (top == toplevel_) return;
  if (toplevel_) {
    g_signal_handlers_disconnect_by_data(toplevel_, this);
    g_object_remove_weak_pointer(G_OBJECT(toplevel_), reinterpret_cast<void**>(&toplevel_));
  }
  toplevel_ = top;
  if (toplevel_) {
    // GObject sets toplevel_ to null when the window is destroyed, so later code does not touch a
    // dead window.
    g_object_add_weak_pointer(G_OBJECT(toplevel_), reinterpret_cast<void**>(&toplevel_));
    g_signal_connect(toplevel_, "notify::is-active", G_CALLBACK(onActive), this);
  }
}

int MuSuperboxGtk::onKey(GtkWidget*, GdkEvent* event, MuSuperboxGtk* self) {
  guint keyval = 0;
  if (!gdk_event_get_keyval(event, &keyval) || !keyval) return FALSE;
  // Return and Escape came through the dialog's handleActionKey already.
  if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_Escape)
    return FALSE;
  // A handled key returns TRUE and stops here; others go on to the entry as typing.
  return ui::guardedOr(vlog, "superbox key", false, [&] { return self->handleKey(keyval); });
}

void MuSuperboxGtk::onHierarchy(GtkWidget*, GtkWidget*, MuSuperboxGtk* self) {
  self->watchToplevel();
}

void MuSuperboxGtk::onActive(GtkWidget* window, void*, MuSuperboxGtk* self) {
  // The signal comes for both directions; becoming active needs no action.
  if (gtk_window_is_active(GTK_WINDOW(window))) return;
  // The pop-up never takes the focus, so the toplevel stays active while
  // it is up: losing it means another window or program took over.
  ui::guarded(vlog, "superbox deactivation", [&] { self->outsideEvent(Outside::kDeactivated); });
}

}  // namespace mui
