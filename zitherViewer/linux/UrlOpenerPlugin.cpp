/*
 * Answers two calls on a host channel: "canOpen" tells whether an address has an accepted form,
 * and "open" hands such an address to the launcher. Both rely on allowed(), and "open" checks
 * again because nothing makes a caller ask "canOpen" first.
 */
#include "UrlOpenerPlugin.h"

#include <gio/gio.h>

#include "HostChannel.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace host {

static plat::LogSrc vlog("UrlOpenerPlugin");

namespace {

constexpr size_t kMaxUri = 8192;

bool launchDefault(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
  vlog.error("Could not launch %s: %s", uri.c_str(), error->message);
  g_error_free(error);
  return false;
}

}  // namespace

// launcher_ is declared before channel_, so it is set before the "open" handler exists and
// destroyed only after the channel.
UrlOpenerPlugin::UrlOpenerPlugin(ztw::BinaryMessenger& messenger, Launcher launcher)
    : launcher_(launcher ? std::move(launcher) : Launcher(&launchDefault)),
      channel_(makeHostChannel(kChannel, messenger)) {
  channel_->addHandler("canOpen", [](const ztw::DataTypesVariant& args) {
    return ztw::DataTypesVariant(allowed(stringArg(args, "url").c_str()));
  });
  channel_->addHandler("open", [this](const ztw::DataTypesVariant& args) {
    std::string uri = stringArg(args, "url").c_str();
    // A refused address throws, while a failed launch returns false.
    if (!allowed(uri)) throw plat::Exception("Only web and mail addresses are opened");
    return ztw::DataTypesVariant(launcher_(uri));
  });
}

UrlOpenerPlugin::~UrlOpenerPlugin() = default;

bool UrlOpenerPlugin::allowed(const std::string& uri) {
  if (uri.empty() || uri.size() > kMaxUri) return false;
  // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and refused
  // as control characters.
  for (unsigned char c : uri)
    if (c <= ' ' || c == 0x7f) return false;
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, &error);
  if (!parsed) {
    g_error_free(error);
    return false;
  }
  std::string scheme = g_uri_get_scheme(parsed);
  const char* hostName = g_uri_get_host(parsed);
  bool ok = false;
  if (scheme == "http" || scheme == "https")
    ok = hostName && *hostName;
  else if (scheme == "mailto")
    ok = !hostName && *g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return ok;
}

}  // namespace host
