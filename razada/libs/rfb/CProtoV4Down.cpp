/*
 * Runs the security phase shared by versions 3 and 4 as a chain of steps held in secState_: the
 * type list, the chosen type's own exchange, then the result, with a side branch for a server that
 * refuses the connection. processSecurityMsg() runs one step per call, and a step that lacks input
 * is run again from its beginning. Success and a refusal both leave secState_ null, after which
 * processSecurityMsg() must not be called.
 */
#include "rfb/CProtoV4Down.h"

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/RfbStrings.h"
#include "rfb/SecTypes.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("CProtoV4Down");

// Failure texts from the server are capped: they come from the peer.
constexpr int32_t kMaxReasonLength = 1024;

}  // namespace

NoMatchingSecTypes::NoMatchingSecTypes()
    : ConnClose(LOC_TEXT("rfb_cprotov4down_nomatchingsectypes"), "NoMatchingSecTypes",
                ConnClose::kConfig) {}

NoMatchingSecTypes::~NoMatchingSecTypes() = default;

CProtoV4Down::CProtoV4Down(CConnection* conn)
    : CProto(conn), secState_(&CProtoV4Down::processSecurityTypes), factory_(nullptr) {
  CConnCallback* cb = conn->ccallback();
  factory_ = cb ? cb->getSecTypeFactory(conn) : nullptr;
  // Without a factory no type can be made: offering none ends the exchange
  // with NoMatchingSecTypes instead of a failed check.
  if (factory_)
    cb->getSecTypes(conn, clientTypes_, clientOrder_);
  else
    vlog.error("No security-type factory: no security type can be used");
}

CProtoV4Down::~CProtoV4Down() = default;

bool CProtoV4Down::processSecurityMsg() {
  SecStateFn stateFn = secState_;
  PLAT_ASSERT(stateFn);
  bool done;
  try {
    done = (this->*stateFn)();
  } catch (const rdr::BlockException&) {
    return false;
  }
  if (done) in_->setCheckpoint();
  return done;
}

bool CProtoV4Down::processSecurityTypes() {
  vlog.debug("processing security types message");
  const Version& v = cconn_->version();
  bool v33 = v.major == 3 && v.minor == 3;
  // Version 3.3 has no list: the server sends one 32-bit type that it has already picked, so n
  // stays 1 and no choice is written back. Later versions send a count byte and one byte per type.
  uint32_t n = 1;
  if (!v33) {
    n = in_->readU8();
    if (n == 0) {
      // The reason text is a step of its own, so a block while reading it does not need the count
      // again.
      secState_ = &CProtoV4Down::processConnFailed;
      return true;
    }
  }
  // A block in the loop repeats the whole step, so types stored by the earlier attempt must go
  // first.
  serverTypes_.clear();
  for (uint32_t i = 0; i < n; i++) {
    uint32_t type = v33 ? in_->readU32() : in_->readU8();
    if (v33 && type == 0) {
      secState_ = &CProtoV4Down::processConnFailed;
      return true;
    }
    serverTypes_.push_back(type);
    vlog.debug("Server offers security type %s(%d)", secTypeName(type).c_str(),
               static_cast<int>(type));
  }

  uint32_t chosen = 0;
  // With client types 5, 2 and server types 2, 5, client order picks 5 and server order picks 2. A
  // result of 0 means no match, which is also what an empty clientTypes_ gives, so factory_ is not
  // null when create() is reached.
  if (clientOrder_) {
    for (uint32_t t : clientTypes_)
      if (serverTypes_.contains(t)) {
        chosen = t;
        break;
      }
  } else {
    for (uint32_t t : serverTypes_)
      if (clientTypes_.contains(t)) {
        chosen = t;
        break;
      }
  }
  if (chosen == 0) throw NoMatchingSecTypes();

  if (!v33) {
    cconn_->outStream()->writeU8(static_cast<uint8_t>(chosen));
    cconn_->outStream()->flush();
  }
  vlog.info("Choosing security type %s(%d)", secTypeName(chosen).c_str(), static_cast<int>(chosen));
  secType_.reset();
  secType_ = factory_->create(chosen, *cconn_);
  if (!secType_)
    throw plat::ExceptionFmt("Security type %d not supported", static_cast<int>(chosen));
  secState_ = &CProtoV4Down::processSecTypeMsg;
  return true;
}

bool CProtoV4Down::processSecTypeMsg() {
  vlog.debug("processing security message");
  if (!secType_->processMsg()) return false;
  secState_ = &CProtoV4Down::processSecurityResult;
  return true;
}

bool CProtoV4Down::processSecurityResult() {
  vlog.debug("processing security result message");
  const Version& v = cconn_->version();
  bool below38 = !v.atLeast(3, 8);
  // Below 3.8 type 1 has no result message; waiting for one would block or swallow the start of
  // what follows. With 3.7 and type 1 nothing is read here, with 3.8 the 32-bit result is.
  if (below38 && secType_->getNumber() == 1) {
    secState_ = nullptr;
    cconn_->authenticated();
    return true;
  }
  uint32_t result = in_->readU32();
  if (result == 0) {
    secState_ = nullptr;
    cconn_->authenticated();
    return true;
  }
  if (result == 1 || result == 2) {
    vlog.debug(result == 1 ? "auth failed" : "auth failed - too many tries");
    plat::String text;
    // A text is read only from 3.8 on, and before secState_ is cleared, so a block repeats the
    // step from the result code.
    if (below38 || cconn_->serverIsArd())
      text = plat::String(LOC_TEXT("qvauth_error_auth_error"));
    else
      text = cconn_->readString32(*in_, kMaxReasonLength);
    ConnClose reason(text.c_str(), "AuthFailure", ConnClose::kPeer + 1);
    secState_ = nullptr;
    cconn_->peerClosed(reason);
    return true;
  }
  throw PLAT_PROTOCOL_ERROR("invalid security result %d from server", static_cast<int>(result));
}

bool CProtoV4Down::processConnFailed() {
  plat::String text = cconn_->readString32(*in_, kMaxReasonLength);
  ConnClose reason(text.c_str(), "ConnFailed", ConnClose::kPeer + 1);
  if (cconn_->serverIsArd() && std::strcmp(text.c_str(), "Incompatible Version.") == 0) {
    const char* ard = LOC_TEXT("rfb_cprotov4down_ard_incompatible_version");
    reason.setMessage(ard);
    reason.setDetail(ard);
  }
  secState_ = nullptr;
  cconn_->peerClosed(reason);
  return true;
}

}  // namespace rfb
