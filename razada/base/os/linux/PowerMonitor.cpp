#include "os/PowerMonitor.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace os {

namespace {

plat::LogSrc vlog("PowerMonitor");

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kPath = "/org/freedesktop/login1";

}  // namespace

struct PowerMonitor::Bus {
  GDBusConnection* connection = nullptr;
  guint subscription = 0;

  ~Bus() {
    if (!connection) return;
    if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }

  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* params, gpointer data) {
    auto* monitor = static_cast<PowerMonitor*>(data);
    if (!monitor->isRunning()) return;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
    gboolean sleeping = FALSE;
    g_variant_get(params, "(b)", &sleeping);
    // Exceptions must not unwind through GLib.
    try {
      monitor->prepareForSleep(sleeping);
    } catch (const plat::Exception& e) {
      vlog.error("Unhandled exception: %s", e.msg());
    }
  }
};

PowerMonitor::PowerMonitor() = default;

PowerMonitor::~PowerMonitor() {
  callbacks_.clear();
  stop();
}

PowerMonitor& PowerMonitor::instance() {
  static PowerMonitor monitor;
  return monitor;
}

void PowerMonitor::install() { plat::PowerEvents::install(&instance()); }

void PowerMonitor::setCallback(Callback*& slot, Callback* callback, bool start) {
  plat::PowerCallback* held = slot;
  instance().setCallback(held, callback, start);
  slot = callback;
}

void PowerMonitor::setCallback(plat::PowerCallback*& slot, plat::PowerCallback* callback,
                               bool startNow) {
  if (slot == callback) return;
  if (slot) {
    std::erase(callbacks_, slot);
    if (callbacks_.empty() && isRunning()) stop();
  }
  slot = callback;
  if (!callback) return;
  if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) return;
  callbacks_.push_back(callback);
  if (startNow && !isRunning()) start();
}

bool PowerMonitor::isRunning() const { return bus_ != nullptr; }

void PowerMonitor::setBusAddress(const char* address) { plat::setStr(busAddress_, address); }

void PowerMonitor::start() {
  if (bus_) return;
  GError* err = nullptr;
  gchar* address = busAddress_ ? g_strdup(busAddress_.get())
                               : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
  auto bus = std::make_unique<Bus>();
  if (address) {
    bus->connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
  }
  if (bus->connection) {
    g_dbus_connection_set_exit_on_close(bus->connection, FALSE);
    bus->subscription = g_dbus_connection_signal_subscribe(
        bus->connection, kLogind, kManager, "PrepareForSleep", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Bus::onSignal, this, nullptr);
    // One round trip to the bus: once it answers, the match rule is in place.
    GVariant* reply = g_dbus_connection_call_sync(
        bus->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (reply) {
      g_variant_unref(reply);
      bus_ = std::move(bus);
      vlog.debug("Monitoring power events");
      return;
    }
  }
  vlog.error("Cannot monitor for power events!");
  if (err) {
    vlog.info("%s", err->message);
    g_error_free(err);
  }
}

void PowerMonitor::stop() { bus_.reset(); }

void PowerMonitor::prepareForSleep(bool sleeping) {
  // A callback may take itself or others off the list while being told.
  std::vector<plat::PowerCallback*> listed = callbacks_;
  for (plat::PowerCallback* cb : listed) {
    if (std::find(callbacks_.begin(), callbacks_.end(), cb) == callbacks_.end()) continue;
    if (sleeping)
      cb->powerSleep();
    else
      cb->powerWake();
  }
}

}  // namespace os
