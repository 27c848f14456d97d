#include "rfb/SProtoV4Down.h"

#include <algorithm>

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/RfbStrings.h"
#include "rfb/SConnection.h"
#include "rfb/SecTypes.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("SProtoV4Down");

}  // namespace

SProtoV4Down::SProtoV4Down(SConnection* conn) : SProto(conn) {
  if (SConnCallback* cb = conn->scallback()) factory_ = cb->getSecTypeFactory(conn);
}

SProtoV4Down::~SProtoV4Down() = default;

const plat::StringSet& SProtoV4Down::ioProperties() const { return sconn_->getIoProperties(); }

io::Io* SProtoV4Down::io() const { return sconn_->io(); }

void SProtoV4Down::start() {
  const Version& v = sconn_->version();
  if (sconn_->versionAdjusted()) {
    const Version& asked = sconn_->peerVersion();
    vlog.info("Client asked for invalid protocol version %d.%d, assuming compatibility with %d.%d",
              asked.major, asked.minor, v.major, v.minor);
  }
  if (!factory_) throw ConnClose("Unsupported protocol version", "ConnFailed", ConnClose::kAuth);
  factory_->getSecTypes(ioProperties(), secTypes_, verifierNames_);
  sconn_->extensionSecTypes(secTypes_);
  rdr::OutStream* out = sconn_->outStream();

  if (v.major == 3 && v.minor == 3) {
    // The server chooses: nothing else exists at 3.3.
    uint32_t chosen = 0;
    if (std::find(secTypes_.begin(), secTypes_.end(), 1u) != secTypes_.end())
      chosen = 1;
    else if (std::find(secTypes_.begin(), secTypes_.end(), 2u) != secTypes_.end())
      chosen = 2;
    else
      throw ConnClose(LOC_TEXT("rfb_sprotov4down_no_3_3_sec_type"), "ConnFailed", ConnClose::kAuth);
    out->writeU32(chosen);
    if (chosen == 1) out->flush();
    secTypes_.clear();
    createSecType(chosen);
    secStateFn_ = &SProtoV4Down::processSecTypeMsg;
    return;
  }

  if (secTypes_.empty()) {
    if (sconn_->ioHasProperty("requiresPsk") && sconn_->sentVersion().major >= 5 &&
        sconn_->peerVersion().major <= 4)
      throw ConnClose(LOC_TEXT("rfb_sprotov4down_psk_peerversion"), "ConnFailed", ConnClose::kAuth);
    throw ConnClose(LOC_TEXT("rfb_sprotov4down_no_sec_types"), "ConnFailed", ConnClose::kAuth);
  }
  secState_ = kOffered;
  PLAT_ASSERTF(secTypes_.size() < 256, "secTypes.size() < 256");
  out->writeU8(static_cast<uint8_t>(secTypes_.size()));
  for (uint32_t t : secTypes_) {
    PLAT_ASSERTF(t <= 255, "i >= 0 && i <= 255");
    out->writeU8(static_cast<uint8_t>(t));
  }
  out->flush();
  secStateFn_ = &SProtoV4Down::processSecTypeChoice;
}

void SProtoV4Down::createSecType(uint32_t number) {
  secType_.reset();
  secType_ = factory_->create(number, *this);
  if (!secType_)
    throw plat::ExceptionFmt("Security type %d not supported", static_cast<int>(number));
}

bool SProtoV4Down::processSecurityMsg() {
  SecStateFn fn = secStateFn_;
  PLAT_ASSERTF(fn, "stateFn");
  // A completed exchange may switch the input to the framed stream.
  rdr::InStream* in = in_;
  if (!(this->*fn)()) return false;
  in->setCheckpoint();
  return true;
}

