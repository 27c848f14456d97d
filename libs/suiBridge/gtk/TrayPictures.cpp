#include "suiBridge/gtk/TrayPictures.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plat/Resources.h"

namespace suiBridge {

namespace {

struct Rgba {
  double r, g, b, a;
};

void setColour(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The server glyph on an 18-unit grid: a screen on a stand with a signal
// mark; connected, the screen is filled and the mark carries a second arc.
void drawServerGlyph(cairo_t* cr, bool connected, Rgba ink, Rgba fill) {
  cairo_set_line_width(cr, 1.6);
  roundedRect(cr, 1.8, 2.3, 14.4, 10.2, 1.6);
  if (connected) {
    setColour(cr, fill);
    cairo_fill_preserve(cr);
  }
  setColour(cr, ink);
  cairo_stroke(cr);
  // The stand.
  cairo_move_to(cr, 9, 12.5);
  cairo_line_to(cr, 9, 15);
  cairo_move_to(cr, 5.5, 15.6);
  cairo_line_to(cr, 12.5, 15.6);
  cairo_stroke(cr);
  // A dot with one or two arcs: the server listens, or a viewer is there.
  // On the filled screen the mark is cut out, so that it shows in a
  // template's single colour too.
  if (connected && fill.a > 0) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  } else {
    setColour(cr, ink);
  }
  cairo_arc(cr, 6.2, 9.6, 1.2, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.3);
  cairo_arc(cr, 6.2, 9.6, 3.3, -M_PI / 2, 0);
  cairo_stroke(cr);
  if (connected) {
    cairo_arc(cr, 6.2, 9.6, 5.9, -M_PI / 2, 0);
    cairo_stroke(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void drawBadge(cairo_t* cr, const char* name) {
  // On a 9-unit grid.
  if (!std::strcmp(name, "statusWarning")) {
    cairo_move_to(cr, 4.5, 0.3);
    cairo_line_to(cr, 8.8, 8.5);
    cairo_line_to(cr, 0.2, 8.5);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.90, 0.63, 0.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.30, 0.0);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_rectangle(cr, 4.0, 2.9, 1.0, 3.0);
    cairo_rectangle(cr, 4.0, 6.6, 1.0, 1.0);
    cairo_fill(cr);
  } else if (!std::strcmp(name, "statusError")) {
    cairo_arc(cr, 4.5, 4.5, 4.2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.79, 0.0, 0.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.4, 0.0, 0.0);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, 2.9, 2.9);
    cairo_line_to(cr, 6.1, 6.1);
    cairo_move_to(cr, 6.1, 2.9);
    cairo_line_to(cr, 2.9, 6.1);
    cairo_stroke(cr);
  } else {
    // statusPrivate: a padlock on blue.
    cairo_arc(cr, 4.5, 4.5, 4.2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.10, 0.46, 0.82);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.04, 0.22, 0.45);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 2.6, 4.2, 3.8, 2.8);
    cairo_fill(cr);
    cairo_set_line_width(cr, 0.9);
    cairo_arc(cr, 4.5, 4.2, 1.3, M_PI, 2 * M_PI);
    cairo_stroke(cr);
  }
}

bool isOverlay(const char* name) {
  return name && (!std::strcmp(name, "statusWarning") || !std::strcmp(name, "statusError") ||
                  !std::strcmp(name, "statusPrivate"));
}

// The question badge of the dialog's header, on a 20-unit grid.
void drawQuestion(cairo_t* cr) {
  cairo_arc(cr, 10, 10, 9, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.90, 0.63, 0.0);
  cairo_set_line_width(cr, 2.2);
  cairo_arc(cr, 10, 7.6, 3.2, -M_PI * 0.95, M_PI * 0.45);
  cairo_line_to(cr, 10, 12.2);
  cairo_stroke(cr);
  cairo_arc(cr, 10, 15.2, 1.4, 0, 2 * M_PI);
  cairo_fill(cr);
}

// The product's server picture for dialogs: the glyph in white on a blue
// tile, on an 18-unit grid.
void drawBrand(cairo_t* cr) {
  roundedRect(cr, 0, 0, 18, 18, 3.5);
  cairo_set_source_rgb(cr, 0.10, 0.46, 0.82);
  cairo_fill(cr);
  cairo_translate(cr, 2.25, 2.0);
  cairo_scale(cr, 0.75, 0.75);
  drawServerGlyph(cr, false, Rgba{1, 1, 1, 1}, Rgba{0, 0, 0, 0});
}

using Painter = void (*)(cairo_t*);

void pngOf(Painter paint, double grid, int pixels, std::vector<unsigned char>& bytes) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, pixels / grid, pixels / grid);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<unsigned char>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(s);
}

}  // namespace

