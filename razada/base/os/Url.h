#pragma once

#include "plat/String.h"

namespace os {

// Hands an http, https or mailto URL to the user's default handler for its
// scheme (through GIO's application registry, else xdg-open). False for no
// text, a text that is no valid URL, any other scheme, or when nothing could
// be started. The URL is passed as one argument, never through a shell.
bool openUrl(const char* url);

// Shows a local folder in the user's file manager: its "file:" URL, escaped,
// goes to the default handler. False for no text, a relative path, a path
// that is no folder, or when nothing could be started.
bool openFolder(const char* path);

// Makes this program the default handler of a URL scheme: a .desktop file
// for the scheme in the user's applications folder, made the default with
// "xdg-mime default". Throws a plat::Exception when the scheme is no valid
// scheme name or the association cannot be made.
class UrlHandlerRegister {
 public:
  // exePath: the program started for the scheme's URLs (the running one when
  // null); option (letters, digits and "-", starting with "-"; none when
  // null) goes before the URL on its command line.
  explicit UrlHandlerRegister(const char* scheme, const char* exePath = nullptr,
                              const char* option = nullptr);
  UrlHandlerRegister(const UrlHandlerRegister&) = delete;
  UrlHandlerRegister& operator=(const UrlHandlerRegister&) = delete;

  // Takes the association back when it still names this program and removes
  // the .desktop file; errors are ignored.
  void giveUp();

  const char* scheme() const { return scheme_.get(); }
  // The .desktop file's name.
  const char* desktopId() const { return desktopId_.get(); }
  const char* desktopPath() const { return desktopPath_.get(); }

 private:
  plat::String scheme_;
  plat::String desktopId_;
  plat::String desktopPath_;
};

// Owns one registration and gives it up on destruction when asked to.
class UrlHandlerRegistration {
 public:
  UrlHandlerRegistration(const char* scheme, bool giveUpOnDestruction,
                         const char* exePath = nullptr, const char* option = nullptr);
  ~UrlHandlerRegistration();
  UrlHandlerRegistration(const UrlHandlerRegistration&) = delete;
  UrlHandlerRegistration& operator=(const UrlHandlerRegistration&) = delete;

  UrlHandlerRegister& reg() { return register_; }

 private:
  UrlHandlerRegister register_;
  bool giveUpOnDestruction_;
};

// Pieces of the registration, open for tests.
namespace url {
// RFC 3986 scheme syntax, at most 64 characters.
bool isValidScheme(const char* scheme);
// The program as a desktop-entry Exec argument: double-quoted with the
// reserved characters escaped, "%" doubled.
plat::String quoteExecArg(const char* path);
// $XDG_DATA_HOME (or ~/.local/share) and $XDG_CONFIG_HOME (or ~/.config).
plat::String userDataDir();
plat::String userConfigDir();
}  // namespace url

}  // namespace os
