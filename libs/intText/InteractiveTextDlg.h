#pragma once

#include <memory>

#include "intText/UiForm.h"
#include "plat/String.h"
#include "qvexpr/ExpressionType.h"

namespace vwr {
class CSession;
}

namespace intText {

class InteractiveTextDlg;

// What a dialog asks of the session module that made it. Every call comes
// on the loop's thread.
class InteractiveTextDlgCallback {
 public:
  virtual ~InteractiveTextDlgCallback();
  // The user accepted (with an answer for every element but the messages)
  // or cancelled. The responses stay the dialog's; string answers are
  // wiped when their values go.
  virtual void dlgResult(InteractiveTextDlg* dlg, bool ok,
                         const qvexpr::VariableMap& responses) = 0;
  // The session's user name; editable (when asked) says whether the user
  // may change it.
  virtual plat::String userName(bool* editable) = 0;
  // The form's expressions over the current answers; an expression that
  // fails counts as true.
  virtual bool isOkEnabled(const qvexpr::VariableMap& responses) = 0;
  virtual bool isElementEnabled(const UiElement& element, const qvexpr::VariableMap& responses) = 0;
  virtual bool isElementShown(const UiElement& element, const qvexpr::VariableMap& responses) = 0;
};

// Shows a session's prompts. Made on the first prompt of a connection and
// kept for its later ones; deleted by the module when the authentication
// finishes or the connection changes (never from inside its own call of
// dlgResult).
class InteractiveTextDlg {
 public:
  virtual ~InteractiveTextDlg();
  // The dialog keeps its own copy of the form (the elements are shared).
  // clearPrevious: earlier prompts' elements go before this one shows.
  virtual void show(const UiForm& form, bool clearPrevious) = 0;
};

class InteractiveTextDlgFactory {
 public:
  virtual ~InteractiveTextDlgFactory();
  virtual std::unique_ptr<InteractiveTextDlg> createDlg(vwr::CSession* session,
                                                        InteractiveTextDlgCallback* callback) = 0;
};

// The process's dialog factory, not owned: the last one set is in force;
// null removes it.
void setInteractiveTextDlgFactory(InteractiveTextDlgFactory* factory);
InteractiveTextDlgFactory* interactiveTextDlgFactory();

}  // namespace intText
