#include "intText/session/CModuleInteractiveText.h"

#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleUserPasswd.h"
#include "intText/IntTextStrings.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"

namespace intText {

namespace {

plat::LogSrc vlog("CModuleInteractiveText");
RegisterStrings gRegister;

constexpr const char* kUserNameId = "username";

}  // namespace

CModuleInteractiveText::CModuleInteractiveText(vwr::CSession* session,
                                               cmisc::CFeatureUserPasswd* userPasswd)
    : CModule(session),
      userPasswd_(userPasswd),
      factory_(&session->authFactories(), this),
      exprs_(vlog) {}

CModuleInteractiveText::~CModuleInteractiveText() { drop(); }

void CModuleInteractiveText::drop() {
  pending_ = nullptr;
  dlg_.reset();
  exprs_.clear();
  byId_.clear();
}

void CModuleInteractiveText::connectionChanged(vwr::CConn*, bool up) {
  drop();
  if (up)
    userNameRecorded_ = false;
  else
    firstAttempt_ = false;
}

cmisc::CModuleUserPasswd* CModuleInteractiveText::userPasswdModule() const {
  // Looked up each time: the other feature may drop its module first.
  return userPasswd_ ? userPasswd_->prompt(session_) : nullptr;
}

bool CModuleInteractiveText::userNameRecorded() const {
  cmisc::CModuleUserPasswd* up = userPasswdModule();
  return up ? up->userNameRecorded() : userNameRecorded_;
}

void CModuleInteractiveText::prompt(const UiForm& form, const char* okExpr, bool clearPrevious,
                                    InteractiveTextPromptCallback* callback) {
  if (session_->wasConnected()) {
    // The server asks for answers only a user can give, where it let the
    // session in without them before: no silent reconnection past this.
    session_->setAutoReconnectAllowed(false);
    throw qvauth::AuthFailure(LOC_TEXT("intText_auth_change"));
  }
  exprs_.compile(form.elements, okExpr);
  byId_ = indexById(form.elements);
  pending_ = callback;
  if (!dlg_) {
    InteractiveTextDlgFactory* factory = interactiveTextDlgFactory();
    if (!factory) throw plat::Exception("No InteractiveTextDlgFactory");
    dlg_ = factory->createDlg(session_, this);
  }
  dlg_->show(form, clearPrevious);
}

void CModuleInteractiveText::finished() {
  drop();
  session_->setAutoReconnectAllowed(false);
}

void CModuleInteractiveText::abandon(InteractiveTextPromptCallback* callback) {
  if (pending_ == callback) pending_ = nullptr;
}

void CModuleInteractiveText::closeConnection(const rfb::ConnClose& reason) {
  if (vwr::CConn* conn = session_->conn()) conn->close(reason);
}

void CModuleInteractiveText::dlgResult(InteractiveTextDlg*, bool ok,
                                       const qvexpr::VariableMap& responses) {
  InteractiveTextPromptCallback* callback = pending_;
  pending_ = nullptr;
  if (!callback) return;
  if (!ok) {
    closeConnection(qvauth::AuthCancelled());
    return;
  }
  // The dialog builds the answers from what its page sends: an answer that
  // does not fit the form ends the connection here, before the method's
  // own check would end the process.
  try {
    checkResponses(byId_, responses);
  } catch (const plat::Exception& e) {
    vlog.error("Answers do not fit the form: %s", violationText(e));
    closeConnection(qvauth::AuthFailure(violationText(e)));
    return;
  }
  auto it = responses.find(plat::String(kUserNameId));
  if (it != responses.end() && it->second->typeCode() == qvexpr::kTypeStr && !userNameRecorded()) {
    const char* name = static_cast<const qvexpr::ExpressionStr&>(*it->second).text();
    try {
      vwr::UserNameParam param(session_->config());
      param.set(name, vwr::CSession::kSettingsPriority);
    } catch (const plat::Exception&) {
      // A configuration without "UserName" keeps nothing.
    }
    if (cmisc::CModuleUserPasswd* up = userPasswdModule())
      up->setUserNameRecorded(true);
    else
      userNameRecorded_ = true;
  }
  callback->respond(responses);
}

plat::String CModuleInteractiveText::userName(bool* editable) {
  plat::String name("");
  int priority = 0;
  try {
    vwr::UserNameParam param(session_->config());
    name = param.get();
    priority = param.getPriority();
  } catch (const plat::Exception&) {
    // No "UserName": nothing to show, and nothing fixed.
  }
  if (editable) {
    if (userNameRecorded())
      *editable = true;
    else if (firstAttempt_ || session_->wasConnected())
      // A name that came with the server record (or a policy) is fixed.
      *editable = priority < vwr::CSession::kSettingsPriority;
    else
      *editable = true;
  }
  return name;
}

bool CModuleInteractiveText::isOkEnabled(const qvexpr::VariableMap& responses) {
  return exprs_.okEnabled(responses);
}

bool CModuleInteractiveText::isElementEnabled(const UiElement& element,
                                              const qvexpr::VariableMap& responses) {
  return exprs_.enabled(element, responses);
}

bool CModuleInteractiveText::isElementShown(const UiElement& element,
                                            const qvexpr::VariableMap& responses) {
  return exprs_.shown(element, responses);
}

}  // namespace intText
