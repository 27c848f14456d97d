/*
 * Carries a user check over a message channel to another process and brings the outcome back. The
 * asking half writes user, password, locale and extra fields, then blocks; the serving half reads
 * them in that order, runs its check and answers with a code followed by that code's fields.
 * Errors thrown by the check cross as codes and are thrown again at the asking end. Both halves
 * spell out the field order by hand, so a change to one needs the same change in the other.
 */
#include "sysauth/PamIpc.h"

#include "loc/Locales.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/ObfPasswd.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "rfb/ConnClose.h"
#include "sysauth/BlocklistCheck.h"

namespace sysauth {

namespace {

constexpr int32_t kMaxText = 1024;
constexpr size_t kMaxUser = 255;

}  // namespace

// An empty list, or one of more than 8 entries, leaves the present language as it is. A list that
// is taken stays in force after the request that brought it.
void followSenderLocale(const char* locale) {
  loc::LocaleList locales;
  loc::parseLocaleList(locale, locales);
  if (!locales.empty() && locales.size() <= 8) {
    loc::localeParam().setParam(locale, 0);
    loc::Localize::instance().reload();
  }
}

UpcIpc::UpcIpc(io::MsgIpc& channel, const char* requestName)
    : channel_(channel),
      requestName_(requestName),
      replyName_(std::string(requestName) + "Result") {
  channel_.addReader(replyName_.c_str(), this);
  setChannel(&channel_);
}

UpcIpc::~UpcIpc() = default;

bool UpcIpc::check(std::string& user, const char* password) {
  // Refused until a reply says otherwise, so the outcome of an earlier check on this object cannot
  // pass for this one's.
  result_ = kReplyRefused;
  rdr::FramedOutStream& out = channel_.writeMsg(requestName_.c_str());
  // Names longer than a u8 length are cut, not refused.
  out.writeString8(user.substr(0, kMaxUser).c_str());
  plat::writeObfPasswd(out, password);
  const char* locale = loc::localeParam().get();
  out.writeString8(locale ? locale : "");
  writeRequestExtra(out);
  channel_.endMsg(true);
  channel_.waitForMsg(replyName_.c_str());
  switch (result_) {
    case kReplyAuthenticated:
      user = returnedUser_;
      return true;
    case kReplyOtherError: {
      plat::Exception e(errorText_.c_str());
      throw e;
    }
    case kReplyConnClose:
      throw rfb::ConnClose(errorText_.c_str(), errorType_.c_str(), closeCode_);
    case kReplyNotAvailable:
      throw NotAvailable(errorText_.c_str());
    // A code outside the enum, say 9, ends here too and counts as refused.
    default:
      return false;
  }
}

bool UpcIpc::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  result_ = in.readU8();
  if (result_ == kReplyAuthenticated) returnedUser_ = in.readString(kMaxText).c_str();
  // The range test leans on the enum's numbers: codes 2, 3 and 4 carry a text. Code 2 ends there,
  // 4 adds the type, and 3 adds the type and then the u32 close code, as replyError writes them.
  if (result_ >= kReplyNotAvailable && result_ <= kReplyOtherError)
    errorText_ = in.readString(kMaxText).c_str();
  if (result_ == kReplyConnClose || result_ == kReplyOtherError)
    errorType_ = in.readString8().c_str();
  if (result_ == kReplyConnClose) closeCode_ = in.readU32();
  return true;
}

void UpcPamIpc::writeRequestExtra(rdr::OutStream& out) {
  out.writeString8(appName.c_str());
  out.writeU8(accountCheck ? 1 : 0);
}

void UacPamIpc::writeRequestExtra(rdr::OutStream& out) { out.writeString8(appName.c_str()); }

BaseCoprocessUpc::BaseCoprocessUpc(io::MsgIpc& channel, const char* requestName,
                                   UserPasswdCheck& check)
    : replyName_(std::string(requestName) + "Result"), check_(check), replies_(channel) {
  channel.addReader(requestName, this);
  setChannel(&channel);
}

BaseCoprocessUpc::~BaseCoprocessUpc() = default;

bool BaseCoprocessUpc::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  // A request that cannot be read is answered like a failed check: one
  // sender's malformed message must not end the process serving it.
  bool reading = true;
  // At the server user's cap the reply waits on a timer, not the loop.
  BlocklistCheck::HeldAnswer hold;
  body_.clear();
  try {
    std::string user = in.readString8().c_str();
    plat::SecureString password = plat::readObfPasswd(in);
    plat::String locale = in.readString8();
    readRequestExtra(in);
    // From here on an EndOfStream does not come from reading the request, so it is answered
    // instead of thrown on.
    reading = false;
    followSenderLocale(locale.c_str());
    bool ok = check_.check(user, password.isNull() ? "" : password.c_str());
    password.reset();
    // A name over 1024 bytes turns success into refusal, since UpcIpc::readMsg reads it back with
    // that limit; afterCheck is then told of a refusal.
    ok = ok && user.size() <= size_t(kMaxText);
    afterCheck(ok, user);
    rdr::OutStream& out = reply(ok ? kReplyAuthenticated : kReplyRefused);
    if (ok) out.writeString(user.c_str());
  } catch (const rdr::EndOfStream& e) {
    // The sender went in the middle of its request: nobody to answer.
    if (reading) throw;
    replyError(e);
  } catch (const plat::Exception& e) {
    replyError(e);
  }
  replies_.send(replyName_.c_str(), body_, hold.ms());
  return true;
}

rdr::OutStream& BaseCoprocessUpc::reply(uint8_t code) {
  // Dropping what is there lets an error replace a reply already begun, with its own code as the
  // first byte.
  body_.clear();
  body_.writeU8(code);
  return body_;
}

void BaseCoprocessUpc::replyError(const plat::Exception& e) {
  if (dynamic_cast<const UserPasswdCheck::NotAvailable*>(&e)) {
    reply(kReplyNotAvailable).writeString(e.msg());
  } else if (const auto* close = dynamic_cast<const rfb::ConnClose*>(&e)) {
    rdr::OutStream& out = reply(kReplyConnClose);
    out.writeString(close->msg());
    out.writeString8(close->type());
    out.writeU32(close->reason());
  } else {
    rdr::OutStream& out = reply(kReplyOtherError);
    out.writeString(e.msg());
    out.writeString8(e.type());
  }
}

}  // namespace sysauth
