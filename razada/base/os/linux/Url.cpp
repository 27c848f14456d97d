#include "os/Url.h"

#include <gio/gio.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "os/AppInfo.h"
#include "os/Folders.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace os {

namespace {

plat::LogSrc vlog("Url");

// GLib allocations released at scope end.
struct GFreeStr {
  char* p = nullptr;
  ~GFreeStr() { g_free(p); }
};
struct GErrorHolder {
  GError* e = nullptr;
  ~GErrorHolder() {
    if (e) g_error_free(e);
  }
  const char* msg() const { return e && e->message ? e->message : "unknown error"; }
};

bool allowedScheme(const char* scheme) {
  return scheme && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0 ||
                    std::strcmp(scheme, "mailto") == 0);
}

bool launchWithGio(const char* url) {
  GErrorHolder err;
  if (g_app_info_launch_default_for_uri(url, nullptr, &err.e)) return true;
  vlog.debug("No registered handler took %s: %s", url, err.msg());
  return false;
}

// Desktops without GIO's registry still have xdg-open; it gets the URL as
// its only argument, with no shell in between.
bool launchWithXdgOpen(const char* url) {
  char prog[] = "xdg-open";
  char* argv[] = {prog, const_cast<char*>(url), nullptr};
  GErrorHolder err;
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err.e))
    return true;
  vlog.error("Cannot open %s: %s", url, err.msg());
  return false;
}

plat::String envDirOr(const char* var, const char* homeSub) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return plat::String(v);
  const char* home = std::getenv("HOME");
  return plat::joinPath(home && *home ? home : "/", homeSub);
}

// Lower-case letters, digits, "-" and "." only, as desktop file names want.
void appendIdPart(plat::DString& out, const char* text) {
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) || c == '.' || c == '-')
      out.appendChar(static_cast<char>(std::tolower(c)));
    else
      out.appendChar('-');
  }
}

// A desktop-entry string value on one line.
plat::String entryValue(const char* text) {
  plat::DString out;
  for (const char* p = text; p && *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\')
      out.append("\\\\");
    else if (c < 0x20)
      out.appendChar(' ');
    else
      out.appendChar(static_cast<char>(c));
  }
  return out.take();
}

bool runXdgMime(const char* desktopId, const char* mimeType, plat::DString& problem) {
  char prog[] = "xdg-mime";
  char verb[] = "default";
  char* argv[] = {prog, verb, const_cast<char*>(desktopId), const_cast<char*>(mimeType), nullptr};
  GErrorHolder err;
  gint status = 0;
  GFreeStr errText;
  if (!g_spawn_sync(nullptr, argv, nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, &errText.p, &status, &err.e)) {
    problem.append(err.msg());
    return false;
  }
  GErrorHolder exitErr;
  if (!g_spawn_check_wait_status(status, &exitErr.e)) {
    problem.appendf("%s%s%s", exitErr.msg(), errText.p && *errText.p ? ": " : "",
                    errText.p ? errText.p : "");
    return false;
  }
  return true;
}

// Removes desktopId from the scheme's entry of the user's default
// applications, leaving other programs' choices alone.
void dropDefault(const char* mimeType, const char* desktopId) {
  plat::String path = plat::joinPath(url::userConfigDir().get(), "mimeapps.list");
  GKeyFile* kf = g_key_file_new();
  const char* group = "Default Applications";
  if (g_key_file_load_from_file(
          kf, path.get(),
          static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
          nullptr)) {
    gsize n = 0;
    gchar** ids = g_key_file_get_string_list(kf, group, mimeType, &n, nullptr);
    if (ids) {
      bool found = false;
      GPtrArray* kept = g_ptr_array_new();
      for (gsize i = 0; i < n; ++i) {
        if (std::strcmp(ids[i], desktopId) == 0)
          found = true;
        else
          g_ptr_array_add(kept, ids[i]);
      }
      if (found) {
        if (kept->len == 0)
          g_key_file_remove_key(kf, group, mimeType, nullptr);
        else
          g_key_file_set_string_list(kf, group, mimeType,
                                     reinterpret_cast<const gchar* const*>(kept->pdata), kept->len);
        GErrorHolder err;
        if (!g_key_file_save_to_file(kf, path.get(), &err.e))
          vlog.error("Cannot update %s: %s", path.get(), err.msg());
      }
      g_ptr_array_free(kept, TRUE);
      g_strfreev(ids);
    }
  }
  g_key_file_free(kf);
}

}  // namespace

bool openUrl(const char* url) {
  if (!url || !*url) return false;
  // Lower-cased and interned by GLib.
  const char* scheme = g_uri_peek_scheme(url);
  if (!allowedScheme(scheme)) {
    vlog.error("Not opening a URL of scheme %s", scheme ? scheme : "(none)");
    return false;
  }
  // GLib lets blanks and control characters through; no URL holds them.
  bool blank = false;
  for (const char* p = url; *p; ++p)
    if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7f) blank = true;
  if (blank || !g_uri_is_valid(url, G_URI_FLAGS_NONE, nullptr)) {
    vlog.error("Not opening an invalid URL");
    return false;
  }
  return launchWithGio(url) || launchWithXdgOpen(url);
}

