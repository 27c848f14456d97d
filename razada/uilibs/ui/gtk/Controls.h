#pragma once

#include <glib-object.h>

#include <cstdint>

#include "ui/Geometry.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkScrolledWindow GtkScrolledWindow;
typedef union _GdkEvent GdkEvent;

namespace ui {

// ---- scrolled windows ----
// The sizes hold with overlay scrolling off, where scroll bars take room
// beside the content (the toolkit's scroll views turn it off); with it on,
// only the frame's border counts.

// The content size of a frame size, with the bars whose flags are set and
// the window's own frame (shadow type).
DSize scrollContentSize(GtkScrolledWindow* view, bool horizontal, bool vertical, DSize frame);
// The frame size that holds a content size.
DSize scrollFrameSize(GtkScrolledWindow* view, bool horizontal, bool vertical, DSize content);
// No overshoot or kinetic scrolling.
void disableElasticScrolling(GtkScrolledWindow* view);

// ---- controls and focus ----

// The widget's natural size, as it would be with no size request of its
// own. Unless restore is set, that size becomes its size request. No
// widget: 0 by 0.
DSize sizeToFit(GtkWidget* widget, bool restore);
// The natural size of an empty editable entry.
DSize defaultTextFieldSize();
// Button kinds, as the toolkit numbers them: a check box, a radio button,
// anything else a push button.
constexpr int kButtonTypeSwitch = 3;
constexpr int kButtonTypeRadio = 4;
constexpr int kButtonTypeMomentaryPushIn = 7;
// The natural size of an empty button of a kind. GTK has no bezel styles:
// the theme draws every push button alike, so the style changes nothing.
DSize defaultButtonSize(int buttonType, int bezelStyle);
// A borderless button that is the image's size and shows the alternate
// image while pressed; a floating reference.
GtkWidget* makeImageButton(const SurfaceImage& image, const SurfaceImage& alternate,
                           const char* tooltip);

// Whether the widget has its window's focus (for a combo box with an
// entry, the entry's counts).
bool hasFocus(GtkWidget* widget);
// Ends the edit of the entry that has the window's focus by taking the
// focus away (its end-of-editing handlers run). Other widgets keep it.
void endFieldEditing(GtkWindow* window);
// GTK moves the focus to every control with the keyboard.
bool isFullKeyboardAccess();

// ---- pointer events ----

// Whether the event's pointer lies in a visible window of a type that is
// transient for the window (its child windows), asked in the order GTK
// lists its windows.
bool isMouseInChildWindow(const GdkEvent* event, GtkWindow* window, GType type);
// A copy of a pointer event placed in another window: the same screen
// position in that window's coordinates. The caller frees it
// (gdk_event_free); null for an event without a position or a window that
// is not realised.
GdkEvent* mouseEventForWindow(const GdkEvent* event, GtkWindow* window);
// Whether a dialog is up on the window: a shown window transient for it
// (what a sheet attached to a window is elsewhere).
bool hasDialogUp(GtkWindow* window);
// What kind of device sent the event (its GdkInputSource), -1 when unknown.
int eventSubtype(const GdkEvent* event);

// ---- application ----

// The icon of a file (of its content type when it does not exist) from
// the icon theme, size logical pixels square; empty when the theme has
// none.
SurfaceImage iconForFile(const char* path, int size = 32);
// Brings the process forward: its active window, else its first visible
// top-level window that is no other's dialog.
void activateApp();
// Brings the window forward and gives it the focus.
void activateWindow(GtkWindow* window);

}  // namespace ui
