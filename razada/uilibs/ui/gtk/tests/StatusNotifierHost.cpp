#include "StatusNotifierHost.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "XServer.h"

namespace snitest {

namespace {

constexpr auto kBusFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

const char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

}  // namespace

SessionBus::SessionBus() {
  address_ = "unix:path=" + dir_.path() + "/bus";
  daemon_.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
  ok_ = daemon_.waitForPath(dir_.path() + "/bus") && answers();
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

SessionBus::~SessionBus() { daemon_.stop(); }

bool SessionBus::answers() const {
  for (int i = 0; i < 100; i++) {
    if (GDBusConnection* c = g_dbus_connection_new_for_address_sync(address_.c_str(), kBusFlags,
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

Watcher::Watcher(const std::string& address) {
  conn_ =
      g_dbus_connection_new_for_address_sync(address.c_str(), kBusFlags, nullptr, nullptr, nullptr);
  if (!conn_) return;
  g_dbus_connection_set_exit_on_close(conn_, FALSE);
  info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, onProperty, nullptr, {}};
  object_ = g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info_->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
  name_ = g_bus_own_name_on_connection(
      conn_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<Watcher*>(self)->owned_ = true;
      },
      nullptr, this, nullptr);
}

Watcher::~Watcher() {
  if (!conn_) return;
  g_bus_unown_name(name_);
  g_dbus_connection_unregister_object(conn_, object_);
  g_dbus_node_info_unref(info_);
  g_dbus_connection_close_sync(conn_, nullptr, nullptr);
  g_object_unref(conn_);
}

bool Watcher::ready() {
  return conn_ && uitest::iterateUntil([&] { return owned_; }, 10000);
}

GVariant* Watcher::call(const Item& item, const std::string& path, const char* interface,
                        const char* method, GVariant* args) {
  struct Pending {
    bool done = false;
    GVariant* result = nullptr;
    GError* error = nullptr;
  } pending;
  g_dbus_connection_call(
      conn_, item.service.c_str(), path.c_str(), interface, method, args, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->result = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &p->error);
        p->done = true;
      },
      &pending);
  uitest::iterateUntil([&] { return pending.done; }, 10000);
  lostItem_ = pending.error && g_error_matches(pending.error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
  if (pending.error) {
    uitest::progress("D-Bus %s.%s on %s%s: %s", interface, method, item.service.c_str(),
                     path.c_str(), pending.error->message);
    g_error_free(pending.error);
  }
  return pending.result;
}

std::string Watcher::property(const Item& item, const char* name) {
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

std::vector<Watcher::MenuEntry> Watcher::menu(const Item& item, const std::string& menuPath) {
  std::vector<MenuEntry> out;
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
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) out.push_back({id, label});
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(r);
  return out;
}

std::vector<std::string> Watcher::menuLabels(const Item& item, const std::string& menuPath) {
  std::vector<std::string> out;
  for (const MenuEntry& e : menu(item, menuPath)) out.push_back(e.label);
  return out;
}

bool Watcher::click(const Item& item, const std::string& menuPath, const std::string& label) {
  for (const MenuEntry& e : menu(item, menuPath)) {
    if (e.label != label) continue;
    GVariant* r = call(item, menuPath, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", e.id, "clicked", g_variant_new_int32(0), 0u));
    if (!r) return false;
    g_variant_unref(r);
    return true;
  }
  return false;
}

void Watcher::onCall(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*,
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

GVariant* Watcher::onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer data) {
  auto* self = static_cast<Watcher*>(data);
  if (!g_strcmp0(name, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
  if (!g_strcmp0(name, "ProtocolVersion")) return g_variant_new_int32(0);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const Item& i : self->items_) g_variant_builder_add(&b, "s", (i.service + i.path).c_str());
  return g_variant_builder_end(&b);
}

}  // namespace snitest
