#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "intText/InteractiveTextCheck.h"
#include "intText/UiForm.h"
#include "io/MsgIpc.h"
#include "qvexpr/ExpressionType.h"
#include "sysauth/HeldReplies.h"
#include "sysauth/PamConversation.h"
#include "sysauth/PamIpc.h"

namespace plat {
class Exception;
}

namespace intText {

// Serves "ItcPamBegin", "ItcPamContinue" and "ItcPamEnd" on a channel. A
// request that cannot be read or served is answered with an error reply
// (-3 or -4) and the service goes on; only the channel's end passes out.
class BaseCoprocessItcPam : public io::MsgIpc::Reader {
 public:
  explicit BaseCoprocessItcPam(io::MsgIpc& channel);
  ~BaseCoprocessItcPam() override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

 protected:
  // Each answers through sendReply or sendError (end never does).
  virtual void begin(const std::string& user, const std::string& appName, bool accountCheck) = 0;
  virtual void respond(int32_t id, const qvexpr::VariableMap& responses) = 0;
  virtual void end(int32_t id) = 0;
  // The most answers the session's pending form takes; throws when the
  // session waits for none.
  virtual int32_t responseLimit(int32_t id) = 0;

  void sendReply(const char* replyName, int32_t result, const std::string& user,
                 const ItcPrompt& prompt);
  // The error reply to a request of that name.
  virtual void sendError(const char* request, const plat::Exception& e);

  io::MsgIpc& channel_;

 private:
  // At the server user's blocklist cap a reply waits on a timer, in turn.
  sysauth::HeldReplies replies_;
};

// The root co-process's service for the server program: each session in a
// qtmpamhelper of its own, every step under the launching user's
// blocklist, each outcome in the system log. The PAM service and the
// account flag are the co-process's own (PamApplicationName,
// PamAccountCheck), never the request's: the unprivileged server must not
// pick a service that lets anyone in. Answers are checked against the form
// they answer before PAM sees them.
class RootCoprocessItcPam : public BaseCoprocessItcPam {
 public:
  RootCoprocessItcPam(io::MsgIpc& channel, uint32_t uid, sysauth::AuthEventLogger logger,
                      std::string helperProgram = {});
  // Ends the sessions still open.
  ~RootCoprocessItcPam() override;

  size_t sessionCount() const { return sessions_.size(); }
  const ItcPamViaHelper& helper() const { return helper_; }

 protected:
  void begin(const std::string& user, const std::string& appName, bool accountCheck) override;
  void respond(int32_t id, const qvexpr::VariableMap& responses) override;
  void end(int32_t id) override;
  int32_t responseLimit(int32_t id) override;

 private:
  struct Pending {
    bool expectingContinue = false;
    ElementsById form;
  };
  Pending& waiting(int32_t id);
  void logOutcome(int32_t result, const std::string& user);

  std::map<int32_t, Pending> sessions_;
  ItcPamViaHelper helper_;
  ItcWithBlacklist blocklist_;
  sysauth::AuthEventLogger logger_;
};

// qtmpamhelper's one interactive session: the PAM conversation's prompts
// become forms (ids "msg0", "msg1", ...) and the answers come back with
// "ItcPamContinue" while PAM waits. The first reply is "ItcPamBeginResult",
// every later one "ItcPamContinueResult".
class PamCoprocessItcPam : public sysauth::PamConversationCallback, public BaseCoprocessItcPam {
 public:
  explicit PamCoprocessItcPam(io::MsgIpc& channel);
  ~PamCoprocessItcPam() override;
  // Reads "ItcPamBegin", runs the conversation and sends its outcome.
  void run();

  bool handleRequests(std::vector<sysauth::PamRequest>& requests) override;

 protected:
  void begin(const std::string& user, const std::string& appName, bool accountCheck) override;
  void respond(int32_t id, const qvexpr::VariableMap& responses) override;
  void end(int32_t id) override;
  int32_t responseLimit(int32_t id) override;
  void sendError(const char* request, const plat::Exception& e) override;

 private:
  enum State { kIdle, kBegun, kAwaiting, kEnded };
  const char* replyName() const;
  void reply(int32_t result, const std::string& user, const ItcPrompt& prompt);

  std::string user_, appName_;
  bool accountCheck_ = true;
  State state_ = kIdle;
  bool ended_ = false;
  bool replied_ = false;
  bool answered_ = false;
  qvexpr::VariableMap answers_;
  int32_t sent_ = 0;
};

// qtmpamhelper -mode=Itc on descriptor `fd`: the exit status.
int runPamHelperItc(int fd);

}  // namespace intText
