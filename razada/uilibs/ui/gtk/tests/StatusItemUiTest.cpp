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

#include "TestDaemon.h"
#include "TestFonts.h"
#include "UiSession.h"
#include "ui/gtk/StatusBar.h"

namespace {

using Texts = std::vector<std::string>;

// dbus-daemon on a socket in a scratch folder; this process's session bus.
class SessionBus {
 public:
  SessionBus() : dir_(io::test::makeScratchDir("qtm-sni")) {
    address_ = "unix:path=" + dir_ + "/bus";
    daemon_.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
    ok_ = daemon_.waitForPath(dir_ + "/bus") && answers();
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~SessionBus() {
    daemon_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }

  // The socket's file comes before the daemon takes connections; a client
  // that tried in between would have no bus, and the indicator library
  // does not try again. Waits (at most 10 s) until a private connection
  // says hello.
  bool answers() const {
    for (int i = 0; i < 100; i++) {
      const auto flags =
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      if (GDBusConnection* c = g_dbus_connection_new_for_address_sync(address_.c_str(), flags,
                                                                      nullptr, nullptr, nullptr)) {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
        return true;
      }
      usleep(100000);
    }
    std::fprintf(stderr, "waited 10 s for dbus-daemon at %s to take a connection\n",
                 address_.c_str());
    return false;
  }
  const std::string& address() const { return address_; }

 private:
  std::string dir_;
  std::string address_;
  io::test::TestDaemon daemon_;
  bool ok_ = false;
};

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

const char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

// The panel's side: takes registrations, and reads items as a panel does.
class Watcher {
 public:
  struct Item {
    std::string service;
    std::string path;
  };

  explicit Watcher(const std::string& address) {
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!conn_) return;
    g_dbus_connection_set_exit_on_close(conn_, FALSE);
    info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {onCall, onProperty, nullptr, {}};
    object_ = g_dbus_connection_register_object(
        conn_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr, nullptr);
    name_ = g_bus_own_name_on_connection(
        conn_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<Watcher*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
  }
  ~Watcher() {
    if (!conn_) return;
    g_bus_unown_name(name_);
    g_dbus_connection_unregister_object(conn_, object_);
    g_dbus_node_info_unref(info_);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
  }

  bool ready() {
    return conn_ && uitest::iterateUntil([&] { return owned_; }, 10000);
  }
  const std::vector<Item>& items() const { return items_; }

  // A method call answered while the loop turns (the item lives in this
  // process and answers from its loop); null on error.
  GVariant* call(const Item& item, const std::string& path, const char* interface,
                 const char* method, GVariant* args) {
    struct Pending {
      bool done = false;
      GVariant* result = nullptr;
    } pending;
    g_dbus_connection_call(
        conn_, item.service.c_str(), path.c_str(), interface, method, args, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->result = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
          p->done = true;
        },
        &pending);
    uitest::iterateUntil([&] { return pending.done; }, 10000);
    return pending.result;
  }

  // A property of the item's StatusNotifierItem interface as text ("" for
  // none): strings and object paths.
  std::string property(const Item& item, const char* name) {
    GVariant* r = call(item, item.path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!r) return "";
    GVariant* value = nullptr;
    g_variant_get(r, "(v)", &value);
    std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(value, nullptr)
                          : "";
    g_variant_unref(value);
    g_variant_unref(r);
    return out;
  }

  // The labels of the top level of the item's menu.
  Texts menuLabels(const Item& item, const std::string& menuPath) {
    Texts out;
    const gchar* none[] = {nullptr};
    GVariant* r = call(item, menuPath, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii^as)", 0, -1, none));
    if (!r) return out;
    guint revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(r, "(u@(ia{sv}av))", &revision, &layout);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      GVariant* props = g_variant_get_child_value(child, 1);
      const gchar* label = nullptr;
      if (g_variant_lookup(props, "label", "&s", &label)) out.push_back(label);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(r);
    return out;
  }

 private:
  static void onCall(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (!g_strcmp0(method, "RegisterStatusNotifierItem")) {
      const gchar* arg = nullptr;
      g_variant_get(params, "(&s)", &arg);
      // Items name their object path or their bus name.
      Item item = arg[0] == '/' ? Item{sender, arg} : Item{arg, "/StatusNotifierItem"};
      self->items_.push_back(item);
      g_dbus_connection_emit_signal(conn, nullptr, "/StatusNotifierWatcher",
                                    "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                    g_variant_new("(s)", (item.service + item.path).c_str()),
                                    nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (!g_strcmp0(name, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
    if (!g_strcmp0(name, "ProtocolVersion")) return g_variant_new_int32(0);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const Item& i : self->items_) g_variant_builder_add(&b, "s", (i.service + i.path).c_str());
    return g_variant_builder_end(&b);
  }

  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0;
  guint name_ = 0;
  bool owned_ = false;
  std::vector<Item> items_;
};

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
