#include "entVwr/CModuleZitherInteractiveText.h"

#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("CModuleZitherInteractiveText");

using V = ztw::DataTypesVariant;

// An absent text travels as null.
V text(const char* s) { return s ? V(s) : V(); }

// A value past the end of a short answer list reads as null, so that it
// fails as a value of the wrong kind, before any callback is called.
const V& item(const V::List& list, size_t i) {
  static const V kMissing;
  return i < list.size() ? list[i] : kMissing;
}

// The choice's or list's preselection as the page counts it: -1 for none.
int32_t index(uint32_t selected) {
  return selected == intText::kNoSelection ? -1 : static_cast<int32_t>(selected);
}

void appendTexts(V::List& out, const intText::Choices& texts) {
  for (const plat::String& t : texts) out.emplace_back(t);
}

}  // namespace

CModuleZitherInteractiveText::CModuleZitherInteractiveText(
    vwr::CSession* session, intText::InteractiveTextDlgCallback* callback)
    : CModule(session), dlgCallback_(callback) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callableCh_ = wrapper.makeCallableChannel(plat::String(kChannel), 0);
  callbackCh_ = wrapper.makeCallbackChannel(plat::String(kChannel), 0);
  callbackCh_->addHandler("response", [this](const V& args) {
    const qvexpr::VariableMap answers = answersOf(args);
    // Accepted is a non-empty list, not a non-empty map: a confirmed form
    // of messages only answers each message with a code that adds nothing.
    const bool accepted = !args.getList().empty();
    vlog.debug("Form %s", accepted ? "confirmed" : "cancelled");
    // The callback may end the connection and with it this dialog.
    dlgCallback_->dlgResult(this, accepted, answers);
    return V();
  });
  callbackCh_->addHandler("evaluateExpr", [this](const V& args) {
    const qvexpr::VariableMap answers = answersOf(args);
    V::List states;
    states.reserve(form_.elements.size() + 1);
    for (const intText::UiElementPtr& e : form_.elements)
      states.emplace_back(V::List{V(e->id()), V(dlgCallback_->isElementEnabled(*e, answers)),
                                  V(dlgCallback_->isElementShown(*e, answers))});
    states.emplace_back(V::List{V("buttonOk"), V(dlgCallback_->isOkEnabled(answers)), V(true)});
    callableCh_->invoke("updateInteractiveTextWindow", V(std::move(states)));
    return V();
  });
}

CModuleZitherInteractiveText::~CModuleZitherInteractiveText() {
  callableCh_.reset();
  callbackCh_.reset();
}

V CModuleZitherInteractiveText::describe(const intText::UiElement& element, const char* userName) {
  V::List d{V(int32_t(element.kind())), V(element.id()), text(element.enabledExpr()),
            text(element.shownExpr())};
  switch (element.kind()) {
    case intText::kEdit: {
      const auto& edit = static_cast<const intText::UiEdit&>(element);
      d.emplace_back(text(edit.label()));
      d.emplace_back(edit.echo());
      d.emplace_back(text(edit.placeholder()));
      d.emplace_back(edit.initialText());
      // What the field shows and answers until the user types: the
      // session's user name in the user-name edit, else the server's text.
      const char* shown = userName && *userName ? userName : edit.initialText();
      d.emplace_back(*shown ? V(shown) : V());
      break;
    }
    case intText::kChoice: {
      const auto& choice = static_cast<const intText::UiChoice&>(element);
      d.emplace_back(text(choice.label()));
      d.emplace_back(choice.editable());
      d.emplace_back(index(choice.selected()));
      appendTexts(d, choice.choices());
      break;
    }
    case intText::kList: {
      const auto& list = static_cast<const intText::UiList&>(element);
      d.emplace_back(text(list.label()));
      d.emplace_back(index(list.selected()));
      appendTexts(d, list.choices());
      break;
    }
    case intText::kCheck: {
      const auto& check = static_cast<const intText::UiCheck&>(element);
      d.emplace_back(check.label());
      d.emplace_back(check.checked());
      break;
    }
    case intText::kMessage:
      d.emplace_back(static_cast<const intText::UiMessage&>(element).text());
      break;
    default:
      throw plat::Exception("Unexpected UiElement option");
  }
  return V(std::move(d));
}

void CModuleZitherInteractiveText::show(const intText::UiForm& form, bool) {
  V::List descriptions;
  descriptions.reserve(form.elements.size());
  for (const intText::UiElementPtr& e : form.elements) {
    plat::String userName;
    // Byte-wise; an id never holds a NUL.
    if (e->kind() == intText::kEdit && std::strcmp(e->id(), kUserNameId) == 0)
      userName = dlgCallback_->userName(nullptr);
    descriptions.push_back(describe(*e, userName.get()));
  }
  form_ = form;
  session_->userAsked();
  callableCh_->invoke("showInteractiveTextWindow", V(std::move(descriptions)));
}

qvexpr::VariableMap CModuleZitherInteractiveText::answersOf(const V& args) {
  qvexpr::VariableMap answers;
  for (const V& answer : args.getList()) {
    const V::List& a = answer.getList();
    const int32_t code = item(a, 0).getInt32();
    plat::String id(item(a, 1).getString());
    qvexpr::Value value;
    switch (code) {
      case intText::kEdit:
        value = qvexpr::Value(new qvexpr::ExpressionStr(plat::String(item(a, 2).getString())));
        break;
      case intText::kChoice: {
        const int32_t chosen = item(a, 2).getInt32();
        // The text is read only for a value typed in (a negative index),
        // but a list without it is short all the same.
        const V& typed = item(a, 3);
        if (chosen < 0 || a.size() < 4)
          value = qvexpr::Value(new qvexpr::ExpressionStr(plat::String(typed.getString())));
        else
          value = qvexpr::Value(new qvexpr::ExpressionNum(chosen));
        break;
      }
      case intText::kList:
        value = qvexpr::Value(new qvexpr::ExpressionNum(item(a, 2).getInt32()));
        break;
      case intText::kCheck:
        // Every check box answer shares one of the two values.
        value = qvexpr::boolValue(item(a, 2).getBool());
        break;
      default:
        // Messages (5) and unknown codes answer nothing.
        continue;
    }
    answers.insert_or_assign(std::move(id), std::move(value));
  }
  return answers;
}

CFeatureZitherInteractiveText::CFeatureZitherInteractiveText(vwr::CFeatureMgr* manager)
    : CFeature("ZitherInteractiveText", manager) {
  intText::setInteractiveTextDlgFactory(this);
}

CFeatureZitherInteractiveText::~CFeatureZitherInteractiveText() {
  // A factory installed after this one stays.
  if (intText::interactiveTextDlgFactory() == this) intText::setInteractiveTextDlgFactory(nullptr);
}

std::unique_ptr<intText::InteractiveTextDlg> CFeatureZitherInteractiveText::createDlg(
    vwr::CSession* session, intText::InteractiveTextDlgCallback* callback) {
  return std::make_unique<CModuleZitherInteractiveText>(session, callback);
}

}  // namespace entVwr
