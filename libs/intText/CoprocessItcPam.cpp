#include "intText/CoprocessItcPam.h"

#include <cstring>

#include "intText/IntTextStrings.h"
#include "intText/ItcPamWire.h"
#include "io/FdIo.h"
#include "loc/LocaleSetter.h"
#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvexpr/Variables.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "sysauth/BlocklistCheck.h"
#include "sysauth/RootHelperIpc.h"

namespace intText {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("ItcPam");

}  // namespace

// BaseCoprocessItcPam

BaseCoprocessItcPam::BaseCoprocessItcPam(io::MsgIpc& channel)
    : channel_(channel), replies_(channel) {
  channel_.addReader(kItcPamBegin, this);
  channel_.addReader(kItcPamContinue, this);
  channel_.addReader(kItcPamEnd, this);
  setChannel(&channel_);
}

BaseCoprocessItcPam::~BaseCoprocessItcPam() = default;

bool BaseCoprocessItcPam::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  const bool isBegin = std::strcmp(name, kItcPamBegin) == 0;
  const bool isContinue = std::strcmp(name, kItcPamContinue) == 0;
  const bool isEnd = std::strcmp(name, kItcPamEnd) == 0;
  if (!isBegin && !isContinue && !isEnd) return true;
  // The step's wait at the server user's cap, for its reply.
  sysauth::BlocklistCheck::HeldAnswer hold;
  try {
    if (isBegin) {
      std::string user = in.readString(kItcMaxUser, true).c_str();
      plat::String locale = in.readString8();
      std::string appName = in.readString8(true).c_str();
      const bool accountCheck = in.readU8() != 0;
      sysauth::followSenderLocale(locale.c_str());
      begin(user, appName, accountCheck);
    } else if (isContinue) {
      const int32_t id = in.readS32();
      const int32_t limit = responseLimit(id);
      qvexpr::VariableReader reader;
      do {
        qvexpr::readVariables(reader, in, limit);
      } while (reader.remaining != -1);
      respond(id, reader.map);
    } else {
      end(in.readS32());
    }
  } catch (const rdr::EndOfStream&) {
    // The sender has gone: nobody to answer.
    throw;
  } catch (const plat::Exception& e) {
    if (isEnd)
      vlog.error("%s: %s", name, e.msg());
    else
      sendError(name, e);
  }
  return true;
}

void BaseCoprocessItcPam::sendReply(const char* replyName, int32_t result, const std::string& user,
                                    const ItcPrompt& prompt) {
  rdr::MemOutStream body;
  writeItcResult(body, result, user, prompt);
  replies_.send(replyName, body, sysauth::BlocklistCheck::HeldAnswer::heldMs());
}

void BaseCoprocessItcPam::sendError(const char* request, const plat::Exception& e) {
  const bool first = std::strcmp(request, kItcPamBegin) == 0;
  rdr::MemOutStream body;
  writeItcError(body, e);
  replies_.send(first ? kItcPamBeginResult : kItcPamContinueResult, body,
                sysauth::BlocklistCheck::HeldAnswer::heldMs());
}

// RootCoprocessItcPam

RootCoprocessItcPam::RootCoprocessItcPam(io::MsgIpc& channel, uint32_t uid,
                                         sysauth::AuthEventLogger logger, std::string helperProgram)
    : BaseCoprocessItcPam(channel),
      helper_("qtmserver", true, std::move(helperProgram)),
      blocklist_(uid, &helper_),
      logger_(std::move(logger)) {}

RootCoprocessItcPam::~RootCoprocessItcPam() {
  while (!sessions_.empty()) {
    const int32_t id = sessions_.begin()->first;
    sessions_.erase(sessions_.begin());
    blocklist_.end(id);
  }
}

void RootCoprocessItcPam::logOutcome(int32_t result, const std::string& user) {
  if (!logger_) return;
  if (result == kItcAuthenticated) logger_(true, user);
  if (result == kItcFailed) logger_(false, user);
}

void RootCoprocessItcPam::begin(const std::string& requested, const std::string&, bool) {
  // The sender's service and account flag are ignored.
  helper_.appName = sysauth::pamApplicationNameParam().get();
  helper_.accountCheck = sysauth::pamAccountCheckParam();
  std::string user = requested;
  ItcPrompt prompt;
  const int32_t r = blocklist_.begin(user, prompt);
  logOutcome(r, user);
  if (r >= 0) sessions_.insert_or_assign(r, Pending{true, indexById(prompt.form)});
  sendReply(kItcPamBeginResult, r, user, prompt);
}

RootCoprocessItcPam::Pending& RootCoprocessItcPam::waiting(int32_t id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end() || !it->second.expectingContinue)
    throw plat::ExceptionFmt("Interactive session %d is not waiting for a response", int(id));
  return it->second;
}

int32_t RootCoprocessItcPam::responseLimit(int32_t id) {
  return static_cast<int32_t>(waiting(id).form.size());
}

void RootCoprocessItcPam::respond(int32_t id, const qvexpr::VariableMap& responses) {
  Pending& pending = waiting(id);
  // Only answers that fit the form reach PAM.
  checkResponses(pending.form, responses);
  pending.expectingContinue = false;
  pending.form.clear();
  std::string user;
  ItcPrompt prompt;
  const int32_t r = blocklist_.respond(id, responses, user, prompt);
  logOutcome(r, user);
  if (r == kItcContinue) {
    pending.expectingContinue = true;
    pending.form = indexById(prompt.form);
  }
  sendReply(kItcPamContinueResult, r, user, prompt);
}