bool openFolder(const char* path) {
  if (!path || path[0] != '/' || !g_file_test(path, G_FILE_TEST_IS_DIR)) {
    vlog.error("Not opening %s: no folder", path ? path : "(none)");
    return false;
  }
  GErrorHolder err;
  gchar* uri = g_filename_to_uri(path, nullptr, &err.e);
  if (!uri) {
    vlog.error("Not opening %s: %s", path, err.msg());
    return false;
  }
  const bool opened = launchWithGio(uri) || launchWithXdgOpen(uri);
  g_free(uri);
  return opened;
}

namespace url {

bool isValidScheme(const char* scheme) {
  if (!scheme || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  size_t n = 0;
  for (const char* p = scheme; *p; ++p, ++n) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return n <= 64;
}

plat::String quoteExecArg(const char* path) {
  plat::DString q("\"");
  for (const char* p = path; p && *p; ++p) {
    if (std::strchr("\"`$\\", *p)) q.appendChar('\\');
    if (*p == '%') q.appendChar('%');
    q.appendChar(*p);
  }
  q.appendChar('"');
  // The file's string escapes apply before the quoting: backslashes double.
  return entryValue(q.c_str());
}

plat::String userDataDir() { return envDirOr("XDG_DATA_HOME", ".local/share"); }

plat::String userConfigDir() { return envDirOr("XDG_CONFIG_HOME", ".config"); }

}  // namespace url

UrlHandlerRegister::UrlHandlerRegister(const char* scheme, const char* exePath,
                                       const char* option) {
  if (!url::isValidScheme(scheme))
    throw plat::Exception(1, "Invalid URL scheme %s", scheme ? scheme : "(null)");
  if (option) {
    bool ok = option[0] == '-' && option[1];
    for (const char* p = option; *p; ++p)
      ok = ok && (isalnum(static_cast<unsigned char>(*p)) || *p == '-');
    if (!ok) throw plat::Exception(1, "Invalid handler option %s", option);
  }
  scheme_ = plat::String(scheme);
  plat::String lowered(scheme);
  plat::strToLowerAscii(lowered.buf());

  plat::String exe = exePath ? plat::String(exePath) : getHelperExePath(nullptr);
  if (!exe) throw plat::Exception("Cannot find the program to handle URLs");
  for (const char* p = exe.get(); *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20)
      throw plat::Exception("Cannot register a program whose path holds control characters");

  const char* comp = getAppPathComp(true);
  const char* app = getAppName(true);
  plat::DString id;
  appendIdPart(id, *comp ? comp : "tolmar");
  id.appendChar('-');
  appendIdPart(id, *app ? app : "app");
  id.append("-url-");
  appendIdPart(id, lowered.get());
  id.append(".desktop");
  desktopId_ = plat::String(id.c_str());

  plat::String folder = plat::joinPath(url::userDataDir().get(), "applications");
  plat::mkDirs(folder.get());
  desktopPath_ = plat::joinPath(folder.get(), desktopId_.get());

  const char* display = getAppDisplayName(true);
  plat::String name = entryValue(*display ? display : desktopId_.get());
  plat::String execArg = url::quoteExecArg(exe.get());
  plat::DString entry(
      "[Desktop Entry]\nType=Application\nName=%s\nExec=%s%s%s %%u\nNoDisplay=true\n"
      "MimeType=x-scheme-handler/%s;\n",
      name.get(), execArg.get(), option ? " " : "", option ? option : "", lowered.get());
  GErrorHolder err;
  if (!g_file_set_contents(desktopPath_.get(), entry.c_str(), entry.length(), &err.e))
    throw plat::Exception(1, "Cannot write %s: %s", desktopPath_.get(), err.msg());

  plat::DString mime("x-scheme-handler/%s", lowered.get());
  plat::DString problem;
  if (!runXdgMime(desktopId_.get(), mime.c_str(), problem))
    throw plat::Exception(1, "xdg-mime default %s %s: %s", desktopId_.get(), mime.c_str(),
                          problem.c_str());
  vlog.status("Registered %s as the handler of %s URLs", desktopId_.get(), lowered.get());
}

void UrlHandlerRegister::giveUp() {
  if (!scheme_) return;
  plat::String lowered(scheme_.get());
  plat::strToLowerAscii(lowered.buf());
  plat::DString mime("x-scheme-handler/%s", lowered.get());
  dropDefault(mime.c_str(), desktopId_.get());
  plat::fileRemoveNoThrow(desktopPath_.get());
}

UrlHandlerRegistration::UrlHandlerRegistration(const char* scheme, bool giveUpOnDestruction,
                                               const char* exePath, const char* option)
    : register_(scheme, exePath, option), giveUpOnDestruction_(giveUpOnDestruction) {}

UrlHandlerRegistration::~UrlHandlerRegistration() {
  if (giveUpOnDestruction_) register_.giveUp();
}

}  // namespace os
