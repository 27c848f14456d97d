#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plat/String.h"

namespace ui {

// The receiver of application events: launch finished, activation, quit
// requests, files and URLs opened with the application, reopen requests.
// One delegate is current in a process: constructing one makes it current,
// destroying one leaves none. Main thread only.
//
// On Linux the desktop hands files and links over on the command line (the
// .desktop file's "%U"); takeOpenedItems moves them out of the arguments and
// deliverOpenedItems gives them to the current delegate, as the system's open
// events would. Nothing on Linux sends reopen requests.
class AppDelegate {
 public:
  AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  virtual ~AppDelegate();

  virtual void didFinishLaunching() {}
  virtual void didBecomeActive() {}
  virtual bool shouldTerminate() { return true; }
  virtual bool shouldTerminateAfterLastWindowClosed() { return false; }
  // True when the file was taken care of.
  virtual bool openFile(const char* path) { return false; }
  // sender: the requesting application's name, or null.
  virtual bool shouldHandleReopen(bool hasVisibleWindows, const char* sender) { return true; }
  virtual void openUrl(const char* url) {}

  static AppDelegate* current();
  static void setCurrent(AppDelegate* delegate);

  // Launch finished, for the whole process.
  static bool launchFinished();
  static void setLaunchFinished(bool finished);
  // A quit request: true (go ahead) without a delegate.
  static bool terminateRequested();

  // The application events, as the loop hands them to the current delegate
  // (read at each call), with the answers that stand when there is none.
  static void sendDidFinishLaunching();
  static void sendDidBecomeActive();
  static bool sendShouldTerminateAfterLastWindowClosed();                          // false without
  static bool sendOpenFile(const char* path);                                      // false without
  static bool sendShouldHandleReopen(bool hasVisibleWindows, const char* sender);  // true without
  // Without a delegate the link is dropped, with an error in the log.
  static void sendOpenUrl(const char* url);

  // Starts this program with the arguments, detached and forgotten.
  // Tests put in their own starter to see what would be started.
  using Starter = std::function<void(const std::vector<plat::String>& args)>;
  static void startProgram(const std::vector<plat::String>& args);
  static void setStarter(Starter starter);
  // Ends the process at once with the status; tests put in their own.
  using Ender = std::function<void(int status)>;
  static void endProcess(int status);
  static void setEnder(Ender ender);
};

// Answers URL open requests by starting the program again with "-uri" and
// the URL; a URL that came with the launch ends this process.
class AppDelegateUrlHandler : public AppDelegate {
 public:
  void didFinishLaunching() override;
  void openUrl(const char* url) override;
};

// The files (as paths) and links the desktop handed over as arguments:
// "file://" URIs, absolute paths, existing files with the connection files'
// suffix, and URLs of the application's scheme. A launcher passes nothing
// else, so they are taken (and removed from args) only when every argument
// is one; any other argument makes it a command line, left as it is.
struct OpenedItems {
  std::vector<std::string> files;
  std::vector<std::string> urls;
  bool empty() const { return files.empty() && urls.empty(); }
};
OpenedItems takeOpenedItems(std::vector<std::string>& args, const char* scheme,
                            const char* fileSuffix);
// Files to openFile, links to openUrl of the current delegate, in that order;
// when one asks to end the process, that happens after the last.
void deliverOpenedItems(const OpenedItems& items);

}  // namespace ui
