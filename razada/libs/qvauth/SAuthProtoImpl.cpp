#include "qvauth/SAuthProtoImpl.h"

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/QvauthStrings.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/ConnClose.h"

namespace qvauth {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("SAuthProtoImpl");

}  // namespace

// Marks the time a method spends handling a message of its own.
class SAuthProtoImpl::InMethod {
 public:
  explicit InMethod(SAuthProtoImpl& p) : p_(p), was_(p.inMethod_) { p_.inMethod_ = true; }
  ~InMethod() { p_.inMethod_ = was_; }

 private:
  SAuthProtoImpl& p_;
  bool was_;
};

SAuthProtoImpl::SAuthProtoImpl(SAuthProtoCallback& callback, SAuthFactoryMgr& mgr)
    : callback_(callback), mgr_(mgr), expectMsgType_(msgTypeAuthChoice) {}

SAuthProtoImpl::~SAuthProtoImpl() {
  auth_.reset();
  session_.reset();
}

const plat::StringSet& SAuthProtoImpl::ioProperties() const { return callback_.authIoProperties(); }

rdr::OutStream& SAuthProtoImpl::startMsg() { return callback_.startAuthMsg(msgTypeAuthExchange); }

void SAuthProtoImpl::start() {
  mgr_.usableFlows(flows_, ioProperties());
  if (flows_.hasEmptyFlow()) {
    vlog.info("No auth required");
    session_ = mgr_.createNoneSession();
  }
  offer();
}

void SAuthProtoImpl::offer() {
  if (flows_.hasEmptyFlow()) {
    // Complete: any further method message is out of place.
    expectMsgType_ = 0;
    std::unique_ptr<rfb::SSession> done(session_.release());
    callback_.authenticated(std::move(done));
    return;
  }
  offers_.clear();
  verifierNames_ = flows_.firstStepNames();
  for (std::size_t i = 0; i < flows_.size();) {
    uint32_t method = flows_[i].front().method;
    SAuthFactory* factory = mgr_.factory(method);
    rdr::MemOutStream data;
    if (!factory || !factory->offer(method, *this, data)) {
      flows_.erase(i);
      continue;
    }
    offers_.add(method, std::vector<uint8_t>(data.data(), data.data() + data.length()));
    vlog.info("Offering auth method %s(%d) [required=%d]", authMethodName(method).c_str(),
              static_cast<int>(method), 1);
    i++;
  }
  if (offers_.empty())
    throw rfb::ConnClose(LOC_TEXT(failed_.empty() ? "qvauth_no_auth_methods_initial"
                                                  : "qvauth_no_auth_methods_left"),
                         "NoAuthMethods", rfb::ConnClose::kAuth);
  rdr::OutStream& out = callback_.startAuthMsg(msgTypeAuthRequest);
  out.writeU8(1);
  offers_.write(out);
  callback_.endAuthMsg(true);
  expectMsgType_ = msgTypeAuthChoice;
}

bool SAuthProtoImpl::processMsg(int type) {
  if (type != expectMsgType_) throw PLAT_PROTOCOL_ERROR("invalid auth msg type %d", type);
  if (type == msgTypeAuthExchange) {
    InMethod guard(*this);
    bool done = auth_->processMsg(type);
    if (done && auth_->complete()) methodFinished();
    return done;
  }
  PLAT_ASSERTF(!auth_, "!auth");
  rdr::InStream& in = callback_.authInStream();
  uint32_t method = in.readU16();
  const AuthOffer* chosen = offers_.find(method);
  if (!chosen) throw PLAT_PROTOCOL_ERROR("selected method was not offered");
  vlog.info("Client chose auth method %s(%d)", authMethodName(method).c_str(),
            static_cast<int>(method));
  std::vector<uint8_t> data = chosen->data;
  offers_.clear();
  expectMsgType_ = msgTypeAuthExchange;
  verifierNames_ = flows_.firstStepNames(method);
  auth_ = mgr_.create(method, *this, data);
  if (!auth_) throw plat::ExceptionFmt("auth method %d not supported", static_cast<int>(method));
  auth_->start();
  return true;
}

void SAuthProtoImpl::authenticated(std::unique_ptr<SSession> session) {
  PLAT_ASSERTF(expectMsgType_ == msgTypeAuthExchange, "expectMsgType == msgTypeAuthExchange");
  if (session_)
    session_->merge(*session);
  else
    session_ = std::move(session);
  if (inMethod_) return;
  try {
    methodFinished();
  } catch (const rfb::ConnClose& e) {
    callback_.authClose(e);
  } catch (const plat::Exception& e) {
    callback_.authClose(rfb::ConnClose(e.msg(), e.type(), rfb::ConnClose::kError));
  }
}

void SAuthProtoImpl::methodFinished() {
  if (auth_->succeeded()) {
    PLAT_ASSERTF(session_, "session");
    // A session from a source that no flow step names (a method handing
    // back another verifier's session) authenticates nobody here.
    const char* source = session_->lastSource();
    uint32_t method = auth_->number();
    if (!flows_.advance(method, source)) {
      vlog.error("Auth method %s(%d) authenticated through \"%s\", which no flow names",
                 authMethodName(method).c_str(), static_cast<int>(method), source ? source : "");
      throw AuthFailure(LOC_TEXT("qvauth_error_auth_error"));
    }
  } else if (!auth_->retryAllowed()) {
    failed_.push_back(auth_->number());
    flows_.dropContaining(failed_);
  }
  verifierNames_.clear();
  auth_.reset();
  offer();
}

std::unique_ptr<SAuthProto> SAuthProtoFactoryImpl::create(SAuthProtoCallback& callback) {
  return std::make_unique<SAuthProtoImpl>(callback, mgr_);
}

}  // namespace qvauth
