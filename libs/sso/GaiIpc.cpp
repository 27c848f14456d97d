/*
 * Carries Kerberos acceptor calls over a message channel and answers them at the far end. A GaiIpc
 * call writes a "gss" message and blocks in request() until readMsg() has stored the reply in the
 * object's members, which hold one reply at a time. RootCoprocessGssBase passes a request to
 * serveGssRequest(), and readGssResult() decodes the reply, so those two must agree on the order
 * of fields. RootSecAcceptorFactory uses its contexts directly, without the channel, and turns a
 * completed handshake into a session.
 */
#include "sso/GaiIpc.h"

#include "loc/Localize.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/Permissions.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "sysauth/PasswordChecks.h"

namespace sso {

namespace {

plat::LogSrc vlog("GaiIpc");

enum : uint8_t { kError = 0, kNew = 1, kDelete = 2, kAccept = 3 };

void writeToken(rdr::OutStream& out, const plat::MBuf& token) {
  out.writeU16(static_cast<uint16_t>(token.size()));
  out.writeBytes(token.data(), token.size());
}

}  // namespace

// The arguments are read before the try block, so a stream that fails in mid-request passes its
// exception up and gets no reply. An accept of 3 bytes for context 5 is u8 3, u32 5, u16 3 and the
// token: 10 bytes.
void serveGssRequest(GssAcceptorImpl& impl, rdr::InStream& in, rdr::OutStream& out) {
  const uint8_t request = in.readU8();
  uint32_t id = 0;
  plat::MBuf token;
  token.setSecure(true);
  if (request == kDelete || request == kAccept) id = in.readU32();
  if (request == kAccept) {
    const uint16_t length = in.readU16();
    token.assign(0, nullptr, length);
    in.copyBytes(token.data(), length);
  }
  try {
    switch (request) {
      case kNew:
        id = impl.newContext();
        out.writeU8(kNew);
        out.writeU32(id);
        return;
      case kDelete:
        impl.deleteContext(id);
        out.writeU8(kDelete);
        return;
      case kAccept: {
        AcceptResult r;
        const bool complete = impl.accept(id, token.size(), token.data(), r);
        // Checked before the first byte of the reply is written, so the handler below can still
        // write an error reply in its place. 65535 is the most the u16 length can hold.
        if (r.output.size() > 0xFFFF) throw plat::Exception("Acceptor token too long");
        out.writeU8(kAccept);
        writeToken(out, r.output);
        out.writeU8(complete ? 1 : 0);
        if (complete) {
          out.writeString(r.principal.c_str(), kMaxGssName);
          out.writeString(r.userName.c_str(), kMaxGssName);
          out.writeU32(r.flags);
          // The count is one byte, so messages past the first 255 are dropped.
          const size_t n = std::min<size_t>(r.messages.size(), 255);
          out.writeU8(static_cast<uint8_t>(n));
          for (size_t i = 0; i < n; i++) out.writeString(r.messages[i].c_str(), kMaxGssMessage);
        }
        return;
      }
      default:
        throw plat::ExceptionFmt("Bad msg %d", request);
    }
  } catch (const plat::Exception& e) {
    out.writeU8(kError);
    out.writeString(e.msg(), kMaxGssName);
  }
}

uint8_t readGssResult(rdr::InStream& in, uint32_t& id, AcceptResult& result) {
  const uint8_t kind = in.readU8();
  switch (kind) {
    case kError:
      throw plat::Exception(in.readString(kMaxGssName).c_str());
    case kNew:
      id = in.readU32();
      break;
    case kDelete:
      break;
    case kAccept: {
      const uint16_t length = in.readU16();
      result.output.assign(0, nullptr, length);
      in.copyBytes(result.output.data(), length);
      result.complete = in.readU8() != 0;
      // Emptied on each accept reply, so an unfinished handshake cannot show the name or flags of
      // an earlier one.
      result.principal.clear();
      result.userName.clear();
      result.messages.clear();
      result.flags = 0;
      if (result.complete) {
        result.principal = in.readString(kMaxGssName).c_str();
        result.userName = in.readString(kMaxGssName).c_str();
        result.flags = in.readU32();
        const uint8_t n = in.readU8();
        for (uint8_t i = 0; i < n; i++)
          result.messages.emplace_back(in.readString(kMaxGssMessage).c_str());
      }
      break;
    }
    default:
      throw plat::ExceptionFmt("GaiIpc bad result msg %d", kind);
  }
  return kind;
}

GaiIpc::GaiIpc(io::MsgIpc& channel) : channel_(channel) {
  channel_.addReader("gssResult", this);
  setChannel(&channel_);
}

GaiIpc::~GaiIpc() = default;

// Sends the message its caller has begun. error_ is cleared before the wait because readMsg() sets
// it during the wait; the failure is then thrown here, to the caller of the acceptor method.
void GaiIpc::request() {
  channel_.endMsg(true);
  error_.reset();
  channel_.waitForMsg("gssResult");
  if (error_) throw plat::Exception(error_->c_str());
}

bool GaiIpc::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  try {
    readGssResult(in, id_, result_);
  } catch (const rdr::EndOfStream&) {
    // A stream that has ended is not an answer and goes up to the channel; other plat::Exceptions
    // are kept for request() to throw.
    throw;
  } catch (const plat::Exception& e) {
    error_ = e.msg();
  }
  return true;
}

