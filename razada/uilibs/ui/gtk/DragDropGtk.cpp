/*
 * Runs drag and drop for one view, as source and as destination. As a source, a press asks the
 * callback whether a drag may start, passing the threshold has it fill the data, and GTK fetches
 * the bytes from there. As a destination, the first motion of a new drag requests its data, and
 * the callback is asked to accept it once it arrives; later motions update overOk_, which decides
 * the drop. A release that overtakes the data waits for it.
 */
#include "ui/gtk/DragDropGtk.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include "os/AppInfo.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc dragLog("DragDrop");

// One target list entry per name, only for this process's widgets.
std::vector<GtkTargetEntry> entriesOf(const std::vector<std::string>& names) {
  // The entries point into the strings of names, which must stay alive and unchanged until GTK has
  // copied the entries.
  std::vector<GtkTargetEntry> entries;
  for (size_t i = 0; i < names.size(); ++i)
    entries.push_back({const_cast<char*>(names[i].c_str()), GTK_TARGET_SAME_APP, guint(i)});
  return entries;
}

std::string atomName(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string s = name ? name : "";
  g_free(name);
  return s;
}

}  // namespace

std::string dragTargetName(const char* type) {
  // Source and destination both build their names here, so they match exactly; a null type leaves
  // the name ending in a dot.
  plat::DString s;
  s.appendf("com.%s.%s.%s", os::getAppCompany(true), os::getAppName(true), type ? type : "");
  return s.c_str();
}

void DragDropDataGtk::getData(plat::MBuf& buffer) {
  // Without data the buffer is left as it was, not emptied.
  if (!has_) return;
  buffer.assign(int32_t(bytes_.size()), bytes_.data());
}

void DragDropDataGtk::setData(int32_t length, const uint8_t* bytes) {
  // A negative length or missing bytes become empty data, for which hasData() is still true.
  if (length < 0 || (length > 0 && !bytes)) length = 0;
  bytes_.assign(bytes, bytes + length);
  has_ = true;
}

DragDropGtk::DragDropGtk(qvutil::DragDropCb* callback, AppCallback* imageCallback, GtkWidget* view)
    : callback_(callback), imageCallback_(imageCallback), view_(view) {
  if (view_) {
    g_object_ref(view_);
    connect();
  }
}

DragDropGtk::~DragDropGtk() {
  resetDestination();
  if (!view_) return;
  // Done before the reference goes: the view may live on, and its signals would reach a dead
  // object.
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_drag_dest_unset(view_);
  g_object_unref(view_);
}