bool drawTrayPicture(cairo_t* cr, const char* name, double side) {
  if (!name) return false;
  const std::string n = name;
  const bool connected = n.rfind("qtmserverConnectedTray", 0) == 0;
  if (!connected && n.rfind("qtmserverTray", 0) != 0) return false;
  const bool dark = n.back() == 'D';
  cairo_save(cr);
  cairo_scale(cr, side / 18, side / 18);
  // L: dark strokes for light bars (and the template's mask); D: light ones.
  const Rgba ink = dark ? Rgba{0.93, 0.93, 0.93, 1} : Rgba{0.13, 0.13, 0.13, 1};
  drawServerGlyph(cr, connected, ink, ink);
  cairo_restore(cr);
  return true;
}

bool drawOverlay(cairo_t* cr, const char* name, double side) {
  if (!isOverlay(name)) return false;
  cairo_save(cr);
  cairo_scale(cr, side / 9, side / 9);
  drawBadge(cr, name);
  cairo_restore(cr);
  return true;
}

const char* trayPictureName(const char* iconName, const char* overlayName, bool dark) {
  const bool connected = iconName && !std::strcmp(iconName, "qtmserverConnected");
  const bool d = overlayName && dark;
  if (connected) return d ? "qtmserverConnectedTrayD" : "qtmserverConnectedTrayL";
  return d ? "qtmserverTrayD" : "qtmserverTrayL";
}

cairo_surface_t* composeTrayIcon(const char* iconName, const char* overlayName, bool dark,
                                 int scale) {
  const int px = 18 * scale;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, scale, scale);
  const char* picture = trayPictureName(iconName, overlayName, dark);
  if (overlayName) {
    drawTrayPicture(cr, picture, 18);
    cairo_translate(cr, 1, 18 - 1 - 9);
    drawOverlay(cr, overlayName, 9);
  } else {
    // A template image: the light picture's shape in the bar's text colour.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* m = cairo_create(mask);
    cairo_scale(m, scale, scale);
    drawTrayPicture(m, picture, 18);
    cairo_destroy(m);
    cairo_identity_matrix(cr);
    if (dark)
      cairo_set_source_rgba(cr, 0.93, 0.93, 0.93, 1);
    else
      cairo_set_source_rgba(cr, 0.13, 0.13, 0.13, 1);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_surface_destroy(mask);
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

void registerServerImages() {
  static bool done = false;
  if (done) return;
  done = true;
  struct Entry {
    const char* name;
    Painter paint;
    double grid;
    int pixels;
  };
  const Entry entries[] = {
      {"qtmserver.png", drawBrand, 18, 64},
      {"qtmserver@2x.png", drawBrand, 18, 128},
      {"bannerStatusQuestion.png", drawQuestion, 20, 20},
      {"bannerStatusQuestion@2x.png", drawQuestion, 20, 40},
  };
  // Kept for the process's life: the resource table points into them.
  static std::vector<unsigned char> pngs[sizeof entries / sizeof entries[0]];
  for (size_t i = 0; i < sizeof entries / sizeof entries[0]; i++) {
    pngOf(entries[i].paint, entries[i].grid, entries[i].pixels, pngs[i]);
    plat::Resources::add(entries[i].name, static_cast<uint32_t>(pngs[i].size()), pngs[i].data());
  }
}

}  // namespace suiBridge
