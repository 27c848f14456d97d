#pragma once

#include <functional>

#include "plat/String.h"
#include "ui/AppDelegate.h"
#include "vwr/CFeature.h"

namespace entVwr {

// "MacMisc": the process's application delegate. A connection file opened
// with the application goes to a new process as "-config FILE"; a link to a
// new process as "-uri URL" (the URL handler's way). The Dock's reopen
// request and its badge, and the application menu bar, have no Linux
// meaning: reopen is answered by the logic below but never asked, the badge
// goes to a hook that the host may set (the window title), and there is no
// menu bar.
class CFeatureMacMisc : public vwr::CFeature, private ui::AppDelegateUrlHandler {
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

 private:
  bool shouldTerminate() override { return true; }
  bool openFile(const char* path) override;
  bool shouldHandleReopen(bool hasVisibleWindows, const char* sender) override;

  std::function<bool()> isAb_;
  std::function<bool()> isConnectionProcess_;
  bool launchedWithArgs_ = false;
};

}  // namespace entVwr
