#include "intText/InteractiveTextCheck.h"

#include "intText/ItcPamWire.h"
#include "io/MsgIpc.h"
#include "loc/Locales.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "qvexpr/Variables.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "rfb/ConnClose.h"
#include "sysauth/BlocklistCheck.h"
#include "sysauth/PamHelperCheck.h"
#include "sysauth/RootHelperIpc.h"

namespace intText {

InteractiveTextCheck::~InteractiveTextCheck() = default;

// ItcPamIpc

ItcPamIpc::ItcPamIpc(io::MsgIpc& channel, std::string appName, bool accountCheck)
    : appName(std::move(appName)), accountCheck(accountCheck), channel_(channel) {
  channel_.addReader(kItcPamBeginResult, this);
  channel_.addReader(kItcPamContinueResult, this);
  setChannel(&channel_);
}

ItcPamIpc::~ItcPamIpc() = default;

int32_t ItcPamIpc::begin(std::string& user, ItcPrompt& prompt) {
  // No account has a name this long; the far end would refuse it unread.
  if (user.size() > size_t(kItcMaxUser)) return kItcFailed;
  result_ = kItcGeneralFailure;
  rdr::FramedOutStream& out = channel_.writeMsg(kItcPamBegin);
  out.writeString(user.c_str());
  const char* locale = loc::localeParam().get();
  out.writeString8(locale ? locale : "");
  out.writeString8(appName.c_str());
  out.writeU8(accountCheck ? 1 : 0);
  channel_.endMsg(true);
  channel_.waitForMsg(kItcPamBeginResult);
  return interpret(user, prompt);
}

int32_t ItcPamIpc::respond(int32_t id, const qvexpr::VariableMap& responses, std::string& user,
                           ItcPrompt& prompt) {
  result_ = kItcGeneralFailure;
  rdr::FramedOutStream& out = channel_.writeMsg(kItcPamContinue);
  out.writeS32(id);
  qvexpr::writeVariables(responses, out);
  channel_.endMsg(true);
  channel_.waitForMsg(kItcPamContinueResult);
  return interpret(user, prompt);
}

void ItcPamIpc::end(int32_t id) {
  channel_.writeMsg(kItcPamEnd).writeS32(id);
  channel_.endMsg(true);
}

bool ItcPamIpc::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  ItcReply reply = readItcReply(in, std::string(name) == kItcPamBeginResult);
  result_ = reply.result;
  userOut_ = std::move(reply.user);
  prompt_ = std::move(reply.prompt);
  errorText_ = std::move(reply.errorText);
  errorType_ = std::move(reply.errorType);
  closeCode_ = reply.closeCode;
  return true;
}

int32_t ItcPamIpc::interpret(std::string& user, ItcPrompt& prompt) {
  switch (result_) {
    case kItcGeneralFailure:
      throw ItcError(errorText_.c_str(), errorType_.c_str());
    case kItcConnClose:
      throw rfb::ConnClose(errorText_.c_str(), errorType_.c_str(), closeCode_);
    case kItcFailed:
      return kItcFailed;
    case kItcAuthenticated:
      user = userOut_;
      return kItcAuthenticated;
    default:
      prompt = std::move(prompt_);
      return result_;
  }
}

// ItcPamViaHelper

struct ItcPamViaHelper::Session {
  Session(const std::string& program, const std::string& appName, bool accountCheck)
      : helper(program, "Itc"), ipc(helper.channel(), appName, accountCheck) {}
  ~Session() {
    ipc.setChannel(nullptr);
    helper.channel().removeReader(&ipc);
    helper.end();
  }
  sysauth::PamHelperProcess helper;
  ItcPamIpc ipc;
};

ItcPamViaHelper::ItcPamViaHelper(std::string appName, bool accountCheck, std::string program)
    : appName(std::move(appName)), accountCheck(accountCheck), program(std::move(program)) {}

ItcPamViaHelper::~ItcPamViaHelper() = default;

int32_t ItcPamViaHelper::begin(std::string& user, ItcPrompt& prompt) {
  auto session = std::make_unique<Session>(program, appName, accountCheck);
  const int32_t r = session->ipc.begin(user, prompt);
  // Done at once: the helper goes with the session.
  if (r < 0) return r;
  int32_t id = 0;
  while (sessions_.count(id)) id++;
  sessions_.emplace(id, std::move(session));
  return id;
}

int32_t ItcPamViaHelper::respond(int32_t id, const qvexpr::VariableMap& responses,
                                 std::string& user, ItcPrompt& prompt) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) throw plat::ExceptionFmt("No interactive session %d", int(id));
  // A helper serves one session, whose id there is 0.
  return it->second->ipc.respond(0, responses, user, prompt);
}

void ItcPamViaHelper::end(int32_t id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  // Ending the helper may take seconds; the id is free from here.
  std::unique_ptr<Session> gone = std::move(it->second);
  sessions_.erase(it);
  try {
    gone->ipc.end(0);
  } catch (const plat::Exception&) {
    // The helper has gone already.
  }
  gone.reset();
}

int ItcPamViaHelper::helperPid(int32_t id) const {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? -1 : int(it->second->helper.pid());
}

// ItcWithBlacklist

int32_t ItcWithBlacklist::begin(std::string& user, ItcPrompt& prompt) {
  const std::string account = user;
  sysauth::BlocklistCheck count(uid_, source_, account);
  const int32_t r = inner_->begin(user, prompt);
  if (r >= kItcAuthenticated) count.succeeded();
  if (r >= 0) users_[r] = account;
  return r;
}

int32_t ItcWithBlacklist::respond(int32_t id, const qvexpr::VariableMap& responses,
                                  std::string& user, ItcPrompt& prompt) {
  auto it = users_.find(id);
  sysauth::BlocklistCheck count(uid_, source_, it == users_.end() ? user : it->second);
  const int32_t r = inner_->respond(id, responses, user, prompt);
  if (r == kItcAuthenticated || r == kItcContinue) count.succeeded();
  return r;
}

void ItcWithBlacklist::end(int32_t id) {
  users_.erase(id);
  inner_->end(id);
}

// The process's check

InteractiveTextCheck& createInteractiveCheck() {
  const std::string appName = sysauth::pamApplicationNameParam().get();
  const bool accountCheck = sysauth::pamAccountCheckParam();
  if (io::MsgIpc* root = sysauth::getRootHelperIpc()) {
    // Kept until exit, registered on "root" all that time.
    static ItcPamIpc* overRoot = new ItcPamIpc(*root, appName, accountCheck);
    overRoot->appName = appName;
    overRoot->accountCheck = accountCheck;
    return *overRoot;
  }
  static ItcPamViaHelper* viaHelper = new ItcPamViaHelper(appName, accountCheck);
  viaHelper->appName = appName;
  viaHelper->accountCheck = accountCheck;
  return *viaHelper;
}

}  // namespace intText
