#include "ui/AppDelegate.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "io/Endpoint.h"
#include "os/Folders.h"
#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace ui {

namespace {

plat::LogSrc vlog("AppDelegateUrlHandler");

AppDelegate* gCurrent = nullptr;
bool gLaunchFinished = false;
// While a batch of opened items is delivered, the end that one of them asks
// for waits for the rest, which would be lost otherwise.
bool gDeferEnd = false;
int gDeferredStatus = -1;

AppDelegate::Starter& starter() {
  static AppDelegate::Starter s;
  return s;
}
AppDelegate::Ender& ender() {
  static AppDelegate::Ender e;
  return e;
}

bool hasScheme(const std::string& arg, const char* scheme) {
  const size_t n = std::strlen(scheme);
  return arg.size() > n + 1 && !strncasecmp(arg.c_str(), scheme, n) && arg[n] == ':';
}

// Launchers give local files as paths. No server name begins with "/", and
// a name with the files' suffix counts when such a file exists.
bool isOpenedPath(const std::string& arg, const char* suffix) {
  if (arg.empty() || arg[0] == '-') return false;
  if (arg[0] == '/') return true;
  const size_t n = suffix ? std::strlen(suffix) : 0;
  if (!n || arg.size() <= n || strcasecmp(arg.c_str() + arg.size() - n, suffix)) return false;
  struct stat st;
  return ::stat(arg.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

AppDelegate::AppDelegate() { gCurrent = this; }

AppDelegate::~AppDelegate() { gCurrent = nullptr; }

AppDelegate* AppDelegate::current() { return gCurrent; }

void AppDelegate::setCurrent(AppDelegate* delegate) { gCurrent = delegate; }

bool AppDelegate::launchFinished() { return gLaunchFinished; }

void AppDelegate::setLaunchFinished(bool finished) { gLaunchFinished = finished; }

bool AppDelegate::terminateRequested() { return !gCurrent || gCurrent->shouldTerminate(); }

void AppDelegate::sendDidFinishLaunching() {
  if (gCurrent) gCurrent->didFinishLaunching();
}

void AppDelegate::sendDidBecomeActive() {
  if (gCurrent) gCurrent->didBecomeActive();
}

bool AppDelegate::sendShouldTerminateAfterLastWindowClosed() {
  return gCurrent && gCurrent->shouldTerminateAfterLastWindowClosed();
}

bool AppDelegate::sendOpenFile(const char* path) { return gCurrent && gCurrent->openFile(path); }

bool AppDelegate::sendShouldHandleReopen(bool hasVisibleWindows, const char* sender) {
  return !gCurrent || gCurrent->shouldHandleReopen(hasVisibleWindows, sender);
}

void AppDelegate::sendOpenUrl(const char* url) {
  if (!gCurrent) {
    // Nobody would start the process that the link asks for.
    vlog.error("Internal error: no AppDelegate for URL scheme handler");
    return;
  }
  gCurrent->openUrl(url);
}

void AppDelegate::startProgram(const std::vector<plat::String>& args) {
  std::vector<plat::String> full;
  full.push_back(os::getHelperExePath(nullptr));
  full.insert(full.end(), args.begin(), args.end());
  if (starter()) {
    starter()(full);
    return;
  }
  os::LaunchProcess::Params params;
  params.args = std::move(full);
  params.dl = 2;
  params.childFds = {0, 1, 2};
  os::LaunchProcess process(params);
  process.launch();
}

void AppDelegate::setStarter(Starter s) { starter() = std::move(s); }

void AppDelegate::endProcess(int status) {
  if (gDeferEnd) {
    if (gDeferredStatus < 0) gDeferredStatus = status;
    return;
  }
  if (ender()) {
    ender()(status);
    return;
  }
  std::exit(status);
}

void AppDelegate::setEnder(Ender e) { ender() = std::move(e); }

void AppDelegateUrlHandler::didFinishLaunching() { setLaunchFinished(true); }

void AppDelegateUrlHandler::openUrl(const char* url) {
  vlog.debug("Launching process to handle URL %s", url);
  startProgram({plat::String("-uri"), plat::String(url)});
  // The system started this process only to hand the URL over.
  if (!launchFinished()) endProcess(0);
}

OpenedItems takeOpenedItems(std::vector<std::string>& args, const char* scheme,
                            const char* fileSuffix) {
  OpenedItems items;
  // The program's own path comes first and is never an item.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.compare(0, 7, "file://")) {
      try {
        items.files.emplace_back(io::pathFromFileUrl(arg.c_str(), false).c_str());
        continue;
      } catch (plat::Exception& e) {
        vlog.error("Not a local file: %s", e.msg());
      }
    } else if (isOpenedPath(arg, fileSuffix)) {
      items.files.push_back(arg);
      continue;
    } else if (scheme && hasScheme(arg, scheme)) {
      items.urls.push_back(arg);
      continue;
    }
    // A command line of its own: the paths in it are option values.
    return {};
  }
  args.resize(args.empty() ? 0 : 1);
  return items;
}

void deliverOpenedItems(const OpenedItems& items) {
  AppDelegate* delegate = AppDelegate::current();
  if (!delegate) {
    if (!items.empty()) vlog.error("Internal error: no AppDelegate for opened files and links");
    return;
  }
  gDeferEnd = true;
  gDeferredStatus = -1;
  for (const std::string& file : items.files) delegate->openFile(file.c_str());
  for (const std::string& url : items.urls) delegate->openUrl(url.c_str());
  gDeferEnd = false;
  if (gDeferredStatus >= 0) AppDelegate::endProcess(gDeferredStatus);
}

}  // namespace ui
