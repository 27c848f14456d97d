#pragma once

#include <memory>

#include "intText/CAuthInteractiveText.h"
#include "intText/FormExpressions.h"
#include "intText/InteractiveTextDlg.h"
#include "intText/UiForm.h"
#include "vwr/CModule.h"

namespace cmisc {
class CFeatureUserPasswd;
class CModuleUserPasswd;
}  // namespace cmisc
namespace rfb {
class ConnClose;
}

namespace intText {

// A session's interactive-text authentication: registers method 2, shows
// each prompt through the process's dialog factory, evaluates the form's
// expressions for the dialog, checks the user's answers against the form
// and hands them to the method, or ends the connection when the user
// cancels. Shares the user name with the session's "UserPasswd" module and,
// once a server has asked, keeps the session from reconnecting by itself.
class CModuleInteractiveText : public vwr::CModule,
                               public InteractiveTextPrompt,
                               private InteractiveTextDlgCallback {
 public:
  // userPasswd: the feature whose module of the session shares the user
  // name; null or without a module, this module keeps the flag itself.
  CModuleInteractiveText(vwr::CSession* session, cmisc::CFeatureUserPasswd* userPasswd);
  ~CModuleInteractiveText() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;

  // Throws qvauth::AuthFailure on a reconnection, plat::Exception "No
  // InteractiveTextDlgFactory" when no dialog can be made.
  void prompt(const UiForm& form, const char* okExpr, bool clearPrevious,
              InteractiveTextPromptCallback* callback) override;
  void finished() override;
  void abandon(InteractiveTextPromptCallback* callback) override;

  InteractiveTextDlg* dialog() const { return dlg_.get(); }
  bool prompting() const { return pending_ != nullptr; }

 private:
  // InteractiveTextDlgCallback.
  void dlgResult(InteractiveTextDlg* dlg, bool ok, const qvexpr::VariableMap& responses) override;
  plat::String userName(bool* editable) override;
  bool isOkEnabled(const qvexpr::VariableMap& responses) override;
  bool isElementEnabled(const UiElement& element, const qvexpr::VariableMap& responses) override;
  bool isElementShown(const UiElement& element, const qvexpr::VariableMap& responses) override;

  cmisc::CModuleUserPasswd* userPasswdModule() const;
  bool userNameRecorded() const;
  void closeConnection(const rfb::ConnClose& reason);
  void drop();

  cmisc::CFeatureUserPasswd* userPasswd_;
  CAuthInteractiveTextFactory factory_;
  FormExpressions exprs_;
  ElementsById byId_;  // the form on show, for checking the answers
  InteractiveTextPromptCallback* pending_ = nullptr;
  std::unique_ptr<InteractiveTextDlg> dlg_;
  bool firstAttempt_ = true;
  bool userNameRecorded_ = false;  // without a "UserPasswd" module
};

}  // namespace intText
