#pragma once

#include <functional>
#include <memory>

#include "plat/String.h"
#include "ui/AppDelegate.h"
#include "ui/AppMenuBar.h"
#include "vwr/CFeature.h"

namespace entVwr {

// "MacMisc": the process's application delegate. A connection file opened
// with the application goes to a new process as "-config FILE"; a link to a
// new process as "-uri URL" (the URL handler's way). The Dock's reopen
// request and its badge, and the application menu bar, have no Linux
// meaning: reopen is answered by the logic below but never asked, and the
// badge goes to a hook that the host may set (the window title). Each
// session's process gets its menu bar, which a window that asks for one
// shows (Linux has no menu bar of the whole application).
class CFeatureMacMisc : public vwr::CFeature,
                        private ui::AppDelegateUrlHandler,
                        private ui::Menu::ActionCallback {
 public:
  // isAb: this is the address-book process; isConnectionProcess: it was
  // started with "-child".
  CFeatureMacMisc(vwr::CFeatureMgr* manager, std::function<bool()> isAb,
                  std::function<bool()> isConnectionProcess);
  ~CFeatureMacMisc() override;

  int handleCommandLineArg(const char* const* cursor) override;
  void sessionChanged(vwr::CSession* session, bool added) override;

  // Where the Dock badge's text goes; nothing by default.
  using BadgeSetter = std::function<void(const char* text)>;
  static void setBadgeSetter(BadgeSetter setter);

  bool launchedWithArguments() const { return launchedWithArgs_; }
  ui::AppDelegate& delegate() { return *this; }
  // Null until a session came, and where the platform makes no menu bars.
  ui::AppMenuBar* menuBar() const { return menuBar_.get(); }

 private:
  bool shouldTerminate() override { return true; }
  bool openFile(const char* path) override;
  bool shouldHandleReopen(bool hasVisibleWindows, const char* sender) override;
  void menuItemChosen(ui::Menu::Item* item) override;

  std::function<bool()> isAb_;
  std::function<bool()> isConnectionProcess_;
  bool launchedWithArgs_ = false;
  // The session whose menu bar is up.
  vwr::CSession* session_ = nullptr;
  std::unique_ptr<ui::AppMenuBar> menuBar_;
};

}  // namespace entVwr
