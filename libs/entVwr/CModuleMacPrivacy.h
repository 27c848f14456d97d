#pragma once

#include <functional>
#include <memory>

#include "entVwr/AccPrivacyDlg.h"
#include "plat/Timer.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace plat {
class BoolParameter;
}

namespace entVwr {

// Asks, in a session that sends key events and media keys, for the
// permission the session keyboard needs to catch media keys, and polls
// every 10 s after the user chose to give it until it is there. The
// permission comes from the trust seam (os::isAccessibilityTrusted): Linux
// needs none to take media keys, answers trusted, and so never shows the
// prompt; the logic stands for platforms with such a gate.
class CModuleMacPrivacy : public vwr::CModule,
                          private plat::Timer::Callback,
                          private AccPrivacyDlg::Callback {
 public:
  static constexpr int32_t kPollMs = 10000;

  explicit CModuleMacPrivacy(vwr::CSession* session);
  ~CModuleMacPrivacy() override;

  void settingsChanged() override;
  void sessionStarted() override;

  // Null until first shown.
  AccPrivacyDlg* dialog() const { return dialog_.get(); }
  bool polling() const { return pollTimer_.isRunning(); }

 private:
  void check();
  void dialogClosed(bool accepted, bool dontAskAgain) override;
  bool timerExpired(plat::Timer* timer) override;
  bool sendsMediaKeys() const;

  std::unique_ptr<AccPrivacyDlg> dialog_;
  plat::Timer dialogTimer_{this};
  plat::Timer pollTimer_{this};
  bool settingsChangedFlag_ = false;
};

// "MacPrivacy": a CModuleMacPrivacy in every session, and the parameter
// _EnableAccPrivacyChecks ("Enable accessibility privacy checks").
class CFeatureMacPrivacy : public vwr::CFeature {
 public:
  explicit CFeatureMacPrivacy(vwr::CFeatureMgr* manager);

  static plat::BoolParameter& enabledParam();

  // The session window, where the prompt goes: its native window (null for
  // none), and whether a dialog of the toolkit is up on it (a prompt of
  // its own waits while one is, as it would behind a sheet). The host sets
  // them; without, there is no parent and no dialog is ever up.
  struct SessionWindow {
    std::function<void*(vwr::CSession*)> parent;
    std::function<bool(void* parent)> dialogUp;
  };
  static void setSessionWindow(SessionWindow window);
  static const SessionWindow& sessionWindow();

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace entVwr