void DragDropGtk::connect() {
  g_signal_connect(view_, "drag-data-get", G_CALLBACK(onDragDataGet), this);
  g_signal_connect(view_, "drag-end", G_CALLBACK(onDragEnd), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(onDragMotion), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(onDragDrop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
}

void DragDropGtk::setTypes(const char* sourceType, const std::vector<std::string>& acceptedTypes) {
  sourceType_ = sourceType ? sourceType : "";
  acceptedTypes_ = acceptedTypes;
  if (!view_) return;
  std::vector<std::string> names;
  for (const std::string& t : acceptedTypes_) names.push_back(dragTargetName(t.c_str()));
  std::vector<GtkTargetEntry> entries = entriesOf(names);
  // No default handling: motion and drops are answered here.
  gtk_drag_dest_set(view_, GtkDestDefaults(0), entries.data(), int(entries.size()),
                    GDK_ACTION_COPY);
}

void DragDropGtk::dragMayStart(int32_t x, int32_t y) {
  // Cleared for each press, so an item from an earlier one cannot reach dragImage if canDrag sets
  // none.
  item_ = -1;
  press_ = plat::Point(x, y);
  mayDrag_ = !sourceType_.empty() && callback_ && callback_->canDrag(press_, &item_);
}

void DragDropGtk::dragStarted(int32_t startX, int32_t startY, int32_t x, int32_t y) {
  if (!mayDrag_ || dragging_) return;
  // One attempt per press: a refusal by fillDragData is final until the next dragMayStart.
  // mayDrag_ is true only with a callback, so callback_ is not null below.
  mayDrag_ = false;
  auto data = std::make_unique<DragDropDataGtk>(sourceType_.c_str());
  plat::Point press(startX, startY);
  if (!callback_->fillDragData(*data, &press)) return;
  image_ = SurfaceImage();
  plat::Point offset;
  if (imageCallback_) imageCallback_->dragImage(item_, image_, offset, &press);
  // The state is complete before GTK is involved, since its signal handlers read sourceData_ and
  // dragging_; headless, this is the whole start.
  sourceData_ = std::move(data);
  dragging_ = true;
  ++sessions_;
  if (!view_) return;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  std::string name = dragTargetName(sourceType_.c_str());
  gtk_target_list_add(targets, gdk_atom_intern(name.c_str(), FALSE), GTK_TARGET_SAME_APP, 0);
  GdkDragContext* context = gtk_drag_begin_with_coordinates(view_, targets, GDK_ACTION_COPY, 1,
                                                            gtk_get_current_event(), x, y);
  gtk_target_list_unref(targets);
  if (!context) {
    // Undoes the start, and the callback hears dragEnded as for a drag that ran.
    draggingEnded();
    return;
  }
  if (!image_.empty() && image_.size().x > 0 && image_.size().y > 0 &&
      cairo_image_surface_get_width(image_.surface()) > 0 &&
      cairo_image_surface_get_height(image_.surface()) > 0) {
    // A copy of its own, since the image's surface may be shared: its hot
    // spot at the offset from the pointer.
    cairo_surface_t* source = image_.surface();
    cairo_surface_t* icon = cairo_surface_create_similar_image(source, CAIRO_FORMAT_ARGB32,
                                                               image_.size().x, image_.size().y);
    cairo_t* cr = cairo_create(icon);
    // Scaled before the source is set, as cairo fixes a source to the transformation then in
    // force. A surface 64 pixels wide for an image size of 32 is scaled by 0.5.
    cairo_scale(cr, double(image_.size().x) / cairo_image_surface_get_width(source),
                double(image_.size().y) / cairo_image_surface_get_height(source));
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_set_device_offset(icon, offset.x, offset.y);
    gtk_drag_set_icon_surface(context, icon);
    cairo_surface_destroy(icon);
  }
}

void DragDropGtk::draggingEnded() {
  mayDrag_ = false;
  // Makes a repeated call harmless: the callback hears dragEnded at most once per started drag,
  // after the data is freed.
  if (!dragging_) return;
  dragging_ = false;
  sourceData_.reset();
  if (callback_) callback_->dragEnded();
}

std::unique_ptr<DragDropDataGtk> DragDropGtk::receive(const char* target, const uint8_t* bytes,
                                                      int64_t length) const {
  // GTK gives a negative length when the fetch failed. The limit, 16 << 20, is 16777216 bytes, so
  // the cast to int32_t below cannot overflow. Zero bytes are accepted.
  if (!target || length < 0 || length > DragDropDataGtk::kMaxLength || (length && !bytes))
    return nullptr;
  for (const std::string& t : acceptedTypes_)
    if (dragTargetName(t.c_str()) == target) {
      auto data = std::make_unique<DragDropDataGtk>(t.c_str());
      data->setData(int32_t(length), bytes);
      return data;
    }
  return nullptr;
}

const std::string* DragDropGtk::match(const std::vector<std::string>& offeredTargets) const {
  // The order of acceptedTypes_ decides, not that of the offer: accepting a then b, an offer of b
  // then a gives a. The result points into acceptedTypes_, so setTypes makes it invalid.
  for (const std::string& t : acceptedTypes_) {
    std::string name = dragTargetName(t.c_str());
    for (const std::string& offered : offeredTargets)
      if (offered == name) return &t;
  }
  return nullptr;
}

void DragDropGtk::draggingEntered(std::unique_ptr<DragDropDataGtk> data) {
  dropData_ = std::move(data);
  // No landing until draggingUpdated has asked about a position.
  overOk_ = false;
  dropAccepted_ = dropData_ && callback_ && callback_->dragEnter(*dropData_);
}

bool DragDropGtk::draggingUpdated(plat::Point position) {
  overOk_ = dropAccepted_ && callback_->dragOver(position);
  return overOk_;
}

bool DragDropGtk::performDrop(plat::Point position) {
  // Only where the view last said the drag may land.
  bool landing = dropAccepted_ && overOk_;
  // Cleared before the callback runs, and the data moved out below, so one entry can drop at most
  // once.
  dropAccepted_ = false;
  overOk_ = false;
  if (!landing) {
    dropData_.reset();
    return false;
  }
  std::unique_ptr<DragDropDataGtk> data = std::move(dropData_);
  if (data) callback_->drop(*data, position);
  return true;
}

void DragDropGtk::resetDestination() {
  if (dropContext_) g_object_unref(dropContext_);
  dropContext_ = nullptr;
  awaitingData_ = false;
  dropPending_ = false;
  dropAccepted_ = false;
  overOk_ = false;
  dropData_.reset();
}

void DragDropGtk::onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, unsigned,
                                unsigned, DragDropGtk* self) {
  guarded(dragLog, "drag-data-get", [&] {
    // Nothing is sent once the drag has ended; otherwise GTK copies the bytes, marked as units of
    // 8 bits.
    if (!self->sourceData_) return;
    const std::vector<uint8_t>& b = self->sourceData_->bytes();
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, b.data(),
                           int(b.size()));
  });
}

