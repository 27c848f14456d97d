#pragma once

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace suiBridge {

// The server's pictures, drawn with cairo (our own drawings): the status
// icon's base pictures "qtmserverTrayL", "qtmserverTrayD",
// "qtmserverConnectedTrayL" and "qtmserverConnectedTrayD" (18 by 18), its
// overlays "statusWarning", "statusError" and "statusPrivate" (9 by 9), and
// the dialogs' "qtmserver" and "bannerStatusQuestion".

// Draws a picture at the origin at the size given; false for a name we do
// not have.
bool drawTrayPicture(cairo_t* cr, const char* name, double side);
bool drawOverlay(cairo_t* cr, const char* name, double side);

// The status icon's image: the base picture, then the overlay at 9 by 9 in
// the lower left corner; with no overlay the light picture in one colour,
// as a template image (light strokes on a dark theme, dark on a light one).
// An 18-point image at the scale given; the caller owns the surface.
cairo_surface_t* composeTrayIcon(const char* iconName, const char* overlayName, bool dark,
                                 int scale);
// The name of the base picture composeTrayIcon draws.
const char* trayPictureName(const char* iconName, const char* overlayName, bool dark);

// Adds "qtmserver" and "bannerStatusQuestion" (and their @2x forms) to the
// built-in images; only the first call does.
void registerServerImages();

}  // namespace suiBridge
