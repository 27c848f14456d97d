#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zitherWrapper/CallbackChannelImpl.h"

namespace host {

// Opens web and mail addresses from the interface in the user's default
// program. Nothing but http, https and mailto is ever handed on, so the page
// cannot start local files or other programs' handlers.
class UrlOpenerPlugin {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/url_opener";
  static constexpr const char* kName = "UrlOpenerPlugin";
  // True when the address was handed to a program.
  using Launcher = std::function<bool(const std::string& uri)>;

  // The launcher defaults to the desktop's default handler.
  explicit UrlOpenerPlugin(ztw::BinaryMessenger& messenger, Launcher launcher = {});
  ~UrlOpenerPlugin();
  UrlOpenerPlugin(const UrlOpenerPlugin&) = delete;
  UrlOpenerPlugin& operator=(const UrlOpenerPlugin&) = delete;

  // An absolute http or https address with a host, or a mailto one.
  static bool allowed(const std::string& uri);

 private:
  Launcher launcher_;
  std::unique_ptr<ztw::CallbackChannelImpl> channel_;
};

}  // namespace host
