/*
 * Puts the status icon and its menu on a GTK desktop and ties them to the bridge.
 * ServerUiBridgeMac creates bridge, menu and icon, and hands the bridge's refresh on to
 * TrayIconMac::redraw, which asks the data provider anew for picture and tooltip. A change of the
 * desktop's appearance leads to the same redraw.
 */
#include "suiBridge/gtk/ServerUiBridgeMac.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include "loc/Localize.h"
#include "mui/MuPopupMenu.h"
#include "mui/gtk/MuSliderGtk.h"
#include "plat/Colours.h"
#include "plat/LogSrc.h"
#include "suiBridge/SuiBridgeStrings.h"
#include "suiBridge/gtk/TrayPictures.h"
#include "ui/Colour.h"
#include "ui/gtk/ImageRepPixelBuffer.h"
#include "ui/gtk/MenuGtk.h"
#include "ui/gtk/StatusBar.h"

namespace suiBridge {

namespace {

plat::LogSrc vlog("TrayIcon");

// Drawn at twice the size, so that hosts that show it larger stay sharp.
constexpr int kImageScale = 2;

}  // namespace

TrayIconMac::TrayIconMac(ui::Menu* menu, void* nativeMenu, TrayIconDataProvider* data)
    : menu_(menu), nativeMenu_(nativeMenu), data_(data) {
  os::NotificationCenter::defaultCenter().addObserver(this, ui::kAppearanceChanged, nullptr);
}

TrayIconMac::~TrayIconMac() {
  os::NotificationCenter::defaultCenter().removeObserver(this);
  item_.reset();
}

bool TrayIconMac::hasItem() const { return item_ && item_->isShown(); }

void TrayIconMac::observe(const os::Notification&) { redraw(); }

void TrayIconMac::redraw() {
  if (!data_->isIconVisible()) {
    // The item leaves the status area but stays registered: a new item for
    // each showing would be a new entry for the hosts (and its XEmbed
    // fallback does not always come back).
    if (item_ && item_->isShown()) {
      item_->setShown(false);
      vlog.debug("Tray icon: hidden");
    }
    shown_.clear();
    return;
  }
  // Created at the first redraw with a visible icon and then kept; later redraws only update it.
  if (!item_) {
    // Items are listed by hosts only once shown.
    gtk_widget_show_all(GTK_WIDGET(nativeMenu_));
    item_ = ui::createStatusItem(GTK_MENU(nativeMenu_));
  }
  item_->setShown(true);
  const bool dark = plat::isDarkMode();
  const char* overlay = data_->overlayName();
  const char* picture = trayPictureName(data_->iconName(), overlay, dark);
  cairo_surface_t* s = composeTrayIcon(data_->iconName(), overlay, dark, kImageScale);
  // Makes cairo count in units of the icon's nominal size: with scale 2, 18 by 18 units cover 36
  // by 36 pixels.
  cairo_surface_set_device_scale(s, kImageScale, kImageScale);
  ui::setStatusItemImage(item_.get(), ui::SurfaceImage(s, plat::Point(18, 18)));
  cairo_surface_destroy(s);
  const std::string tip = data_->toolTip();
  ui::setStatusItemToolTip(item_.get(), tip.c_str());
  // For a picture "p" and the overlay "statusError" this gives "p+statusError"; without an overlay
  // it is just "p".
  shown_ = std::string(picture) + (overlay ? std::string("+") + overlay : std::string());
  vlog.debug("Tray icon: %s%s (%s, %s)", shown_.c_str(), overlay ? "" : " as template",
             dark ? "dark" : "light", tip.c_str());
}

ServerUiBridgeMac::ServerUiBridgeMac(io::Io* server, LaunchAppCallback* launcher,
                                     std::function<void()> serverClosed)
    : launcher_(launcher) {
  registerCatalogue();
  // Made before the icon, which takes the bridge as its data provider.
  bridge_ = std::make_unique<ServerUiBridge>(server, static_cast<ServerUiBridge::Callback*>(this),
                                             std::move(serverClosed));
  menu_ = mui::MuPopupMenu::create(kMenuName, this);
  ui::Menu& menu = menu_->menu();
  open_ = menu.insertItem(LOC_TEXT("suiBridge_open_app_mi"), nullptr, nullptr, this, 0);
  auto* gtkMenu = dynamic_cast<mui::MuPopupMenuGtk*>(menu_.get());
  // Stays null when the popup menu is not the GTK one; the icon object then exists but is not
  // drawn, since redraw needs the native menu.
  void* native = gtkMenu ? static_cast<void*>(gtkMenu->menuGtk().shell()) : nullptr;
  icon_ = std::make_unique<TrayIconMac>(&menu, native, bridge_.get());
  bridge_->trayMenu().attachTo(&menu, nullptr);
  if (native) icon_->redraw();
  // Comes last, so that status changes that follow from it find the icon and the menu ready.
  bridge_->connectToGuiApp();
}

ServerUiBridgeMac::~ServerUiBridgeMac() {
  // The icon goes first because it holds plain pointers to both the bridge and the menu.
  icon_.reset();
  // The bridge's items leave the menu with it.
  bridge_.reset();
  menu_.reset();
}

void ServerUiBridgeMac::refresh() {
  // The bridge knows this object from its own construction on, so a refresh can come before the
  // icon and menu exist; it is then dropped, and the constructor draws the current state itself.
  if (icon_ && menu_ && dynamic_cast<mui::MuPopupMenuGtk*>(menu_.get())) icon_->redraw();
}

void ServerUiBridgeMac::menuItemChosen(ui::Menu::Item* item) {
  if (item == open_ && launcher_) launcher_->launchApp();
}

}  // namespace suiBridge
