#pragma once

#include <cstdint>
#include <memory>

#include "intText/TextReader.h"
#include "intText/UiForm.h"
#include "qvauth/CAuth.h"
#include "qvexpr/ExpressionType.h"

namespace intText {

// Takes the answers to a prompt, possibly much later.
class InteractiveTextPromptCallback {
 public:
  virtual ~InteractiveTextPromptCallback();
  // Element ids to typed values; the callee copies nothing it keeps.
  virtual void respond(const qvexpr::VariableMap& responses) = 0;
};

// Shows a server's prompts to the user.
class InteractiveTextPrompt {
 public:
  virtual ~InteractiveTextPrompt();
  // okExpr null: the form may always be submitted. The form lives only for
  // the call; its elements are shared and may be kept.
  virtual void prompt(const UiForm& form, const char* okExpr, bool clearPrevious,
                      InteractiveTextPromptCallback* callback) = 0;
  // The server has finished asking.
  virtual void finished() = 0;
  // The callback is going away: an answer still pending must not reach it.
  virtual void abandon(InteractiveTextPromptCallback* callback) {}
};

// Method 2 on the client: the server sends forms of prompts inside
// message 24 until it sends its finishing byte; each form's answers go
// back in one message 24.
class CAuthInteractiveText : public qvauth::CAuth, private InteractiveTextPromptCallback {
 public:
  enum State { WAIT_RESULT, READ_FORM, READ_TAIL, PROMPTING };

  CAuthInteractiveText(qvauth::CConn& conn, InteractiveTextPrompt* prompt);
  ~CAuthInteractiveText() override;

  // Reads as far as the input goes; false (or the stream's BlockException)
  // when more is needed, and the next call resumes. Bad data throws
  // plat::ProtocolError or rdr::StringTooLongException.
  bool processMsg() override;
  // The answers to the prompt under way; they must fit its form (the
  // caller checks: a misfit is an internal error).
  void respond(const qvexpr::VariableMap& responses) override;

  State state() const { return state_; }

 private:
  InteractiveTextPrompt* prompt_;
  State state_ = WAIT_RESULT;
  UiForm form_;
  ElementsById byId_;
  TextReader text_;
  plat::String okExpr_;
  bool haveOkExpr_ = false;
};

class CAuthInteractiveTextFactory : public qvauth::CAuthFactory {
 public:
  CAuthInteractiveTextFactory(qvauth::CAuthFactoryMgr* mgr, InteractiveTextPrompt* prompt);
  ~CAuthInteractiveTextFactory() override;
  std::unique_ptr<qvauth::CAuth> create(uint32_t number, qvauth::CConn& conn) override;

 private:
  InteractiveTextPrompt* prompt_;
};

}  // namespace intText
