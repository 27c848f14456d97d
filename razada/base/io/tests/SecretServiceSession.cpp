#include "SecretServiceSession.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace io::test {

namespace {

template <typename F>
bool waitFor(F done) {
  for (int i = 0; i < 250; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A session bus on which nothing can be activated.
void writeBareConfig(const std::string& path, const std::string& address) {
  std::ofstream f(path);
  f << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
       "<busconfig><type>session</type><listen>"
    << address
    << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
       "<allow own=\"*\"/></policy></busconfig>\n";
}

}  // namespace

SecretServiceSession::SecretServiceSession(bool withService, bool activation) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0 ||
      (withService && access("/usr/bin/gnome-keyring-daemon", X_OK) != 0))
    return;
  scratch_.emplace();
  dir_ = scratch_->path();
  for (const char* sub : {"/data", "/run", "/keyring"}) mkdir((dir_ + sub).c_str(), 0700);
  const std::string address = "unix:path=" + dir_ + "/bus";
  env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address.c_str()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_ + "/data").c_str()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", (dir_ + "/run").c_str()));
  env_.push_back(std::make_unique<ScopedEnv>("HOME", dir_.c_str()));
  env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", nullptr));
  env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", nullptr));
  if (withService && activation) {
    bus_.start(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
  } else {
    writeBareConfig(dir_ + "/bus.conf", address);
    bus_.start(
        {"/usr/bin/dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"});
  }
  if (!bus_.waitForPath(dir_ + "/bus")) return;
  // The bus goes before the process ends: losing it must not end the process.
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!conn) return;
  // Held while the session lives, so that every client in the process
  // shares it.
  g_dbus_connection_set_exit_on_close(conn, FALSE);
  connection_ = conn;
  if (!withService) {
    ready_ = true;
    return;
  }
  // The login keyring's password comes on standard input; it is created
  // unlocked and becomes the default collection.
  {
    std::ofstream pw(dir_ + "/login-password");
    pw << "login";
  }
  ready_ = startKeyring();
}

bool SecretServiceSession::startKeyring() {
  keyring_.start({"/bin/sh", "-c",
                  "exec /usr/bin/gnome-keyring-daemon --foreground --unlock --components=secrets "
                  "--control-directory=" +
                      dir_ + "/keyring < " + dir_ + "/login-password"});
  return waitFor([&] {
    GVariant* r = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
    bool found = false;
    if (r) {
      const gchar* path = nullptr;
      g_variant_get(r, "(&o)", &path);
      found = path && std::string(path) != "/";
      g_variant_unref(r);
    }
    return found;
  });
}

void SecretServiceSession::killKeyring() { keyring_.kill(); }

bool SecretServiceSession::restartKeyring() {
  if (!connection_) return false;
  // The old daemon's control socket would send the new one to it.
  std::error_code ec;
  std::filesystem::remove_all(dir_ + "/keyring", ec);
  mkdir((dir_ + "/keyring").c_str(), 0700);
  return startKeyring();
}

SecretServiceSession::~SecretServiceSession() {
  // The process's connection to this bus must go, so that the next
  // session's clients get a connection of their own rather than this
  // closed one: libsecret's shared service lets it go when told, and what
  // the clients left waiting fails on the loop once the bus is gone.
  secret_service_disconnect();
  keyring_.stop();
  bus_.stop();
  if (connection_) {
    g_object_add_weak_pointer(G_OBJECT(connection_), reinterpret_cast<void**>(&connection_));
    g_object_unref(connection_);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (connection_ && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (connection_) {
    // A later session in this process would find the closed connection.
    std::fprintf(stderr, "SecretServiceSession: the connection to the bus is still held\n");
    g_object_remove_weak_pointer(G_OBJECT(connection_), reinterpret_cast<void**>(&connection_));
  }
  env_.clear();
}

SecretServiceSession::Result SecretServiceSession::run(const std::string& command) const {
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

SecretServiceSession::Result SecretServiceSession::secretTool(const std::vector<std::string>& args,
                                                              const std::string& input) const {
  std::string command;
  if (!input.empty()) command = "printf %s " + quoted(input) + " | ";
  command += "timeout 20 secret-tool";
  for (const std::string& a : args) command += " " + quoted(a);
  return run(command + " 2>/dev/null");
}

bool SecretServiceSession::lock(const char* collection) const {
  const std::string path = std::string("/org/freedesktop/secrets/collection/") + collection;
  Result r =
      run("timeout 20 gdbus call --session -d org.freedesktop.secrets -o "
          "/org/freedesktop/secrets -m org.freedesktop.Secret.Service.Lock \"['" +
          path + "']\" 2>/dev/null");
  return r.status == 0 && r.out.find(path) != std::string::npos;
}

bool SecretServiceSession::unlock(const char* collection, const char* password) const {
  if (!connection_) return false;
  const std::string path = std::string("/org/freedesktop/secrets/collection/") + collection;
  // gnome-keyring's own call takes the password as a secret of a plain
  // session, which lives as long as this connection.
  GVariant* opened = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service", "OpenSession",
      g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (!opened) return false;
  GVariant* output = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1),
      "text/plain");
  GVariant* r = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
      g_variant_new("(o@(oayays))", path.c_str(), secret), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      5000, nullptr, nullptr);
  GVariant* closed = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.secrets", session, "org.freedesktop.Secret.Session", "Close",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (closed) g_variant_unref(closed);
  g_variant_unref(output);
  g_variant_unref(opened);
  if (!r) return false;
  g_variant_unref(r);
  return true;
}

}  // namespace io::test