void DragDropGtk::onDragEnd(GtkWidget*, GdkDragContext*, DragDropGtk* self) {
  guarded(dragLog, "drag-end", [&] { self->draggingEnded(); });
}

int DragDropGtk::onDragMotion(GtkWidget* widget, GdkDragContext* context, int x, int y,
                              unsigned time, DragDropGtk* self) {
  guarded(dragLog, "drag-motion", [&] {
    self->pointer_ = plat::Point(x, y);
    if (context != self->dropContext_) {
      // A new drag over the view: its data is asked for once.
      self->resetDestination();
      // The reference keeps the address from being reused, so comparing pointers tells a new drag
      // from this one.
      self->dropContext_ = GDK_DRAG_CONTEXT(g_object_ref(context));
      GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
      if (target == GDK_NONE) {
        self->draggingEntered(nullptr);
      } else {
        // Set before the request, because data from the same process can arrive during the call.
        self->awaitingData_ = true;
        gtk_drag_get_data(widget, context, target, time);
      }
    }
    // Until the data is here the answer is no action; onDragDataReceived then gives the real one.
    bool copy = !self->awaitingData_ && self->draggingUpdated(self->pointer_);
    gdk_drag_status(context, copy ? GDK_ACTION_COPY : GdkDragAction(0), time);
  });
  return TRUE;
}

void DragDropGtk::onDragDataReceived(GtkWidget*, GdkDragContext* context, int, int,
                                     GtkSelectionData* selection, unsigned, unsigned time,
                                     DragDropGtk* self) {
  guarded(dragLog, "drag-data-received", [&] {
    // Late data of an earlier drag, or a second reply, must not change the current one.
    if (context != self->dropContext_ || !self->awaitingData_) return;
    self->awaitingData_ = false;
    std::unique_ptr<DragDropDataGtk> data;
    // Bytes only, of a type this view takes and within the limit.
    if (selection && gtk_selection_data_get_format(selection) == 8) {
      std::string target = atomName(gtk_selection_data_get_target(selection));
      data = self->receive(target.c_str(), gtk_selection_data_get_data(selection),
                           gtk_selection_data_get_length(selection));
    }
    if (!data) dragLog.info("Drag data of a wrong type or size refused");
    self->draggingEntered(std::move(data));
    if (self->dropPending_) {
      // draggingEntered cleared overOk_, so the release position is asked about first; otherwise
      // performDrop would refuse.
      self->draggingUpdated(self->pointer_);
      bool landed = self->performDrop(self->pointer_);
      // FALSE tells the source not to delete its data, as the drag copies. The time is that of the
      // release, not of the data's arrival.
      gtk_drag_finish(context, landed, FALSE, self->dropTime_);
      self->resetDestination();
      return;
    }
    bool copy = self->draggingUpdated(self->pointer_);
    gdk_drag_status(context, copy ? GDK_ACTION_COPY : GdkDragAction(0), time);
  });
}

int DragDropGtk::onDragDrop(GtkWidget*, GdkDragContext* context, int x, int y, unsigned time,
                            DragDropGtk* self) {
  guarded(dragLog, "drag-drop", [&] {
    self->pointer_ = plat::Point(x, y);
    if (context == self->dropContext_ && self->awaitingData_) {
      // Lands once its data is here.
      self->dropPending_ = true;
      self->dropTime_ = time;
      return;
    }
    // A release whose context no motion has announced is finished as failed.
    bool landed = context == self->dropContext_ && self->performDrop(self->pointer_);
    gtk_drag_finish(context, landed, FALSE, time);
    self->resetDestination();
  });
  // True promises GTK a gtk_drag_finish, made above or later in onDragDataReceived.
  return TRUE;
}

}  // namespace ui
