#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "intText/UiElement.h"
#include "io/MsgIpc.h"
#include "qvexpr/ExpressionType.h"

namespace sysauth {
class PamHelperProcess;
}

// The server's interactive checks: a step-by-step login whose prompts go to
// the viewer as forms. They run PAM in qtmpamhelper, over the root
// co-process's channel, or under the blocklist.
namespace intText {

// Results of a check's step, and of the ItcPam replies.
enum ItcResult : int32_t {
  kItcContinue = 0,  // a prompt follows; after begin, 0 and above are the session id
  kItcAuthenticated = -1,
  kItcFailed = -2,
  kItcConnClose = -3,      // replies only
  kItcGeneralFailure = -4  // replies only
};

// Limits of the ItcPam messages.
constexpr int32_t kItcMaxUser = 1024;
constexpr int32_t kItcMaxText = 8192;
constexpr int32_t kItcMaxError = 1024;

// A prompt of a check: its elements and the text that lists their ids.
struct ItcPrompt {
  std::vector<UiElementPtr> form;
  std::string text;
};

class InteractiveTextCheck {
 public:
  virtual ~InteractiveTextCheck();
  // `user` in, and out once authenticated (the name the check reports).
  virtual int32_t begin(std::string& user, ItcPrompt& prompt) = 0;
  virtual int32_t respond(int32_t id, const qvexpr::VariableMap& responses, std::string& user,
                          ItcPrompt& prompt) = 0;
  virtual void end(int32_t id) = 0;
};

// The ItcPam requests to the process at the other end of `channel` (the
// root co-process on "root", or a qtmpamhelper on "PamHelper"); each
// blocks until its reply has been read. Errors carried by a reply are
// raised again: -3 as rfb::ConnClose, -4 as plat::Exception.
class ItcPamIpc : public InteractiveTextCheck, public io::MsgIpc::Reader {
 public:
  ItcPamIpc(io::MsgIpc& channel, std::string appName, bool accountCheck);
  ~ItcPamIpc() override;

  int32_t begin(std::string& user, ItcPrompt& prompt) override;
  int32_t respond(int32_t id, const qvexpr::VariableMap& responses, std::string& user,
                  ItcPrompt& prompt) override;
  void end(int32_t id) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  std::string appName;
  bool accountCheck;

 private:
  int32_t interpret(std::string& user, ItcPrompt& prompt);

  io::MsgIpc& channel_;
  int32_t result_ = kItcGeneralFailure;
  uint32_t closeCode_ = 0;
  std::string errorText_, errorType_, userOut_;
  ItcPrompt prompt_;
};

// Each session in a qtmpamhelper of its own ("-mode=Itc"), under the
// smallest id of 0 or more that no other session of this object holds.
class ItcPamViaHelper : public InteractiveTextCheck {
 public:
  // `program` empty: the helper beside this executable.
  ItcPamViaHelper(std::string appName, bool accountCheck, std::string program = {});
  ~ItcPamViaHelper() override;

  int32_t begin(std::string& user, ItcPrompt& prompt) override;
  int32_t respond(int32_t id, const qvexpr::VariableMap& responses, std::string& user,
                  ItcPrompt& prompt) override;
  // Ends the helper (2 s to go, then killed); an unknown id does nothing.
  void end(int32_t id) override;

  size_t sessionCount() const { return sessions_.size(); }
  // The helper's process id of a session, or -1.
  int helperPid(int32_t id) const;

  std::string appName;
  bool accountCheck;
  std::string program;

 private:
  struct Session;
  std::map<int32_t, std::unique_ptr<Session>> sessions_;
};

// Counts every step against the uid's blocklist for the session's source
// and user, and takes the count back when the step goes on to a prompt or
// authenticates: only failed steps stay counted, and the eleventh within
// the window is refused with qvauth::TooManySecFail.
class ItcWithBlacklist : public InteractiveTextCheck {
 public:
  ItcWithBlacklist(uint32_t uid, InteractiveTextCheck* inner = nullptr, std::string source = {})
      : uid_(uid), inner_(inner), source_(std::move(source)) {}

  int32_t begin(std::string& user, ItcPrompt& prompt) override;
  int32_t respond(int32_t id, const qvexpr::VariableMap& responses, std::string& user,
                  ItcPrompt& prompt) override;
  void end(int32_t id) override;

  void setInner(InteractiveTextCheck* inner) { inner_ = inner; }

 private:
  uint32_t uid_;
  InteractiveTextCheck* inner_;
  std::string source_;
  // The user each open session counts against.
  std::map<int32_t, std::string> users_;
};

// The process's interactive check: over "root" when a co-process serves
// this process, else through qtmpamhelper. Made once each and kept;
// PamApplicationName and PamAccountCheck are copied in at every call.
InteractiveTextCheck& createInteractiveCheck();

}  // namespace intText
