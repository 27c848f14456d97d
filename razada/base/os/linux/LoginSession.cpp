#include "os/LoginSession.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace os {

namespace {

plat::LogSrc vlog("LoginSession");

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kSessionIface = "org.freedesktop.login1.Session";
constexpr const char* kSeatIface = "org.freedesktop.login1.Seat";
constexpr const char* kSeat0 = "/org/freedesktop/login1/seat/seat0";
constexpr const char* kProps = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 5000;

struct VariantRef {
  explicit VariantRef(GVariant* v = nullptr) : v(v) {}
  ~VariantRef() {
    if (v) g_variant_unref(v);
  }
  VariantRef(const VariantRef&) = delete;
  VariantRef& operator=(const VariantRef&) = delete;
  GVariant* v;
};

// A connection of our own to the system bus, so that each user reads the
// bus address in force when it starts.
GDBusConnection* openSystemBus(GError** err) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, err);
  if (!address) return nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, err);
  g_free(address);
  if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
  return c;
}

void closeBus(GDBusConnection* c) {
  if (!c) return;
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}

GVariant* call(GDBusConnection* c, const char* path, const char* iface, const char* method,
               GVariant* args, const char* replyType, GError** err) {
  return g_dbus_connection_call_sync(c, kLogind, path, iface, method, args,
                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                     kCallTimeoutMs, nullptr, err);
}

// The session's properties as (a{sv}), or null.
GVariant* sessionProps(GDBusConnection* c, const char* path, GError** err) {
  return call(c, path, kProps, "GetAll", g_variant_new("(s)", kSessionIface), "(a{sv})", err);
}

void readSession(GVariant* props, SessionDictionary& d) {
  GVariant* dict = g_variant_get_child_value(props, 0);
  gboolean active = FALSE;
  if (g_variant_lookup(dict, "Active", "b", &active)) d.active = active;
  const gchar* cls = nullptr;
  if (g_variant_lookup(dict, "Class", "&s", &cls)) d.sessionClass = cls;
  const gchar* id = nullptr;
  if (g_variant_lookup(dict, "Id", "&s", &id) && d.id.empty()) d.id = id;
  guint32 uid = 0;
  const gchar* userPath = nullptr;
  if (g_variant_lookup(dict, "User", "(u&o)", &uid, &userPath)) d.uid = uid;
  g_variant_unref(dict);
}

// Says what was missing: the system bus, or logind's answer for the session.
[[noreturn]] void noSessionInfo(const std::string& missing, GError* err) {
  std::string text = "Unable to get GUI session info: " + missing;
  if (err) {
    text += std::string(" (") + err->message + ")";
    g_error_free(err);
  }
  vlog.info("%s", text.c_str());
  throw plat::Exception(text.c_str());
}

