#include "intText/CAuthInteractiveText.h"

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthMethods.h"
#include "qvexpr/Variables.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace intText {

namespace {

plat::LogSrc vlog("CAuthInteractiveText");

}  // namespace

InteractiveTextPromptCallback::~InteractiveTextPromptCallback() = default;
InteractiveTextPrompt::~InteractiveTextPrompt() = default;

CAuthInteractiveText::CAuthInteractiveText(qvauth::CConn& conn, InteractiveTextPrompt* prompt)
    : CAuth(qvauth::authMethodInteractiveText, conn), prompt_(prompt) {
  PLAT_ASSERT(prompt_);
}

CAuthInteractiveText::~CAuthInteractiveText() {
  if (state_ == PROMPTING) prompt_->abandon(this);
}

bool CAuthInteractiveText::processMsg() {
  for (;;) {
    switch (state_) {
      case PROMPTING:
        throw plat::ProtocolError("unexpected auth msg");
      case WAIT_RESULT:
        if (in_.readU8() != 0) {
          vlog.debug("Completed interactive authentication");
          prompt_->finished();
          conn_.authDone(true);
          return true;
        }
        state_ = READ_FORM;
        in_.setCheckpoint();
        break;
      case READ_FORM:
        if (!readForm(form_, in_)) return false;
        byId_ = indexById(form_.elements);
        state_ = READ_TAIL;
        in_.setCheckpoint();
        break;
      case READ_TAIL: {
        if (!haveOkExpr_) {
          if (!text_.read(in_, kMaxExprLength, okExpr_)) return false;
          haveOkExpr_ = true;
        }
        bool clearPrevious = in_.readU8() != 0;
        in_.setCheckpoint();
        vlog.debug("Received interactive prompt from server");
        state_ = PROMPTING;
        haveOkExpr_ = false;
        plat::String okExpr = std::move(okExpr_);
        // The reading form starts empty for the next prompt; the handler
        // keeps what it needs of this one.
        UiForm shown(std::move(form_.elements));
        form_.elements.clear();
        conn_.waitForUser(true);
        prompt_->prompt(shown, *okExpr.c_str() ? okExpr.get() : nullptr, clearPrevious, this);
        return true;
      }
    }
  }
}

void CAuthInteractiveText::respond(const qvexpr::VariableMap& responses) {
  PLAT_ASSERTF(state_ == PROMPTING, "state == PROMPTING");
  bool fits = true;
  plat::Exception violation;
  try {
    checkResponses(byId_, responses);
  } catch (const plat::Exception& e) {
    fits = false;
    violation = e;
  }
  PLAT_ASSERTF(fits, "Invalid responses: %s", violation.msg());
  byId_.clear();
  state_ = WAIT_RESULT;
  conn_.waitForUser(false);
  vlog.debug("Sending interactive response to server");
  try {
    rdr::OutStream& out = conn_.startMsg(qvauth::msgTypeAuthExchange);
    qvexpr::writeVariables(responses, out);
    conn_.endMsg(true);
  } catch (const plat::Exception& e) {
    // Inside message processing this throws on to the caller.
    conn_.error(e);
  }
}

CAuthInteractiveTextFactory::CAuthInteractiveTextFactory(qvauth::CAuthFactoryMgr* mgr,
                                                         InteractiveTextPrompt* prompt)
    : CAuthFactory(mgr, qvauth::authMethodInteractiveText), prompt_(prompt) {}

CAuthInteractiveTextFactory::~CAuthInteractiveTextFactory() = default;

std::unique_ptr<qvauth::CAuth> CAuthInteractiveTextFactory::create(uint32_t number,
                                                                   qvauth::CConn& conn) {
  return std::make_unique<CAuthInteractiveText>(conn, prompt_);
}

}  // namespace intText