uint32_t GaiIpc::newContext() {
  channel_.writeMsg("gss").writeU8(kNew);
  request();
  return id_;
}

void GaiIpc::deleteContext(uint32_t id) {
  rdr::OutStream& out = channel_.writeMsg("gss");
  out.writeU8(kDelete);
  out.writeU32(id);
  request();
}

// The length is checked before writeMsg(), so a refused token leaves no message begun. Results are
// moved out of result_, and flags are given as 0 until the handshake is complete.
bool GaiIpc::accept(uint32_t id, size_t length, const uint8_t* token, AcceptResult& out) {
  if (length > kMaxChannelToken) throw plat::ExceptionFmt("Token of %zu bytes is too long", length);
  rdr::OutStream& o = channel_.writeMsg("gss");
  o.writeU8(kAccept);
  o.writeU32(id);
  o.writeU16(static_cast<uint16_t>(length));
  o.writeBytes(token, static_cast<int32_t>(length));
  request();
  out.output = std::move(result_.output);
  result_.output.setSecure(true);
  out.complete = result_.complete;
  out.principal = std::move(result_.principal);
  out.userName = std::move(result_.userName);
  out.flags = result_.complete ? result_.flags : 0;
  out.messages = std::move(result_.messages);
  result_.messages.clear();
  return out.complete;
}

RootCoprocessGssBase::RootCoprocessGssBase(io::MsgIpc& channel, GssAcceptorImpl& impl)
    : channel_(channel), impl_(impl) {
  channel_.addReader("gss", this);
  setChannel(&channel_);
}

RootCoprocessGssBase::~RootCoprocessGssBase() = default;

bool RootCoprocessGssBase::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  rdr::FramedOutStream& out = channel_.writeMsg("gssResult");
  serveGssRequest(impl_, in, out);
  channel_.endMsg(true);
  return true;
}

// GaiDirect is the first base, so it is built before the service that refers to it and destroyed
// after it.
RootCoprocessGss::RootCoprocessGss(io::MsgIpc& channel)
    : GaiDirect(), RootCoprocessGssBase(channel, static_cast<GaiDirect&>(*this)) {}

RootCoprocessGss::~RootCoprocessGss() = default;

// Owns one context, made in the constructor and deleted in the destructor. The context lives in
// the factory's GaiDirect, so the factory must outlive its acceptors.
class RootSecAcceptorFactory::RootGssAcceptor : public Acceptor {
 public:
  explicit RootGssAcceptor(GaiDirect& impl) : impl_(impl), id_(impl.newContext()) {}
  ~RootGssAcceptor() override {
    try {
      // An exception leaving a destructor would end the process, so a failed delete is ignored.
      impl_.deleteContext(id_);
    } catch (const plat::Exception&) {
    }
  }
  std::optional<plat::String> servicePrincipalName() override {
    return sso::servicePrincipalName();
  }
  std::unique_ptr<qvauth::SSession> accept(size_t length, const uint8_t* token,
                                           plat::MBuf& out) override {
    AcceptResult r;
    const bool complete = impl_.accept(id_, length, token, r);
    // Handed over before the test, since a token may have to reach the peer whether or not the
    // handshake is complete; nullptr means it is not.
    out = std::move(r.output);
    if (!complete) return nullptr;
    // No session without an account behind it, whatever PAM says.
    if (r.userName.empty())
      throw qvauth::AuthDenied(LOC_TEXT("sysauth_auth_account_error_general"));
    sysauth::checkUserAccount(r.userName.c_str());
    return std::make_unique<qvauth::SSessionWithPerms>(r.userName.c_str(), "SingleSignOn",
                                                       qvauth::Permissions("d"));
  }

 private:
  GaiDirect& impl_;
  uint32_t id_;
};

RootSecAcceptorFactory::RootSecAcceptorFactory() = default;
RootSecAcceptorFactory::~RootSecAcceptorFactory() = default;

std::vector<plat::String> RootSecAcceptorFactory::packages() {
  return {plat::String(kKerberosPackage)};
}

std::unique_ptr<Acceptor> RootSecAcceptorFactory::createAcceptor(const qvauth::SConn*,
                                                                 const char* package) {
  // The null test comes first, as a std::string cannot be built from a null pointer. The match is
  // exact, case included.
  if (!package || std::string(package) != kKerberosPackage)
    throw plat::ExceptionFmt("Unknown package \"%s\"", package ? package : "");
  return std::make_unique<RootGssAcceptor>(impl_);
}

}  // namespace sso
