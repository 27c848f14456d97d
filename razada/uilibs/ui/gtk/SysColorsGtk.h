#pragma once

#include "plat/Colours.h"

typedef struct _GdkRGBA GdkRGBA;
typedef struct _GtkSettings GtkSettings;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GParamSpec GParamSpec;

namespace ui {

// The process's colours and appearance from the desktop: the theme colour
// names answer the GTK theme's colours, and the appearance is dark when the
// desktop portal's "color-scheme" prefers dark, else (no portal, or no
// preference) when GTK prefers its dark variant or the theme's name ends in
// "-dark". A change of theme, preference, resolution or font posts
// ui::kAppearanceChanged.
class SysColorsGtk : public plat::SysColors {
 public:
  // Watches GtkSettings (when there is a display) and the portal (when the
  // session bus is known: it is never started for us).
  SysColorsGtk();
  ~SysColorsGtk() override;
  SysColorsGtk(const SysColorsGtk&) = delete;
  SysColorsGtk& operator=(const SysColorsGtk&) = delete;

  bool getColour(const char* name, plat::Rgb& out) override;
  bool isDarkMode() override;

  // What the portal said: -1 nothing (yet), 0 no preference, 1 dark, 2 light.
  int portalColorScheme() const { return portal_; }
  // Changes seen so far (each posted once, after GTK took the new theme).
  int changes() const { return changes_; }

  // The process's provider, made and installed (plat::setSysColors) once.
  static SysColorsGtk& install();

 private:
  static void onSettingChanged(GObject* settings, GParamSpec* spec, void* self);
  static void onBus(GObject* source, void* result, void* self);
  static void onRead(GObject* source, void* result, void* self);
  static void onPortalSignal(GDBusConnection* bus, const char* sender, const char* path,
                             const char* interface, const char* signal, void* parameters,
                             void* self);
  static int onIdle(void* self);
  void readPortal(const char* method);
  void setPortal(int scheme);
  void scheduleChange();

  GtkSettings* settings_ = nullptr;
  unsigned long handlers_[4] = {0, 0, 0, 0};
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  unsigned signal_ = 0;
  unsigned idle_ = 0;
  int portal_ = -1;
  int changes_ = 0;
  // GTK's own dark preference before the portal's took its place; -1 while
  // the portal has not set it.
  int ownPreferDark_ = -1;
};

// GDK's colour as 0-255 components (truncated), and back (alpha 1).
plat::Rgb rgbFromColour(const GdkRGBA& colour);
void colourFromRgb(const plat::Rgb& rgb, GdkRGBA* out);

}  // namespace ui