bool SProtoV4Down::processSecTypeChoice() {
  if (in_->nUnread() == 0 && !in_->check(false, 1)) return false;
  vlog.debug("processing security type message");
  uint32_t chosen = in_->readU8();
  if (std::find(secTypes_.begin(), secTypes_.end(), chosen) == secTypes_.end())
    throw PLAT_PROTOCOL_ERROR("Requested security type %d not offered", static_cast<int>(chosen));
  secTypes_.clear();
  vlog.info("Client requests security type %s(%d)", secTypeName(chosen).c_str(),
            static_cast<int>(chosen));
  createSecType(chosen);
  secStateFn_ = &SProtoV4Down::processSecTypeMsg;
  return true;
}

bool SProtoV4Down::processSecTypeMsg() {
  vlog.debug("processing security message");
  if (!secType_->processMsg()) return false;
  SSession* session = sconn_->session();
  if (!session || !session->hasAccess())
    throw qvauth::AuthDenied(LOC_TEXT("qvauth_error_access_denied"));
  secStateFn_ = nullptr;
  // The checkpoint first: securityCompleted may go on into later states.
  in_->setCheckpoint();
  sconn_->securityCompleted();
  return true;
}

bool SProtoV4Down::processQueryingMsg() {
  if (in_->nUnread() == 0 && !in_->check(false, 1)) return false;
  // Below 3.8 a client may already have sent ClientInit; it waits here,
  // unread, until the connection is approved.
  if (!sconn_->version().atLeast(3, 8)) {
    if (in_->nUnread() < 2) in_->check(false, 2);
    if (in_->nUnread() < 2) return false;
  }
  throw PLAT_PROTOCOL_ERROR("Bogus data from client while querying");
}

void SProtoV4Down::authSucceeded() {
  createMsgWriter();
  rdr::OutStream* out = sconn_->outStream();
  if (!sconn_->version().atLeast(3, 8)) {
    sconn_->suspendMsgs(false);
    if (secType_ && secType_->getNumber() == 1) return;
  }
  out->writeU32(0);
  out->flush();
}

void SProtoV4Down::writeConnFailed(const ConnClose& reason) {
  uint32_t code = reason.reason();
  if (!(code & ConnClose::kTellPeer) || (code & ConnClose::kOnlyWhenClear)) return;
  if (secState_ == kOffered) return;
  uint32_t state = sconn_->state();
  if (state != SConnection::kSecurity && state != SConnection::kQuerying) return;
  rdr::OutStream* out = sconn_->outStream();
  const Version& v = sconn_->version();
  bool v33 = v.major == 3 && v.minor == 3;
  if (secState_ == kNothingSent) {
    if (v33)
      out->writeU32(0);
    else
      out->writeU8(0);
  } else {
    out->writeU32(1);
    if (!v.atLeast(3, 8)) {
      out->flush();
      return;
    }
  }
  const char* text = (code & ConnClose::kReasonToPeer) && reason.detail()
                         ? reason.detail()
                         : LOC_TEXT("qvauth_error_auth_error");
  sconn_->writeString32(*out, text);
  out->flush();
}

void SProtoV4Down::serialise(rdr::OutStream& out) {
  // Only a finished security phase can be carried, as in version 5.
  if (secState_ != kSecDone) throw plat::Exception("the security phase is still running");
  out.writeU8(secType_ ? 1 : 0);
  if (!secType_) return;
  out.writeU32(secType_->getNumber());
  secType_->serialise(out);
}

void SProtoV4Down::unserialise(rdr::InStream& in) {
  secState_ = kSecDone;
  if (in.readU8() != 0) {
    secStateFn_ = nullptr;
    uint32_t number = in.readU32();
    secType_.reset();
    if (factory_) secType_ = factory_->create(number, *this);
    if (!secType_) throw plat::Exception("SSecType could not be unserialized");
    secType_->unserialise(in);
    vlog.info("Using security type %s(%d)", secTypeName(number).c_str(), static_cast<int>(number));
  }
  uint32_t state = sconn_->state();
  if (state >= SConnection::kClientInit && state <= SConnection::kNormal) createMsgWriter();
}

}  // namespace rfb
