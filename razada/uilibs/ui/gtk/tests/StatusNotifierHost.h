#pragma once

// The desktop's side of status items, for tests: a session bus of the
// test's own (dbus-daemon in a scratch folder) and a StatusNotifierWatcher
// that stands for the panel: items register with it, and their titles,
// images and menus are read (and their menu items chosen) over D-Bus as a
// panel does.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestDaemon.h"

namespace snitest {

// dbus-daemon on a socket in a scratch folder; this process's session bus
// (DBUS_SESSION_BUS_ADDRESS), which programs the test starts inherit.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }

  // The socket's file comes before the daemon takes connections; a client
  // that tried in between would have no bus, and the indicator library
  // does not try again. Waits (at most 10 s) until a private connection
  // says hello.
  bool answers() const;

 private:
  plattest::ScratchDir dir_;
  std::string address_;
  io::test::TestDaemon daemon_;
  bool ok_ = false;
};

// The panel's side: takes registrations, and reads items as a panel does.
// Calls are answered while this process's default GLib context turns.
class Watcher {
 public:
  struct Item {
    std::string service;
    std::string path;
  };
  struct MenuEntry {
    int id = 0;
    std::string label;
  };

  explicit Watcher(const std::string& address);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // The watcher's name is owned (within 10 s).
  bool ready();
  const std::vector<Item>& items() const { return items_; }

  // A method call answered while the loop turns; null on error.
  GVariant* call(const Item& item, const std::string& path, const char* interface,
                 const char* method, GVariant* args);
  // A property of the item's StatusNotifierItem interface as text ("" for
  // none): strings and object paths.
  std::string property(const Item& item, const char* name);
  // The top level of the item's menu: ids and labels.
  std::vector<MenuEntry> menu(const Item& item, const std::string& menuPath);
  std::vector<std::string> menuLabels(const Item& item, const std::string& menuPath);
  // Chooses the menu item with the label, as a click in the panel does;
  // false when there is none or the call failed.
  bool click(const Item& item, const std::string& menuPath, const std::string& label);
  // Whether the last call failed because the item's process left the bus
  // before it answered (one that ends on the click may not answer it).
  bool lastCallLostItsItem() const { return lostItem_; }

 private:
  static void onCall(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer data);
  static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer data);

  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0;
  guint name_ = 0;
  bool owned_ = false;
  bool lostItem_ = false;
  std::vector<Item> items_;
};

}  // namespace snitest
