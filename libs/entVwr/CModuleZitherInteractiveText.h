#pragma once

#include <memory>

#include "intText/InteractiveTextDlg.h"
#include "intText/UiForm.h"
#include "qvexpr/ExpressionType.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace entVwr {

// A server's interactive-text form as a dialog of the main session window:
// "showInteractiveTextWindow" sends the form, "evaluateExpr" from the page
// is answered with each element's state ("updateInteractiveTextWindow"),
// and "response" hands the answers (an empty list: the cancel) to the
// authentication. A dialog object, not one of the session's modules:
// nothing registers it with the session and it hears no session events.
class CModuleZitherInteractiveText : public vwr::CModule, public intText::InteractiveTextDlg {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/interactiveText";
  // The id of a form's user-name edit, which shows the session's user name.
  static constexpr const char* kUserNameId = "username";

  CModuleZitherInteractiveText(vwr::CSession* session,
                               intText::InteractiveTextDlgCallback* callback);
  ~CModuleZitherInteractiveText() override;

  // Every form replaces the one before on the page, so clearPrevious
  // changes nothing here. Throws plat::Exception "Unexpected UiElement
  // option" for an element of no known kind; nothing is sent then.
  void show(const intText::UiForm& form, bool clearPrevious) override;

  // The answers a page's list of answer lists gives; throws the channel's
  // wrong-kind error at the first item that does not read as its kind.
  static qvexpr::VariableMap answersOf(const ztw::DataTypesVariant& args);
  // The form's element as the page reads it; userName is what a
  // "username" edit shows.
  static ztw::DataTypesVariant describe(const intText::UiElement& element, const char* userName);

 private:
  intText::InteractiveTextDlgCallback* dlgCallback_;  // not owned
  intText::UiForm form_;                              // the last one shown
  // Made callable first; go in the reverse order of these lines.
  std::unique_ptr<ztw::CallbackChannel> callbackCh_;
  std::unique_ptr<ztw::CallableChannel> callableCh_;
};

// "ZitherInteractiveText": the process's interactive-text dialog factory
// from its construction on (the last one installed is used), making one
// CModuleZitherInteractiveText per authentication that asks.
class CFeatureZitherInteractiveText : public vwr::CFeature,
                                      public intText::InteractiveTextDlgFactory {
 public:
  explicit CFeatureZitherInteractiveText(vwr::CFeatureMgr* manager);
  ~CFeatureZitherInteractiveText() override;

  std::unique_ptr<intText::InteractiveTextDlg> createDlg(
      vwr::CSession* session, intText::InteractiveTextDlgCallback* callback) override;
};

}  // namespace entVwr
