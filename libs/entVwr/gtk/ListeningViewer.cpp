/*
 * Runs a windowless listener on GTK: a network half that waits for servers, and a status-area icon
 * whose menu drives the rest. The constructor builds the loop, menus and network half, but the
 * icon appears only when the running loop calls didFinishLaunching. From then on, menu choices,
 * opened files and reopen requests come back as callbacks, most of which start another program.
 */
#include "entVwr/gtk/ListeningViewer.h"

#include <gtk/gtk.h>

#include "entVwr/EntVwrStrings.h"
#include "loc/Localize.h"
#include "mui/MuAboutDialog.h"
#include "mui/MuDialog.h"
#include "mui/gtk/MuiGtk.h"
#include "os/SystemServices.h"
#include "plat/LogSrc.h"
#include "ui/AppMenuBar.h"
#include "ui/Image.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/MenuGtk.h"
#include "ui/gtk/NamedImageGtk.h"
#include "ui/gtk/StatusBar.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("ListeningViewer");
RegisterStrings gStrings;

constexpr const char* kImage = "tolmarviewer";
constexpr int kImageSide = 18;

}  // namespace

ListeningViewer::~ListeningViewer() = default;

std::unique_ptr<ListeningViewer> ListeningViewer::create(
    const char* addresses, int port, const std::vector<plat::String>& childArgs) {
  // No Dock icon: where the platform has the entry (Linux has none: the
  // process simply opens no window).
  os::setLsUiElement(true);
  return std::make_unique<ListeningViewerMac>(addresses, port, childArgs);
}

// runLoop is protected, so callers holding only the base class start the loop through this static
// member.
int ListeningViewer::run(ListeningViewer& viewer) { return viewer.runLoop(); }

ListeningViewerMac::ListeningViewerMac(const char* addresses, int port,
                                       const std::vector<plat::String>& childArgs)
    : childArgs_(childArgs) {
  appLoop_ = std::make_unique<ui::AppLoop>();
  menuBar_ = ui::AppMenuBar::create(this, true, true, true);
  statusMenu_ = std::make_unique<ui::MenuGtk>(static_cast<ui::Menu::ActionCallback*>(this), true);
  newConnectionItem_ =
      statusMenu_->insertItem(LOC_TEXT("entVwr_listen_menu_newconn"), nullptr, nullptr, this, 0);
  aboutItem_ =
      statusMenu_->insertItem(LOC_TEXT("entVwr_listen_menu_about"), nullptr, nullptr, this, 0);
  closeItem_ =
      statusMenu_->insertItem(LOC_TEXT("entVwr_listen_menu_close"), nullptr, nullptr, this, 0);
  // Takes a pointer to the member copy, not to the caller's vector, so childArgs_ must outlive
  // network_. If this throws, the destructor body does not run and the members go in reverse order
  // of declaration, which still ends with appLoop_ and then childArgs_.
  network_ = std::make_unique<ListeningViewerUnixMac>(addresses, port, &childArgs_);
  mui::installGtkFactories();
}

ListeningViewerMac::~ListeningViewerMac() {
  // The status item was made from the menu's shell, so it goes before statusMenu_; the loop, made
  // first, goes last.
  aboutDialog_.reset();
  statusItem_.reset();
  network_.reset();
  statusMenu_.reset();
  menuBar_.reset();
  appLoop_.reset();
}

ui::Menu& ListeningViewerMac::statusMenu() { return *statusMenu_; }

int ListeningViewerMac::runLoop() { return appLoop_->run(); }

void ListeningViewerMac::didFinishLaunching() {
  // Items are listed only once shown.
  gtk_widget_show_all(GTK_WIDGET(statusMenu_->shell()));
  statusItem_ = ui::createStatusItem(GTK_MENU(statusMenu_->shell()));
  // The status area is dark on most desktops: the light drawing first.
  ui::Image image;
  image.load(plat::strFormat("%s_darkbg", kImage).c_str(), kImageSide, kImageSide, false);
  // Falls back from "tolmarviewer_darkbg" to "tolmarviewer"; if neither loads, the item keeps no
  // image of ours but still gets its tool tip.
  if (image.empty()) image.load(kImage, kImageSide, kImageSide, true);
  if (!image.empty()) ui::setStatusItemImage(statusItem_.get(), ui::surfaceImage(image));
  ui::setStatusItemToolTip(statusItem_.get(), LOC_TEXT("entVwr_listen_tooltip"));
  vlog.info("Listening for servers: %s", LOC_TEXT("entVwr_listen_tooltip"));
}

void ListeningViewerMac::menuItemChosen(ui::Menu::Item* item) {
  if (item == newConnectionItem_) {
    startProgram({});
  } else if (item == aboutItem_) {
    // Made at the first choice and kept, so later choices show the same dialog again.
    if (!aboutDialog_)
      aboutDialog_ = std::make_unique<mui::MuAboutDialog>(nullptr, nullptr, nullptr);
    aboutDialog_->dialog()->setShown(true);
  } else if (item == closeItem_) {
    ui::AppLoop::terminate();
  }
}

bool ListeningViewerMac::openFile(const char* path) {
  startProgram({plat::String("-config"), plat::String(path)});
  return true;
}

bool ListeningViewerMac::shouldHandleReopen(bool, const char*) {
  startProgram({});
  return true;
}

}  // namespace entVwr
