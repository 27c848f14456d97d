/*
 * Runs the viewer's side of a token handshake as a state machine: start() sends the package names,
 * then processMsg() runs the step that state_ points to. Tokens from the server go to initiator_,
 * and its output goes back through sendToken(). A step that runs out of input is undone by a
 * rewind, while token_ keeps a partly read token between calls. A local failure sends the retry
 * marker and returns to the package choice.
 */
#include "sso/CAuthSSO.h"

#include <algorithm>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthMethods.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "sso/SsoStrings.h"

namespace sso {

namespace {

RegisterStrings gStrings;
plat::LogSrc vlog("CAuthSSO");

// Mechanism tokens are opaque: they are counted in the log, never shown.
plat::MBuf secureBuf() {
  plat::MBuf b;
  b.setSecure(true);
  return b;
}

}  // namespace

CAuthSSO::CAuthSSO(qvauth::CConn& conn, InitiatorFactory* initiators)
    : CAuth(qvauth::authMethodSingleSignOn, conn), initiators_(initiators) {}

CAuthSSO::~CAuthSSO() {
  initiator_.reset();
  token_.reset();
}

void CAuthSSO::start(rdr::InStream&) {
  const std::vector<plat::String> names = initiators_->packages();
  // The count travels as a u16, so a longer list is cut: of 70000 names the first 65535 are sent.
  const size_t count = std::min<size_t>(names.size(), 0xFFFF);
  rdr::OutStream& out = conn_.startMsg(qvauth::msgTypeAuthExchange);
  out.writeU16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; i++) out.writeString8(names[i].get());
  conn_.endMsg(true);
  vlog.debug("Wrote %d package(s)", static_cast<int>(count));
  state_ = &CAuthSSO::readPackageChoice;
}

bool CAuthSSO::processMsg() {
  const StateFn stateFn = state_;
  PLAT_ASSERT(stateFn);
  try {
    // False means a token is still incomplete. There is no rewind then, because token_ already has
    // its length and reading must go on from where it stopped.
    if (!(this->*stateFn)()) return false;
  } catch (const rdr::BlockException&) {
    in_.rewind();
    return false;
  }
  in_.setCheckpoint();
  return true;
}

void CAuthSSO::end() {
  initiator_.reset();
  state_ = nullptr;
  conn_.authDone(false);
}

bool CAuthSSO::readPackageChoice() {
  plat::String package = in_.readString8();
  if (!*package.get()) {
    end();
    return true;
  }
  plat::String principal;
  // A flag byte of 0 means a principal follows; otherwise principal stays null and start() gets
  // nullptr.
  if (in_.readU8() == 0) principal = in_.readString8();
  vlog.debug("Read principal: %s", principal ? principal.get() : "<null>");
  plat::MBuf token = secureBuf();
  try {
    vlog.debug("Trying: %s", package.get());
    initiator_.reset();
    initiator_ = initiators_->create(package.get());
    initiator_->start(principal ? principal.get() : nullptr, token);
    sendToken(token);
    // Set last, so a failure in create(), start() or sendToken() leaves the state at the package
    // choice.
    state_ = &CAuthSSO::readToken;
  } catch (const plat::Exception& e) {
    vlog.info("Retrying: %s", e.msg());
    sendRetry();
  }
  return true;
}

bool CAuthSSO::readToken() {
  // When idle, the next two bytes are a length; with a token under way, reading them again would
  // take token bytes for a length.
  if (token_.idle()) {
    vlog.debug("Process token");
    const uint16_t length = in_.readU16();
    if (length == 0) {
      end();
      return true;
    }
    if (length == kRetry) {
      state_ = &CAuthSSO::readPackageChoice;
      return true;
    }
    // At most 65534 bytes, whatever the server says.
    token_.init(&in_, length);
  }
  const rdr::ByteReader::Data data = token_.getData(false);
  if (!data.ptr) return false;
  vlog.debug("Read %d-byte token", static_cast<int>(data.length));
  plat::MBuf reply = secureBuf();
  try {
    initiator_->step(data.length, data.ptr, reply);
    if (!reply.empty()) sendToken(reply);
  } catch (const plat::Exception& e) {
    vlog.info("Retrying: %s", e.msg());
    sendRetry();
    state_ = &CAuthSSO::readPackageChoice;
  }
  // Makes the reader idle again, after a failed step too, so that the next call reads a new
  // length.
  token_.abort();
  return true;
}

// Throws before startMsg(), so no message is left half built when the caller answers with
// sendRetry().
void CAuthSSO::sendToken(const plat::MBuf& token) {
  // 0xFFFF is the retry marker, so a token must stay below it.
  if (token.size() >= kRetry) throw plat::Exception("Token too long");
  vlog.debug("Send %d-byte token", static_cast<int>(token.size()));
  rdr::OutStream& out = conn_.startMsg(qvauth::msgTypeAuthExchange);
  out.writeU16(static_cast<uint16_t>(token.size()));
  out.writeBytes(token.data(), token.size());
  conn_.endMsg(true);
}

void CAuthSSO::sendRetry() {
  rdr::OutStream& out = conn_.startMsg(qvauth::msgTypeAuthExchange);
  out.writeU16(kRetry);
  conn_.endMsg(true);
}

CAuthSSOFactory::CAuthSSOFactory(qvauth::CAuthFactoryMgr* mgr, InitiatorFactory* initiators)
    : CAuthFactory(mgr, qvauth::authMethodSingleSignOn), initiators_(initiators) {}

CAuthSSOFactory::~CAuthSSOFactory() = default;

std::unique_ptr<qvauth::CAuth> CAuthSSOFactory::create(uint32_t, qvauth::CConn& conn) {
  return std::make_unique<CAuthSSO>(conn, initiators_);
}

}  // namespace sso
