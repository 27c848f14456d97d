#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "intText/InteractiveTextCheck.h"
#include "intText/UiForm.h"
#include "qvauth/SAuth.h"
#include "qvexpr/Variables.h"
#include "rfb/ConnClose.h"
#include "sysauth/PamIpc.h"

namespace qvauth {
class SSession;
}

namespace intText {

// What a verifier tells the method it serves.
class InteractiveTextVerifierCallback {
 public:
  virtual ~InteractiveTextVerifierCallback();
  // Sends a form to the viewer; its answers come to the verifier's respond.
  virtual void prompt(const std::vector<UiElementPtr>& form, const std::string& text,
                      uint8_t flag) = 0;
  // The outcome: a session, or none with the error to close with (none:
  // the usual failure).
  virtual void complete(std::unique_ptr<qvauth::SSession> session,
                        const std::optional<rfb::ConnClose>& error) = 0;
};

// Decides what to ask a connection and whom its answers authenticate.
class InteractiveTextVerifier {
 public:
  virtual ~InteractiveTextVerifier();
  virtual void begin(qvauth::SAuthConn& conn, InteractiveTextVerifierCallback& callback) = 0;
  virtual void respond(qvauth::SAuthConn& conn, const qvexpr::VariableMap& responses) = 0;
  // The connection's attempt is over; does nothing for one not begun.
  virtual void end(qvauth::SAuthConn& conn) = 0;
};

// The verifiers by name (case ignored): a connection gets the first its
// step names that is registered.
class InteractiveTextVerifierMgr : public InteractiveTextVerifier {
 public:
  InteractiveTextVerifierMgr();
  ~InteractiveTextVerifierMgr() override;

  // Takes the verifier; one registered earlier under the name goes.
  void registerVerifier(const char* name, std::unique_ptr<InteractiveTextVerifier> verifier);
  void unregisterVerifier(const char* name);

  // Throws "Unknown verifier(s): %s" when the step names none registered.
  void begin(qvauth::SAuthConn& conn, InteractiveTextVerifierCallback& callback) override;
  void respond(qvauth::SAuthConn& conn, const qvexpr::VariableMap& responses) override;
  void end(qvauth::SAuthConn& conn) override;

 private:
  std::map<std::string, std::unique_ptr<InteractiveTextVerifier>> verifiers_;  // lower-case names
  std::map<qvauth::SAuthConn*, InteractiveTextVerifier*> sessions_;
};

// Asks for the user name first, then runs an interactive check step by
// step, each of its prompts going to the viewer.
class InteractiveTextVerifierItc : public InteractiveTextVerifier {
 public:
  ~InteractiveTextVerifierItc() override;
  void begin(qvauth::SAuthConn& conn, InteractiveTextVerifierCallback& callback) override;
  void respond(qvauth::SAuthConn& conn, const qvexpr::VariableMap& responses) override;
  void end(qvauth::SAuthConn& conn) override;

 protected:
  // The check for the connection; with ownsCheck it goes with the session.
  virtual InteractiveTextCheck* getCheck(qvauth::SAuthConn& conn, bool& ownsCheck) = 0;
  virtual std::unique_ptr<qvauth::SSession> createSession(qvauth::SAuthConn& conn,
                                                          const std::string& user) = 0;
  // The check's verdict, before the method hears it.
  virtual void outcome(bool authenticated, const std::string& user) {}

 private:
  struct Session {
    InteractiveTextVerifierCallback* callback = nullptr;
    InteractiveTextCheck* check = nullptr;
    bool ownsCheck = false;
    bool haveUser = false;
    std::string user;
    int32_t id = -1;
    ~Session();
  };
  std::map<qvauth::SAuthConn*, std::unique_ptr<Session>> sessions_;
};

// "InteractiveSystemAuth": the computer's accounts through PAM in
// qtmpamhelper, each attempt under the launching user's blocklist counted
// per viewer address; standard sessions ("d").
class RootSecItv : public InteractiveTextVerifierItc {
 public:
  static constexpr const char* kName = "InteractiveSystemAuth";
  RootSecItv(uint32_t uid, sysauth::AuthEventLogger logger = nullptr);

 protected:
  InteractiveTextCheck* getCheck(qvauth::SAuthConn& conn, bool& ownsCheck) override;
  std::unique_ptr<qvauth::SSession> createSession(qvauth::SAuthConn& conn,
                                                  const std::string& user) override;
  void outcome(bool authenticated, const std::string& user) override;

 private:
  uint32_t uid_;
  sysauth::AuthEventLogger logger_;
};

// Method 2 on the server: prompts (u8 0, a form, its text, a flag) and the
// end (u8 1) inside message 24; the viewer answers each prompt with a
// response map that must fit its form.
class SAuthInteractiveText : public qvauth::SAuth, private InteractiveTextVerifierCallback {
 public:
  SAuthInteractiveText(qvauth::SAuthConn& conn, InteractiveTextVerifier& verifier);
  ~SAuthInteractiveText() override;
  void start() override;
  bool processMsg(int type) override;

 private:
  void prompt(const std::vector<UiElementPtr>& form, const std::string& text,
              uint8_t flag) override;
  void complete(std::unique_ptr<qvauth::SSession> session,
                const std::optional<rfb::ConnClose>& error) override;

  InteractiveTextVerifier& verifier_;
  bool prompting_ = false;
  ElementsById promptForm_;
  qvexpr::VariableReader reader_;
};

class SAuthInteractiveTextFactory : public qvauth::SAuthFactory {
 public:
  SAuthInteractiveTextFactory(qvauth::SAuthFactoryMgr* mgr, InteractiveTextVerifier& verifier);
  ~SAuthInteractiveTextFactory() override;
  std::unique_ptr<qvauth::SAuth> create(uint32_t method, qvauth::SAuthConn& conn,
                                        const std::vector<uint8_t>& offerData) override;

 private:
  InteractiveTextVerifier& verifier_;
};

}  // namespace intText
