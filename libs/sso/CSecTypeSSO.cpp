/*
 * Negotiates single sign-on over the streams left by the RA2 setup, and falls back to a typed user
 * name and password when the server sends an empty package name. ra2Complete() must hand the
 * streams to begin() first; after that each typeStep() runs one state function through step(). The
 * token path loops through readTokenLength() and readToken() until a length of 0, while the
 * fallback waits for the prompt's callbacks. Success on either path ends in finish(), whose null
 * state makes done() true and lets typeStep() complete the type.
 */
#include "sso/CSecTypeSSO.h"

#include <algorithm>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/SecTypes.h"

namespace sso {

namespace {

plat::LogSrc vlog("CSecTypeSSO");

plat::MBuf secureBuf() {
  plat::MBuf b;
  b.setSecure(true);
  return b;
}

}  // namespace

SsoTypeExchange::SsoTypeExchange(rfb::Connection& conn, InitiatorFactory* initiators,
                                 qvauth::UserPasswdPrompt* prompt)
    : conn_(conn), initiators_(initiators), prompt_(prompt) {}

SsoTypeExchange::~SsoTypeExchange() {
  // A prompt still open holds a pointer to this object, so it is told to drop it before the object
  // goes.
  if (state_ == &SsoTypeExchange::waitForAnswer && prompt_) prompt_->abandon(this);
  user_.reset();
  passwd_.reset();
  initiator_.reset();
  token_.reset();
}

void SsoTypeExchange::begin(rdr::InStream* in, rdr::OutStream* out) {
  in_ = in;
  out_ = out;
  // Tells a finished exchange from one not yet begun, as state_ is null in both.
  started_ = true;
  state_ = &SsoTypeExchange::readVersion;
}

bool SsoTypeExchange::step() {
  const StateFn stateFn = state_;
  PLAT_ASSERT(stateFn);
  try {
    if (!(this->*stateFn)()) return false;
  } catch (const rdr::BlockException&) {
    // The input goes back to the last checkpoint and the same step later runs again from its
    // start, so a step must finish its reads before it writes.
    in_->rewind();
    return false;
  }
  in_->setCheckpoint();
  return true;
}

bool SsoTypeExchange::finish() {
  state_ = nullptr;
  initiator_.reset();
  return true;
}

bool SsoTypeExchange::readVersion() {
  const int server = in_->readU8();
  // Version 0 is refused and a higher one is answered with ours: a server at 3 gives used = 1.
  const int used = server == 0 ? 0 : kVersion;
  vlog.debug("SSO server version %d, my version %d, using %d", server, kVersion, used);
  if (used == 0) throw plat::ExceptionFmt("Unsupported SSO version %d", server);
  const std::vector<plat::String> names = initiators_->packages();
  rdr::OutStream& out = *out_;
  out.writeU8(kVersion);
  out.writeU32(static_cast<uint32_t>(names.size()));
  for (const plat::String& n : names) conn_.writeString(out, n.get());
  out.flush();
  vlog.debug("SSO wrote %lu packages", static_cast<unsigned long>(names.size()));
  state_ = &SsoTypeExchange::readPackage;
  return true;
}

bool SsoTypeExchange::readPackage() {
  rdr::InStream& in = *in_;
  plat::String package = conn_.readString(in);
  if (!*package.get()) {
    state_ = &SsoTypeExchange::askCredentials;
    return true;
  }
  plat::String principal;
  if (in.readU8() == 0) {
    principal = conn_.readString(in);
    vlog.debug("Read principal: %s", principal.get());
  }
  plat::MBuf token = secureBuf();
  try {
    vlog.debug("SSO trying: %s", package.get());
    initiator_.reset();
    initiator_ = initiators_->create(package.get());
    initiator_->start(principal ? principal.get() : nullptr, token);
    vlog.debug("SSO send %d-byte token", static_cast<int>(token.size()));
    writeToken(token);
    // Reached only once the token is written; after an exception the state stays at readPackage(),
    // so the server may name another package.
    state_ = &SsoTypeExchange::readTokenLength;
  } catch (const plat::Exception& e) {
    vlog.error("SSO retrying: %s", e.msg());
    writeRetry();
  }
  return true;
}

bool SsoTypeExchange::readTokenLength() {
  const uint16_t length = in_->readU16();
  if (length == 0) return finish();
  if (length == kRetry) {
    state_ = &SsoTypeExchange::readPackage;
    return true;
  }
  // At most 65534 bytes: the length is checked by its width.
  token_.init(in_, length);
  // The length is a step of its own, so the checkpoint moves past it and a token arriving in
  // pieces does not cause it to be read twice.
  state_ = &SsoTypeExchange::readToken;
  return true;
}

bool SsoTypeExchange::readToken() {
  const rdr::ByteReader::Data data = token_.getData(false);
  if (!data.ptr) return false;
  vlog.debug("SSO %d-byte token complete", static_cast<int>(data.length));
  plat::MBuf reply = secureBuf();
  try {
    initiator_->step(data.length, data.ptr, reply);
    if (!reply.empty()) {
      vlog.debug("SSO send %d-byte reply", static_cast<int>(reply.size()));
      writeToken(reply);
    }
    state_ = &SsoTypeExchange::readTokenLength;
  } catch (const plat::Exception& e) {
    vlog.info("SSO retrying: %s", e.msg());
    writeRetry();
    state_ = &SsoTypeExchange::readPackage;
  }
  token_.abort();
  return true;
}

bool SsoTypeExchange::askCredentials() {
  if (!prompt_) throw qvauth::AuthCancelled();
  vlog.info("fetching username & password");
  // Set before ask(), since the prompt may answer within the call and both callbacks ignore an
  // answer in another state.
  state_ = &SsoTypeExchange::waitForAnswer;
  prompt_->ask(this, true, true);
  // An answer given inside ask() has already moved the state, so the connection is not suspended
  // and the next step can run at once.
  if (state_ != &SsoTypeExchange::waitForAnswer) return true;
  conn_.suspendMsgs(true);
  return false;
}

bool SsoTypeExchange::waitForAnswer() {
  if (in_->check(false, 1)) throw plat::Exception("unexpected data during auth");
  return false;
}

// Takes one answer: a second or late one finds another state and is dropped. Null becomes an empty
// string. The state changes before messages resume, so that the resumed processing finds
// sendCredentials() to run.
void SsoTypeExchange::userPasswd(const char* user, const char* password) {
  if (state_ != &SsoTypeExchange::waitForAnswer) return;
  user_ = plat::SecureString(plat::String(user ? user : ""));
  passwd_ = plat::SecureString(plat::String(password ? password : ""));
  state_ = &SsoTypeExchange::sendCredentials;
  conn_.suspendMsgs(false);
}

void SsoTypeExchange::cancelled() {
  if (state_ != &SsoTypeExchange::waitForAnswer) return;
  // The exception is left to cancelledStep(), so it is thrown out of step() and not back into the
  // prompt that made this call.
  state_ = &SsoTypeExchange::cancelledStep;
  conn_.suspendMsgs(false);
}

bool SsoTypeExchange::cancelledStep() { throw qvauth::AuthCancelled(); }

bool SsoTypeExchange::sendCredentials() {
  // The server says nothing while the user is asked.
  if (in_->check(false, 1)) throw plat::Exception("unexpected data during auth");
  rdr::OutStream& out = *out_;
  conn_.writeString(out, user_.c_str());
  conn_.writeString(out, passwd_.c_str());
  user_.reset();
  passwd_.reset();
  out.flush();
  return finish();
}

// The size is checked before the first write, so the stream holds no part of a refused token when
// writeRetry() follows: 65534 bytes pass, 65535 do not.
void SsoTypeExchange::writeToken(const plat::MBuf& token) {
  // 0xFFFF is the retry marker, so a token must stay below it.
  if (token.size() >= kRetry) throw plat::Exception("Token too long");
  rdr::OutStream& out = *out_;
  out.writeU16(static_cast<uint16_t>(token.size()));
  out.writeBytes(token.data(), token.size());
  out.flush();
}

void SsoTypeExchange::writeRetry() {
  rdr::OutStream& out = *out_;
  out.writeU16(kRetry);
  out.flush();
}

CSecTypeSSO::CSecTypeSSO(uint32_t number, rfb::CConnection& conn, rfb::SecVerifier* verifier,
                         crypto::RsaPrivateKeyGetter* keySource, InitiatorFactory* initiators,
                         qvauth::UserPasswdPrompt* prompt)
    : CSecTypeRA2Base(number, conn, verifier, keySource), exchange_(conn, initiators, prompt) {}

CSecTypeSSO::~CSecTypeSSO() = default;

void CSecTypeSSO::ra2Complete() {
  vlog.debug("RA2 setup complete");
  exchange_.begin(&sessionIn(), &sessionOut());
}

bool CSecTypeSSO::typeStep() {
  if (!exchange_.step()) return false;
  if (exchange_.done()) completeType();
  return true;
}

// Joins the zero-terminated member lists of both families; a null list adds nothing.
std::vector<uint32_t> CSecTypeSSOFactory::numbers() {
  std::vector<uint32_t> out;
  for (const char* family : {"SSO", "SSOne"})
    for (const uint32_t* m = rfb::secTypeFamilyMembers(family); m && *m; m++) out.push_back(*m);
  return out;
}

std::unique_ptr<rfb::CSecType> CSecTypeSSOFactory::create(uint32_t number, rfb::CConnection& conn) {
  return std::make_unique<CSecTypeSSO>(number, conn, verifier_, keySource_, initiators_, prompt_);
}

}  // namespace sso
