// The status item on a session bus of the test's own, where a
// StatusNotifierWatcher written here stands for the desktop's panel: the
// item registers with it, and its title, image and menu are read back over
// D-Bus as a panel reads them.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "StatusNotifierHost.h"
#include "TestFonts.h"
#include "UiSession.h"
#include "ui/gtk/StatusBar.h"

namespace {

using Texts = std::vector<std::string>;
using snitest::SessionBus;
using snitest::Watcher;

SessionBus& bus() {
  // Before GTK: nothing of this process may reach the bus first.
  static SessionBus instance;
  return instance;
}

bool display() {
  static bool ok = [] {
    uitest::useTestFonts();
    if (!bus().ok()) return false;
    if (!uitest::inProcessServer().ok() || !gdk_display_get_default()) return false;
    // The bus goes before the process ends, which must not end it early.
    GError* error = nullptr;
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!c) {
      std::fprintf(stderr, "no session bus: %s\n", error->message);
      g_error_free(error);
      return false;
    }
    g_dbus_connection_set_exit_on_close(c, FALSE);
    g_object_unref(c);
    return true;
  }();
  return ok;
}

class StatusItemUi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display()) << "no X server or session bus for the test"; }
};

bool isPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  return in && std::string(magic + 1, 3) == "PNG";
}

TEST_F(StatusItemUi, AnItemWithAMenuRegistersWithTheWatcherAndShowsItsTitleImageAndMenu) {
  Watcher watcher(bus().address());
  ASSERT_TRUE(watcher.ready()) << "the watcher never got its name";
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (const char* label : {"Open qtmconnect", "Quit"})
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(label));
  gtk_widget_show_all(menu);

  std::unique_ptr<ui::StatusItem> item = ui::createStatusItem(GTK_MENU(menu));
  ui::setStatusItemToolTip(item.get(), "Server: listening");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 22, 22);
  ui::SurfaceImage image(s, plat::Point(22, 22));
  cairo_surface_destroy(s);
  ui::setStatusItemImage(item.get(), image);
  ASSERT_TRUE(uitest::iterateUntil([&] { return !watcher.items().empty(); }, 10000))
      << "the item never registered with the watcher";
  const Watcher::Item registered = watcher.items().front();

  EXPECT_EQ(watcher.property(registered, "Id"), item->id());
  EXPECT_EQ(watcher.property(registered, "Title"), "Server: listening");
  EXPECT_EQ(watcher.property(registered, "Status"), "Active");
  const std::string folder = watcher.property(registered, "IconThemePath");
  const std::string icon = watcher.property(registered, "IconName");
  EXPECT_EQ(icon, "icon-1");
  EXPECT_TRUE(isPng(folder + "/" + icon + ".png")) << folder;
  const std::string menuPath = watcher.property(registered, "Menu");
  ASSERT_FALSE(menuPath.empty());
  EXPECT_EQ(watcher.menuLabels(registered, menuPath), (Texts{"Open qtmconnect", "Quit"}));

  // A new image and title replace the old ones.
  ui::setStatusItemImage(item.get(), image);
  ui::setStatusItemToolTip(item.get(), "Server: stopped");
  EXPECT_EQ(watcher.property(registered, "IconName"), "icon-2");
  EXPECT_FALSE(std::filesystem::exists(folder + "/icon-1.png"));
  EXPECT_EQ(watcher.property(registered, "Title"), "Server: stopped");

  // Removed, it leaves the area and its images go.
  ui::removeStatusItem(item);
  EXPECT_EQ(item, nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder));
  const std::string status = watcher.property(registered, "Status");
  EXPECT_TRUE(status.empty() || status == "Passive") << status;
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

}  // namespace
