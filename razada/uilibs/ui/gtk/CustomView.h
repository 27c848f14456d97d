#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Point.h"
#include "qvutil/DragDrop.h"
#include "qvutil/MouseCallback.h"
#include "rfb/Rect.h"
#include "ui/gtk/DragDropGtk.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef union _GdkEvent GdkEvent;

namespace ui {

class MouseHandlerGtk;

// A key of a custom view: its keysym (GDK's key values are X keysyms) and
// the modifiers held.
struct KeyEvent {
  static constexpr uint32_t kShift = 1;
  static constexpr uint32_t kControl = 2;
  static constexpr uint32_t kAlt = 4;
  static constexpr uint32_t kSuper = 8;

  uint32_t keysym = 0;
  uint32_t modifiers = 0;
  bool down = true;
};

// A view whose drawing, focus, keys, cursors and mouse events are handed to
// callbacks: on GTK a GtkDrawingArea; headless (no widget) it draws into
// cairo image surfaces of its size, so custom-drawn controls are tested by
// their pixels without a display. Every call from GTK is guarded.
class CustomView {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual bool acceptsFirstResponder(CustomView& view) { return true; }
    virtual bool focusChanged(CustomView& view, bool gained) { return true; }
    // False: the drawing's y axis points up from the bottom edge.
    virtual bool isFlipped(CustomView& view) { return true; }
    // The damaged rectangle, never empty; the context is clipped to it.
    virtual void draw(CustomView& view, cairo_t* cr, const rfb::Rect& rect) {}
    // Escape that no key handler took.
    virtual void cancelOperation(CustomView& view) {}
    virtual bool keyEvent(CustomView& view, const KeyEvent& event) {
      return event.down && keyDown(view, event);
    }
    virtual bool keyDown(CustomView& view, const KeyEvent& event) { return false; }
    // Asked to add the cursor rectangles afresh (addCursorRect).
    virtual void resetCursorRects(CustomView& view) {}
  };

  CustomView(Callback* callback, qvutil::MouseCallback* mouseCallback = nullptr,
             qvutil::DragDropCb* dragCallback = nullptr,
             DragDropGtk::AppCallback* imageCallback = nullptr, bool headless = false);
  ~CustomView();
  CustomView(const CustomView&) = delete;
  CustomView& operator=(const CustomView&) = delete;

  // Null when headless.
  GtkWidget* widget() const { return widget_; }
  MouseHandlerGtk& mouseHandler() { return *mouse_; }

  // Replaces drag and drop by one with these types.
  DragDropGtk* enableDragDrop(const char* sourceType,
                              const std::vector<std::string>& acceptedTypes);
  DragDropGtk* dragDrop() const { return dragDrop_.get(); }
  bool isDropAccepted() const { return dragDrop_ && dragDrop_->dropAccepted(); }
  // Tells the mouse callback that the pointer left the view.
  void pointerLeft();

  // The size: the widget's allocation, or the headless size.
  plat::Point size() const;
  void setSize(plat::Point size);
  void invalidate(const rfb::Rect& rect);
  void invalidateAll();
  void setToolTip(const char* text);
  bool hasFocus() const;

  // Cursor rectangles: the named cursor (GDK's names: "pointer", "text",
  // "ew-resize", ...) while the pointer is over the rectangle. The last
  // added wins where they overlap.
  void addCursorRect(const rfb::Rect& rect, const char* cursorName);
  void invalidateCursorRects();
  // The cursor name in force at a position; empty for the default.
  std::string cursorAt(plat::Point position);

  // Draws the damaged area through the callback; an empty one draws nothing.
  void paint(cairo_t* cr, const rfb::Rect& damage);
  // Headless: the whole view drawn into a new ARGB32 surface of its size.
  SurfaceImage render();
  // A key as the widget would take it; true when handled.
  bool key(const KeyEvent& event);
  // Focus gained or lost, as the widget would report it.
  bool focus(bool gained);

 private:
  static int onDraw(GtkWidget* widget, cairo_t* cr, CustomView* self);
  static int onKey(GtkWidget* widget, GdkEvent* event, CustomView* self);
  static int onFocus(GtkWidget* widget, GdkEvent* event, CustomView* self);
  static int onPointer(GtkWidget* widget, GdkEvent* event, CustomView* self);
  static void onDragLeave(GtkWidget* widget, void* context, unsigned time, CustomView* self);
  static void onDragEnd(GtkWidget* widget, void* context, CustomView* self);
  static void onSizeAllocate(GtkWidget* widget, void* allocation, CustomView* self);
  void updateCursor(plat::Point position);

  struct CursorRect {
    rfb::Rect rect;
    std::string name;
  };

  Callback* callback_;
  qvutil::MouseCallback* mouseCallback_;
  qvutil::DragDropCb* dragCallback_;
  DragDropGtk::AppCallback* imageCallback_;
  GtkWidget* widget_ = nullptr;  // owned (a reference of its own)
  std::unique_ptr<MouseHandlerGtk> mouse_;
  std::unique_ptr<DragDropGtk> dragDrop_;
  plat::Point pointer_;
  plat::Point size_;
  std::vector<CursorRect> cursorRects_;
  bool cursorRectsValid_ = false;
  std::string cursorShown_;
  bool focused_ = false;
};

}  // namespace ui