// One round trip to the bus: once it answers, the match rules that were
// added before are in place.
void syncBus(GDBusConnection* c) {
  GVariant* reply = g_dbus_connection_call_sync(
      c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

// Exceptions must not unwind through GLib.
template <typename Fn>
void guarded(Fn fn) {
  try {
    fn();
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

}  // namespace

SessionDictionary copySessionDictionary() {
  GError* err = nullptr;
  GDBusConnection* c = openSystemBus(&err);
  if (!c) noSessionInfo("the system bus cannot be reached", err);
  SessionDictionary d;
  const char* envId = std::getenv("XDG_SESSION_ID");
  VariantRef path(envId && *envId ? call(c, kManagerPath, kManager, "GetSession",
                                         g_variant_new("(s)", envId), "(o)", &err)
                                  : call(c, kManagerPath, kManager, "GetSessionByPID",
                                         g_variant_new("(u)", guint32(::getpid())), "(o)", &err));
  if (path.v) {
    const gchar* p = nullptr;
    g_variant_get(path.v, "(&o)", &p);
    d.path = p;
    if (envId) d.id = envId;
    VariantRef props(sessionProps(c, p, &err));
    if (props.v) {
      readSession(props.v, d);
      closeBus(c);
      return d;
    }
  }
  closeBus(c);
  noSessionInfo(envId && *envId ? "logind (org.freedesktop.login1) gave no session " +
                                      std::string(envId) + " (XDG_SESSION_ID)"
                                : std::string("logind (org.freedesktop.login1) gave no session "
                                              "for this process"),
                err);
}

ConsoleUserMonitor::Callback::~Callback() = default;

struct ConsoleUserMonitor::Bus {
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  ConsoleUserMonitor* owner = nullptr;

  ~Bus() {
    if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
    closeBus(connection);
  }

  static void onChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* iface = nullptr;
    GVariant* changed = nullptr;
    GVariant* invalidated = nullptr;
    g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, &invalidated);
    bool relevant = std::strcmp(iface, kSeatIface) == 0 &&
                    (g_variant_lookup_value(changed, "ActiveSession", nullptr) != nullptr);
    if (!relevant && std::strcmp(iface, kSeatIface) == 0) {
      GVariantIter it;
      const gchar* name = nullptr;
      g_variant_iter_init(&it, invalidated);
      while (g_variant_iter_next(&it, "&s", &name))
        if (std::strcmp(name, "ActiveSession") == 0) relevant = true;
    }
    g_variant_unref(changed);
    g_variant_unref(invalidated);
    if (relevant) guarded([&] { bus->owner->callback_->consoleUserChanged(bus->owner); });
  }
};

ConsoleUserMonitor::ConsoleUserMonitor(Callback* callback)
    : callback_(callback), bus_(std::make_unique<Bus>()) {
  GError* err = nullptr;
  bus_->owner = this;
  bus_->connection = openSystemBus(&err);
  if (!bus_->connection) {
    std::string why = err ? err->message : "no system bus";
    if (err) g_error_free(err);
    throw plat::Exception(("ConsoleUserMonitor: " + why).c_str());
  }
  bus_->subscription = g_dbus_connection_signal_subscribe(
      bus_->connection, kLogind, kProps, "PropertiesChanged", kSeat0, kSeatIface,
      G_DBUS_SIGNAL_FLAGS_NONE, &Bus::onChanged, bus_.get(), nullptr);
  syncBus(bus_->connection);
}

ConsoleUserMonitor::~ConsoleUserMonitor() = default;

uid_t ConsoleUserMonitor::consoleUser(bool& isLoginWindow) {
  isLoginWindow = false;
  GError* err = nullptr;
  VariantRef active(call(bus_->connection, kSeat0, kProps, "Get",
                         g_variant_new("(ss)", kSeatIface, "ActiveSession"), "(v)", &err));
  if (!active.v) {
    vlog.info("no console user: %s", err ? err->message : "");
    if (err) g_error_free(err);
    return 0;
  }
  GVariant* inner = nullptr;
  g_variant_get(active.v, "(v)", &inner);
  VariantRef innerRef(inner);
  const gchar* id = nullptr;
  const gchar* path = nullptr;
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE("(so)"))) return 0;
  g_variant_get(inner, "(&s&o)", &id, &path);
  if (!*id) return 0;
  VariantRef props(sessionProps(bus_->connection, path, &err));
  if (!props.v) {
    if (err) g_error_free(err);
    return 0;
  }
  SessionDictionary d;
  readSession(props.v, d);
  if (d.sessionClass == "greeter") {
    isLoginWindow = true;
    return 0;
  }
  return d.uid;
}

SessionEvents::Callback::~Callback() = default;

struct SessionEvents::Bus {
  GDBusConnection* connection = nullptr;
  guint props = 0, removed = 0, shutdown = 0;
  Callback* callback = nullptr;
  std::string id;

  ~Bus() {
    for (guint s : {props, removed, shutdown})
      if (s) g_dbus_connection_signal_unsubscribe(connection, s);
    closeBus(connection);
  }

  static void onProps(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* params, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* iface = nullptr;
    GVariant* changed = nullptr;
    g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, nullptr);
    gboolean active = FALSE;
    bool have =
        std::strcmp(iface, kSessionIface) == 0 && g_variant_lookup(changed, "Active", "b", &active);
    g_variant_unref(changed);
    if (have) guarded([&] { bus->callback->sessionActiveChanged(active); });
  }
  static void onRemoved(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(so)"))) return;
    const gchar* id = nullptr;
    g_variant_get(params, "(&s&o)", &id, nullptr);
    if (bus->id == id) guarded([&] { bus->callback->sessionEnding(); });
  }
  static void onShutdown(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* params, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
    gboolean start = FALSE;
    g_variant_get(params, "(b)", &start);
    if (start) guarded([&] { bus->callback->sessionEnding(); });
  }
};

SessionEvents::SessionEvents(Callback* callback, const SessionDictionary& session)
    : bus_(std::make_unique<Bus>()) {
  GError* err = nullptr;
  bus_->callback = callback;
  bus_->id = session.id;
  bus_->connection = openSystemBus(&err);
  if (!bus_->connection) {
    std::string why = err ? err->message : "no system bus";
    if (err) g_error_free(err);
    throw plat::Exception(("SessionEvents: " + why).c_str());
  }
  GDBusConnection* c = bus_->connection;
  bus_->props = g_dbus_connection_signal_subscribe(
      c, kLogind, kProps, "PropertiesChanged", session.path.c_str(), kSessionIface,
      G_DBUS_SIGNAL_FLAGS_NONE, &Bus::onProps, bus_.get(), nullptr);
  bus_->removed = g_dbus_connection_signal_subscribe(
      c, kLogind, kManager, "SessionRemoved", kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &Bus::onRemoved, bus_.get(), nullptr);
  bus_->shutdown = g_dbus_connection_signal_subscribe(
      c, kLogind, kManager, "PrepareForShutdown", kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &Bus::onShutdown, bus_.get(), nullptr);
  syncBus(c);
}

SessionEvents::~SessionEvents() = default;

}  // namespace os
