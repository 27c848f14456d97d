/*
 * Serves the server side of the single sign-on method as a small state machine driven by
 * processMsg(). readPackages() collects the packages shared with the viewer in common_,
 * nextPackage() takes them from the front and announces one, and readToken() then passes the
 * viewer's tokens to the current acceptor_. A failed package leads back to nextPackage(), and the
 * attempt ends with a session or with an empty package name. A null state_ means that the method
 * is over.
 */
#include "sso/SAuthSSO.h"

#include <algorithm>
#include <cstring>

#include "loc/Localize.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace sso {

namespace {

plat::LogSrc vlog("SAuthSSO");

plat::BoolParameter gStopIfPackageFails(
    "StopSsoIfAuthPackageFails",
    "If authentication fails using one SSPI package then stop authenticating", true);

// Takes the place of a token length in both directions, which leaves 0 to 65534 for lengths.
constexpr uint16_t kAbandon = 0xFFFF;

}  // namespace

plat::BoolParameter& stopSsoIfAuthPackageFailsParam() { return gStopIfPackageFails; }

SAuthSSO::SAuthSSO(qvauth::SAuthConn& conn, AcceptorFactory& acceptors)
    : SAuth(qvauth::authMethodSingleSignOn, conn), acceptors_(acceptors) {}

SAuthSSO::~SAuthSSO() {
  acceptor_.reset();
  token_.reset();
}

bool SAuthSSO::processMsg(int) {
  // state_ is null once the method has ended either way, so a late message is a protocol error.
  if (!state_) throw PLAT_PROTOCOL_ERROR("unexpected SSO msg");
  try {
    if (!(this->*state_)()) return false;
  } catch (const rdr::BlockException&) {
    // Goes back to the last checkpoint, so the state function reads its message again from the
    // start when more input arrives. State functions must therefore not change members before a
    // read that can block.
    in().rewind();
    return false;
  }
  in().setCheckpoint();
  return true;
}

bool SAuthSSO::readPackages() {
  // Each name is at most 256 bytes: the count bounds what is held.
  const uint16_t n = in().readU16();
  // Names are held locally until the last one is read; if the third of three blocks, common_ is
  // still empty and the retry adds no name twice.
  std::vector<plat::String> offered;
  for (uint16_t i = 0; i < n; i++) offered.push_back(in().readString8(true));
  const std::vector<plat::String> ours = acceptors_.packages();
  vlog.debug("Client supports %d package(s), server supports %d", static_cast<int>(n),
             static_cast<int>(ours.size()));
  for (const plat::String& name : offered) {
    vlog.debug("Client package \"%s\"", name.c_str());
    appendCommon(ours, name, common_);
  }
  // Must precede nextPackage(), which sets state_ to null when nothing can be tried; setting it
  // afterwards would revive a finished method.
  state_ = &SAuthSSO::readToken;
  nextPackage();
  return true;
}

void SAuthSSO::nextPackage() {
  while (!common_.empty()) {
    plat::String name = common_.front();
    common_.pop_front();
    vlog.debug("Trying: %s", name.c_str());
    acceptor_.reset();
    std::optional<plat::String> principal;
    try {
      acceptor_ = acceptors_.createAcceptor(&conn_, name.c_str());
      // Both calls can throw, and nothing has been written to the viewer yet, so a package that
      // fails here is skipped without the viewer seeing it.
      principal = acceptor_->servicePrincipalName();
    } catch (const plat::Exception& e) {
      vlog.info("Retrying: %s", e.msg());
      acceptor_.reset();
      continue;
    }
    vlog.debug("Principal: %s", principal ? principal->c_str() : "<null>");
    rdr::OutStream& out = conn_.startMsg();
    out.writeString8(name.c_str());
    out.writeU8(principal ? 0 : 1);
    if (principal) out.writeString8(principal->c_str());
    conn_.endMsg(true);
    state_ = &SAuthSSO::readToken;
    return;
  }
  vlog.info("Ending SSO attempt, no credentials established");
  rdr::OutStream& out = conn_.startMsg();
  // An empty name where a package name is expected tells the viewer that no package is left.
  out.writeString8("");
  conn_.endMsg(false);
  acceptor_.reset();
  state_ = nullptr;
  setDone(false);
  conn_.authenticated(nullptr);
}

bool SAuthSSO::readToken() {
  // Once a length has been read the reader is no longer idle, so a resumed call goes on collecting
  // the same token.
  if (token_.idle()) {
    vlog.debug("Process token");
    const uint16_t length = in().readU16();
    if (length == kAbandon) {
      vlog.debug("Authentication failed");
      nextPackage();
      return true;
    }
    // A u16 length: at most 65534 bytes are held.
    token_.init(&in(), length);
  }
  const rdr::ByteReader::Data data = token_.getData(false);
  if (!data.ptr) return false;
  vlog.debug("Read %d-byte token", static_cast<int>(data.length));
  plat::MBuf reply;
  reply.setSecure(true);
  try {
    if (!acceptor_) throw plat::Exception("No package chosen");
    std::unique_ptr<qvauth::SSession> session =
        acceptToken(*acceptor_, static_cast<size_t>(data.length), data.ptr, reply, vlog);
    token_.abort();
    // An empty reply is not sent: its length of 0 would read as the success code. The last real
    // token goes out before that code.
    if (!reply.empty()) sendToken(reply);
    if (session) {
      rdr::OutStream& out = conn_.startMsg();
      out.writeU16(0);
      conn_.endMsg(false);
      acceptor_.reset();
      common_.clear();
      state_ = nullptr;
      setDone(true);
      conn_.authenticated(std::move(session));
    }
  } catch (const rdr::BlockException&) {
    // Caught ahead of plat::Exception so that a wait for input reaches processMsg() and is not
    // counted as a failed package.
    throw;
  } catch (const plat::Exception& e) {
    token_.abort();
    const bool final = isFinalFailure(e);
    vlog.info(final ? "Failed: %s" : "Retrying: %s", e.msg());
    sendRetry();
    // With common_ emptied, the nextPackage() below finds nothing to try and ends the attempt;
    // otherwise it goes on to the next shared package.
    if (final && gStopIfPackageFails) common_.clear();
    nextPackage();
  }
  return true;
}

void SAuthSSO::sendToken(const plat::MBuf& token) {
  vlog.debug("Send %d-byte token", static_cast<int>(token.size()));
  rdr::OutStream& out = conn_.startMsg();
  out.writeU16(static_cast<uint16_t>(token.size()));
  out.writeBytes(token.data(), token.size());
  conn_.endMsg(true);
}

void SAuthSSO::sendRetry() {
  rdr::OutStream& out = conn_.startMsg();
  out.writeU16(kAbandon);
  conn_.endMsg(false);
}

SAuthSSOFactory::SAuthSSOFactory(qvauth::SAuthFactoryMgr* mgr, AcceptorFactory& acceptors)
    : SAuthFactory(mgr, qvauth::authMethodSingleSignOn), acceptors_(acceptors) {}

SAuthSSOFactory::~SAuthSSOFactory() = default;

std::unique_ptr<qvauth::SAuth> SAuthSSOFactory::create(uint32_t, qvauth::SAuthConn& conn,
                                                       const std::vector<uint8_t>&) {
  // The acceptor factory is passed on by reference, so it must outlive the methods created here.
  return std::make_unique<SAuthSSO>(conn, acceptors_);
}

}  // namespace sso
