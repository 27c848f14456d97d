#pragma once

#include <vector>

#include "WindowGeometry.h"

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GtkWindow GtkWindow;

// The displays as GDK knows them, in its monitor order.
namespace orrin {

// The bounds of every monitor of the display.
std::vector<Rect> monitorBounds(GdkDisplay* display);
// The bounds of all monitors together.
Rect desktopBounds(GdkDisplay* display);
// The work area (the monitor less panels and docks) of the monitor that
// holds most of the window, or of the primary one before it is shown.
Rect workareaOf(GtkWindow* window);
// The work area of the monitor that holds the point, else of the nearest.
Rect workareaAt(GdkDisplay* display, int x, int y);
// The index of that monitor, as full screen takes it.
int monitorIndexOf(GtkWindow* window);

}  // namespace orrin
