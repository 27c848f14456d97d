#pragma once

#include <cstdint>
#include <vector>

#include "plat/Point.h"
#include "rfb/Rect.h"
#include "ui/Geometry.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GdkMonitor GdkMonitor;

namespace ui {

// Screen coordinates are X11 root coordinates: logical pixels from the top
// left of the whole desktop, y growing downward.

// A point of a widget (its allocation's coordinates) on the screen, and
// back. A widget that is not realised in a window answers the point as it
// stands.
DPoint viewPointToScreen(GtkWidget* widget, DPoint point);
DPoint screenPointToView(GtkWidget* widget, DPoint point);
// A rectangle of a widget on the screen (its size unchanged); the zero
// rectangle for no widget.
DRect viewRectToScreen(GtkWidget* widget, DRect rect);

// A monitor as the placement arithmetic sees it. Its number is its index in
// GDK's monitor list, the index the window plug-in gives its monitors.
struct ScreenInfo {
  uint32_t number = 0;
  rfb::Rect geometry;
  rfb::Rect workarea;  // less panels and docks
  int scale = 1;
};

// The display's monitors in GDK's order; none without a display.
std::vector<ScreenInfo> screens();
// The monitor of a number in a list, or null.
const ScreenInfo* findScreen(const std::vector<ScreenInfo>& list, uint32_t number);
// Where a window of a size (its frame) goes when asked for a top-left
// point: with a work area, pulled inside it (the right and bottom edges
// first, so a window larger than the area keeps its left and top edges in
// it); without one, where it was asked.
plat::Point placeTopLeft(plat::Point requested, plat::Point windowSize, const rfb::Rect* workarea);

// Moves a window's frame so its top left lies at a point, pulled into the
// work area of the monitor when one is given.
void placeWindowTopLeft(GtkWindow* window, plat::Point topLeft, GdkMonitor* screen);

// The integer scale of the primary monitor (else the first), read once a
// display is open and kept for the life of the process; 1 before.
int backingScale();
// A monitor's number (its index in GDK's list); 0 for none or one GDK no
// longer lists.
uint32_t screenNumber(GdkMonitor* monitor);
// The monitor of a number, or null.
GdkMonitor* screenWithNumber(uint32_t number);

}  // namespace ui
