/*
 * Runs the server side of the interactive text method. SAuthInteractiveText passes start and each
 * viewer response to a verifier, which answers through the callback with another prompt or with
 * the outcome, often before its own call has returned. The manager is itself a verifier that picks
 * a registered one by name, and the Itc verifier turns the steps of an InteractiveTextCheck into
 * prompts. Both keep their state per connection, keyed by the SAuthConn's address, so begin has to
 * come before respond, and end has to come before the connection goes away.
 */
#include "intText/SAuthInteractiveText.h"

#include <algorithm>
#include <cctype>

#include "intText/IntTextStrings.h"
#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/QvauthStrings.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "sysauth/BlocklistCheck.h"

namespace intText {

namespace {

RegisterStrings gRegister;
qvauth::RegisterStrings gQvauthStrings;

plat::LogSrc vlog("SAuthInteractiveText");

// A null name becomes the empty string. The lambda takes an unsigned char because std::tolower is
// undefined for negative values, which a plain char above 127 can have.
std::string lowerCase(const char* name) {
  std::string s = name ? name : "";
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Errors of the verifier other than a close reason are the server's own:
// logged, and the viewer hears only that one happened.
template <typename F>
void guarded(const char* what, F f) {
  // The handler for ConnClose has to stand first, or the general one would take close reasons too
  // and replace their text.
  try {
    f();
  } catch (const rfb::ConnClose&) {
    throw;
  } catch (const plat::Exception& e) {
    vlog.error("%s: %s: %s", what, e.type(), e.msg());
    throw qvauth::AuthError(LOC_TEXT("qvauth_error_auth_error"));
  }
}

}  // namespace

InteractiveTextVerifierCallback::~InteractiveTextVerifierCallback() = default;
InteractiveTextVerifier::~InteractiveTextVerifier() = default;

// InteractiveTextVerifierMgr

InteractiveTextVerifierMgr::InteractiveTextVerifierMgr() = default;
InteractiveTextVerifierMgr::~InteractiveTextVerifierMgr() = default;

void InteractiveTextVerifierMgr::registerVerifier(
    const char* name, std::unique_ptr<InteractiveTextVerifier> verifier) {
  // An earlier verifier of that name is destroyed here. sessions_ points at verifiers without
  // owning them, so one must stay registered while a connection is using it.
  verifiers_[lowerCase(name)] = std::move(verifier);
}

void InteractiveTextVerifierMgr::unregisterVerifier(const char* name) {
  verifiers_.erase(lowerCase(name));
}

void InteractiveTextVerifierMgr::begin(qvauth::SAuthConn& conn,
                                       InteractiveTextVerifierCallback& callback) {
  PLAT_ASSERTF(!sessions_.count(&conn), "!sessions.count(c)");
  for (const plat::String& name : conn.verifierNames()) {
    auto it = verifiers_.find(lowerCase(name.get()));
    if (it == verifiers_.end()) continue;
    // Recorded before the call, so that the entry exists while the verifier works through the
    // callback; if begin throws, it is taken out again.
    sessions_[&conn] = it->second.get();
    try {
      it->second->begin(conn, callback);
    } catch (...) {
      sessions_.erase(&conn);
      throw;
    }
    return;
  }
  // Reached only when no name matched; the names are joined as in "a, b" for the message.
  plat::DString names;
  for (const plat::String& name : conn.verifierNames()) {
    if (names.length()) names.append(", ");
    names.append(name.c_str());
  }
  throw plat::ExceptionFmt("Unknown verifier(s): %s", names.get() ? names.get() : "");
}

void InteractiveTextVerifierMgr::respond(qvauth::SAuthConn& conn,
                                         const qvexpr::VariableMap& responses) {
  auto it = sessions_.find(&conn);
  PLAT_ASSERTF(it != sessions_.end(), "i != sessions.end()");
  it->second->respond(conn, responses);
}

void InteractiveTextVerifierMgr::end(qvauth::SAuthConn& conn) {
  auto it = sessions_.find(&conn);
  if (it == sessions_.end()) return;
  InteractiveTextVerifier* v = it->second;
  // Removed first, so the connection is forgotten even if the verifier's end throws, and a second
  // end returns early.
  sessions_.erase(it);
  v->end(conn);
}

// InteractiveTextVerifierItc

InteractiveTextVerifierItc::Session::~Session() {
  // getCheck sets the flag: an owned check is deleted with its session, a shared one is left
  // alone.
  if (ownsCheck) delete check;
}

InteractiveTextVerifierItc::~InteractiveTextVerifierItc() = default;

void InteractiveTextVerifierItc::begin(qvauth::SAuthConn& conn,
                                       InteractiveTextVerifierCallback& callback) {
  PLAT_ASSERTF(!sessions_.count(&conn), "!sessions.count(c)");
  auto session = std::make_unique<Session>();
  session->callback = &callback;
  session->check = getCheck(conn, session->ownsCheck);
  // The reference stays valid after the move, because the map takes over the pointer and the
  // Session itself does not move.
  Session& s = *session;
  sessions_[&conn] = std::move(session);
  // The first form is this class's own and not the check's: one echoed edit, whose id "username"
  // is the key that respond looks up.
  std::vector<UiElementPtr> form;
  form.emplace_back(new UiEdit("username", nullptr, nullptr, LOC_TEXT("intText_itvunix_username"),
                               true, nullptr, nullptr));
  s.callback->prompt(form, "username", 0);
}

void InteractiveTextVerifierItc::respond(qvauth::SAuthConn& conn,
                                         const qvexpr::VariableMap& responses) {
  auto i = sessions_.find(&conn);
  PLAT_ASSERTF(i != sessions_.end(), "i != sessions.end()");
  Session& s = *i->second;
  ItcPrompt prompt;
  int32_t r;
  // The first response starts the check with the name, and each later one continues it under the
  // stored id.
  if (!s.haveUser) {
    // The form was checked: "username" is there and is a text.
    auto it = responses.find(plat::String("username"));
    const auto* name = it == responses.end() || !it->second
                           ? nullptr
                           : dynamic_cast<const qvexpr::ExpressionStr*>(it->second.get());
    s.user = name ? name->text() : "";
    s.haveUser = true;
    r = s.check->begin(s.user, prompt);
    // Only begin hands out an id. If it authenticates or fails at once, id stays -1 and end makes
    // no call to the check.
    if (r >= 0) s.id = r;
  } else {
    r = s.check->respond(s.id, responses, s.user, prompt);
  }
  // Any value from 0 up means a prompt: begin returning 3 stores session 3 and prompts, and a
  // later respond returning 0 just prompts.
  if (r >= 0) {
    s.callback->prompt(prompt.form, prompt.text, 0);
  } else if (r == kItcAuthenticated) {
    outcome(true, s.user);
    s.callback->complete(createSession(conn, s.user), std::nullopt);
  } else if (r == kItcFailed) {
    // Reported before complete, which throws on a failure, so nothing after that call would run.
    outcome(false, s.user);
    s.callback->complete(nullptr, std::nullopt);
  }
}

void InteractiveTextVerifierItc::end(qvauth::SAuthConn& conn) {
  auto i = sessions_.find(&conn);
  if (i == sessions_.end()) return;
  // Taken out of the map first and held here, so the session, and a check it owns, live until the
  // check's own end has returned.
  std::unique_ptr<Session> s = std::move(i->second);
  sessions_.erase(i);
  if (s->id >= 0) s->check->end(s->id);
}

// RootSecItv

RootSecItv::RootSecItv(uint32_t uid, sysauth::AuthEventLogger logger)
    : uid_(uid), logger_(std::move(logger)) {}

InteractiveTextCheck* RootSecItv::getCheck(qvauth::SAuthConn& conn, bool& ownsCheck) {
  // One counter per attempt: each counts for its own viewer's address.
  ownsCheck = true;
  // The wrapper belongs to the session, while the check inside it is the process's shared one and
  // is only pointed to.
  return new ItcWithBlacklist(uid_, &createInteractiveCheck(),
                              sysauth::BlocklistCheck::sourceOf(conn.ioProperties()));
}

std::unique_ptr<qvauth::SSession> RootSecItv::createSession(qvauth::SAuthConn&,
                                                            const std::string& user) {
  return std::make_unique<qvauth::SSessionWithPerms>(user.c_str(), kName, qvauth::Permissions("d"));
}

void RootSecItv::outcome(bool authenticated, const std::string& user) {
  if (logger_) logger_(authenticated, user);
}

// SAuthInteractiveText

SAuthInteractiveText::SAuthInteractiveText(qvauth::SAuthConn& conn,
                                           InteractiveTextVerifier& verifier)
    : SAuth(qvauth::authMethodInteractiveText, conn), verifier_(verifier) {}

SAuthInteractiveText::~SAuthInteractiveText() {
  // An exception that left a destructor would terminate the process, so it is logged here instead.
  try {
    verifier_.end(conn_);
  } catch (const plat::Exception& e) {
    vlog.error("Ending the interactive verification: %s", e.msg());
  }
}

void SAuthInteractiveText::start() {
  vlog.debug("Beginning interactive verification");
  guarded("Auth init error", [&] { verifier_.begin(conn_, *this); });
}

bool SAuthInteractiveText::processMsg(int) {
  // A response is accepted only while a prompt is outstanding, so each prompt gets at most one.
  if (!prompting_) throw plat::ProtocolError("unexpected auth msg");
  // Resumes where the last call ran out of input.
  qvexpr::readVariables(reader_, in(), static_cast<int32_t>(promptForm_.size()));
  // Until remaining is -1 the map is incomplete; false leaves the partial answers in reader_ for
  // the next call.
  if (reader_.remaining != -1) return false;
  qvexpr::VariableMap responses = std::move(reader_.map);
  // A moved-from map has unspecified contents, so it is emptied before the next response is read
  // into it.
  reader_.map.clear();
  checkResponses(promptForm_, responses);
  vlog.debug("Received interactive response from client, continuing verification");
  // Reset before the verifier runs, because respond may call prompt from inside, which asserts
  // that none is outstanding and fills promptForm_ anew.
  prompting_ = false;
  promptForm_.clear();
  guarded("Auth error", [&] { verifier_.respond(conn_, responses); });
  return true;
}

void SAuthInteractiveText::prompt(const std::vector<UiElementPtr>& form, const std::string& text,
                                  uint8_t flag) {
  PLAT_ASSERTF(!prompting_, "!prompting");
  vlog.debug("Sending interactive prompt to client");
  rdr::OutStream& out = conn_.startMsg();
  out.writeU8(0);
  writeForm(form, out);
  out.writeString(text.c_str(), kItcMaxText);
  out.writeU8(flag);
  conn_.endMsg(true);
  // Kept until the response arrives, which is read with this form's size and checked against its
  // elements.
  promptForm_ = indexById(form);
  prompting_ = true;
}

void SAuthInteractiveText::complete(std::unique_ptr<qvauth::SSession> session,
                                    const std::optional<rfb::ConnClose>& error) {
  PLAT_ASSERTF(!prompting_, "!prompting");
  // The end marker goes out for success and failure alike, ahead of the exception that reports a
  // failure.
  conn_.startMsg().writeU8(1);
  conn_.endMsg(true);
  if (session) {
    // Read and logged while the session is still held here, as it is moved away below.
    const char* name = session->userName();
    vlog.info("Completed authentication attempt as user \"%s\"", name ? name : "");
    setDone(true);
    conn_.authenticated(std::move(session));
    return;
  }
  vlog.info("Failed authentication attempt");
  // A failure leaves by exception, through the verifier's respond and back to the caller of
  // processMsg. Without a specific error it is the usual one for a bad user name or password.
  if (error) throw *error;
  throw qvauth::AuthFailure(LOC_TEXT("qvauth_bad_userpasswd"));
}

// SAuthInteractiveTextFactory

SAuthInteractiveTextFactory::SAuthInteractiveTextFactory(qvauth::SAuthFactoryMgr* mgr,
                                                         InteractiveTextVerifier& verifier)
    : SAuthFactory(mgr, qvauth::authMethodInteractiveText), verifier_(verifier) {}

SAuthInteractiveTextFactory::~SAuthInteractiveTextFactory() = default;

std::unique_ptr<qvauth::SAuth> SAuthInteractiveTextFactory::create(uint32_t,
                                                                   qvauth::SAuthConn& conn,
                                                                   const std::vector<uint8_t>&) {
  // All methods made here share one verifier, which must outlive them and tells them apart by
  // their connection.
  return std::make_unique<SAuthInteractiveText>(conn, verifier_);
}

}  // namespace intText