void RootCoprocessItcPam::end(int32_t id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) {
    vlog.info("ItcPamEnd for unknown interactive session %d", int(id));
    return;
  }
  sessions_.erase(it);
  blocklist_.end(id);
}

// PamCoprocessItcPam

PamCoprocessItcPam::PamCoprocessItcPam(io::MsgIpc& channel) : BaseCoprocessItcPam(channel) {}

PamCoprocessItcPam::~PamCoprocessItcPam() = default;

const char* PamCoprocessItcPam::replyName() const {
  return replied_ ? kItcPamContinueResult : kItcPamBeginResult;
}

void PamCoprocessItcPam::reply(int32_t result, const std::string& user, const ItcPrompt& prompt) {
  const char* name = replyName();
  replied_ = true;
  sendReply(name, result, user, prompt);
}

void PamCoprocessItcPam::sendError(const char*, const plat::Exception& e) {
  const char* name = replyName();
  replied_ = true;
  writeItcError(channel_.writeMsg(name), e);
  channel_.endMsg(true);
}

void PamCoprocessItcPam::begin(const std::string& user, const std::string& appName,
                               bool accountCheck) {
  if (state_ != kIdle) throw plat::Exception("unexpected message ItcPamBegin");
  user_ = user;
  appName_ = appName;
  accountCheck_ = accountCheck;
  state_ = kBegun;
}

int32_t PamCoprocessItcPam::responseLimit(int32_t id) {
  if (id != 0) throw plat::ExceptionFmt("No interactive session %d", int(id));
  return sent_;
}

void PamCoprocessItcPam::respond(int32_t id, const qvexpr::VariableMap& responses) {
  if (state_ != kAwaiting) throw plat::Exception("unexpected message ItcPamContinue");
  if (id != 0) throw plat::ExceptionFmt("No interactive session %d", int(id));
  answers_ = responses;
  answered_ = true;
}

void PamCoprocessItcPam::end(int32_t id) {
  if (state_ != kBegun && state_ != kAwaiting)
    throw plat::Exception("unexpected message ItcPamEnd");
  if (id != 0) throw plat::ExceptionFmt("No interactive session %d", int(id));
  state_ = kEnded;
  ended_ = true;
}

bool PamCoprocessItcPam::handleRequests(std::vector<sysauth::PamRequest>& requests) {
  ItcPrompt prompt;
  for (size_t i = 0; i < requests.size(); i++) {
    const sysauth::PamRequest& r = requests[i];
    const plat::String id = plat::strFormat("msg%zu", i);
    if (!prompt.text.empty()) prompt.text += "&";
    prompt.text += id.c_str();
    if (!r.isPrompt()) {
      prompt.form.emplace_back(new UiMessage(id.c_str(), nullptr, nullptr, r.prompt.c_str()));
      continue;
    }
    const char* label =
        r.prompt == "Password:" ? LOC_TEXT("intText_itvunix_password") : r.prompt.c_str();
    prompt.form.emplace_back(new UiEdit(id.c_str(), nullptr, nullptr, label,
                                        r.kind == sysauth::PamRequest::kVisible, nullptr, nullptr));
  }
  reply(kItcContinue, {}, prompt);
  sent_ = static_cast<int32_t>(prompt.form.size());
  const State before = state_;
  state_ = kAwaiting;
  ended_ = false;
  answered_ = false;
  try {
    channel_.readMessage(nullptr);
  } catch (const rdr::EndOfStream&) {
    ended_ = true;
  }
  if (state_ == kAwaiting) state_ = before;
  // A message refused with an error reply also ends the session: it has
  // had its answer.
  if (ended_ || !answered_) {
    ended_ = true;
    return false;
  }
  for (size_t i = 0; i < requests.size(); i++) {
    sysauth::PamRequest& r = requests[i];
    if (!r.isPrompt()) continue;
    auto it = answers_.find(plat::strFormat("msg%zu", i));
    if (it == answers_.end() || !it->second || it->second->typeCode() != qvexpr::kTypeStr)
      throw plat::AssertionFail("every prompt answered with a text", __FILE__, __LINE__);
    r.response = plat::SecureString(
        plat::String(static_cast<const qvexpr::ExpressionStr&>(*it->second).text()));
  }
  answers_.clear();
  return true;
}

void PamCoprocessItcPam::run() {
  try {
    channel_.readMessage(kItcPamBegin);
  } catch (const rdr::EndOfStream&) {
    return;
  } catch (const plat::Exception& e) {
    sendError(kItcPamBegin, e);
    return;
  }
  if (state_ != kBegun) return;
  try {
    loc::LocaleSetter locale(nullptr);
    sysauth::PamConversation conv(appName_.c_str(), user_.c_str());
    const bool ok = conv.authenticate(*this, accountCheck_);
    if (ok)
      reply(kItcAuthenticated, conv.getUser(), {});
    else if (!ended_)
      reply(kItcFailed, {}, {});
  } catch (const rdr::EndOfStream&) {
  } catch (const plat::Exception& e) {
    if (!ended_) sendError(kItcPamContinue, e);
  }
  answers_.clear();
}

int runPamHelperItc(int fd) {
  io::MsgIpc channel(nullptr, "InPamHelper", true);
  channel.ioAccept(new io::FdIo(fd, true));
  PamCoprocessItcPam session(channel);
  session.run();
  return 0;
}

}  // namespace intText
