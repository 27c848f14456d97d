#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/CAuthProto.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/OutStream.h"

namespace qvauth {

namespace {

plat::LogSrc vlog("CAuthProto");

}  // namespace

CAuthProtoCallback::~CAuthProtoCallback() = default;

CAuthProtoImpl::CAuthProtoImpl(CAuthProtoCallback& callback, CAuthFactoryMgr* factories)
    : callback_(callback), factories_(factories), expectMsgType_(msgTypeAuthRequest) {}

CAuthProtoImpl::~CAuthProtoImpl() = default;

bool CAuthProtoImpl::processMsg(int msgType) {
  if (!inMethod_) finished_.reset();
  if (msgType != expectMsgType_) throw PLAT_PROTOCOL_ERROR("invalid auth msg type %d", msgType);
  if (msgType == msgTypeAuthRequest) return processRequest();

  PLAT_ASSERT(auth_);
  struct InMethod {
    bool& flag;
    ~InMethod() { flag = false; }
  } guard{inMethod_};
  inMethod_ = true;
  return auth_->processMsg();
}

bool CAuthProtoImpl::processRequest() {
  rdr::InStream& in = callback_.getInStream();
  uint8_t flag = in.readU8();
  AuthOffers offers;
  offers.read(in);
  // Everything is read before anything is acted on, so a short read can
  // run the whole step again.
  if (flag == 0) {
    vlog.debug("Server reports authentication complete");
    offers_.clear();
    callback_.authDone();
    return true;
  }
  if (flag != 1) throw PLAT_PROTOCOL_ERROR("invalid auth request flag %d", flag);
  offers_ = std::move(offers);

  const AuthOffer* chosen = nullptr;
  for (const AuthOffer& o : offers_) {
    vlog.debug("Server offers auth method %s(%d)", authMethodName(o.method).c_str(),
               static_cast<int>(o.method));
    if (!chosen && methods_.contains(o.method) && factories_ && factories_->isRegistered(o.method))
      chosen = &o;
  }
  if (!chosen) throw NoMatchingAuthMethods();

  uint32_t method = chosen->method;
  vlog.info("Choosing auth method %s(%d)", authMethodName(method).c_str(),
            static_cast<int>(method));
  rdr::OutStream& out = callback_.startMsg(msgTypeAuthChoice);
  out.writeU16(static_cast<uint16_t>(method));
  callback_.endMsg(true);

  chosen_ = method;
  auth_ = factories_->create(method, *this);
  expectMsgType_ = msgTypeAuthExchange;

  rdr::MemInStream data(chosen->data.data(), static_cast<int32_t>(chosen->data.size()));
  struct InMethod {
    bool& flag;
    ~InMethod() { flag = false; }
  } guard{inMethod_};
  inMethod_ = true;
  try {
    auth_->start(data);
  } catch (const rdr::EndOfStream&) {
    throw plat::ProtocolError("AuthRequest method data too short");
  }
  return true;
}

void CAuthProtoImpl::authDone(bool keep) {
  PLAT_ASSERTF(expectMsgType_ == msgTypeAuthExchange, "expectMsgType == msgTypeAuthExchange");
  if (!keep && auth_) methods_.remove(auth_->number());
  expectMsgType_ = msgTypeAuthRequest;
  finished_ = std::move(auth_);
}

}  // namespace qvauth
