#include "entVwr/CModuleZitherAbBeckon.h"

#include <cstring>

#include "bkVwr/BkVwrOperations.h"
#include "bkVwr/CModuleZitherBeckon.h"
#include "hostedremoteaccess/CCredentials.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace entVwr {

namespace {
plat::LogSrc vlog("CModuleZitherAbBeckon");

constexpr size_t kMaxText = 255;

std::string readText(rdr::InStream& in) {
  try {
    return in.readString8().c_str();
  } catch (const rdr::BlockException&) {
    // Not all there yet: the channel reads the message again when it is.
    throw;
  } catch (const plat::Exception&) {
    // The payload ends inside a length byte or the text it announces.
    throw plat::ProtocolError("closeTempSession: a text runs past the payload");
  }
}
}  // namespace

void writeCloseTempSession(rdr::OutStream& out, const CloseTempSession& m) {
  for (const std::string* t : {&m.teamId, &m.reason, &m.sessionId})
    if (t->size() > kMaxText) throw plat::Exception("closeTempSession: a text is too long");
  for (const std::string* t : {&m.teamId, &m.reason, &m.sessionId}) out.writeString8(t->c_str());
}

CloseTempSession readCloseTempSession(rdr::InStream& in) {
  CloseTempSession m;
  m.teamId = readText(in);
  m.reason = readText(in);
  m.sessionId = readText(in);
  if (m.reason != "ViewerClosed" && m.reason != "ServerClosed" && m.reason != "Unexpected")
    throw plat::ProtocolError("closeTempSession: unknown close reason");
  if (m.sessionId.empty()) throw plat::ProtocolError("closeTempSession: no session id");
  if (!bkVwr::validTeamId(m.teamId.c_str()))
    throw plat::ProtocolError("closeTempSession: the team id is not valid");
  return m;
}

CModuleZitherAbBeckon::CModuleZitherAbBeckon(vwr::CSession* session, io::MsgIpc* ipc,
                                             bkVwr::CModuleZitherBeckon* beckon)
    : CModule(session), ipc_(ipc), beckon_(beckon) {
  if (ipc_) ipc_->addReader("reloadCreds", this);
  if (beckon_) beckon_->setGoneCallback([this] { beckonModuleGone(); });
}

CModuleZitherAbBeckon::~CModuleZitherAbBeckon() {
  // The Beckon module may outlive this one: it must not call back here.
  bkVwr::CModuleZitherBeckon* beckon = beckon_;
  beckonModuleGone();
  if (beckon) beckon->setGoneCallback(nullptr);
  if (ipc_) ipc_->removeReader(this);
}

void CModuleZitherAbBeckon::beckonModuleGone() {
  bkVwr::CModuleZitherBeckon* beckon = beckon_;
  beckon_ = nullptr;
  if (!beckon || sent_ || !ipc_) return;
  const plat::SharedPtr<bkVwr::BkVwrSession>& s = beckon->engine().session();
  if (!s.get() || !*s->sessionId()) return;
  CloseTempSession m{s->teamId(), beckon->engine().closeReason(), s->sessionId()};
  try {
    rdr::OutStream& out = ipc_->writeMsg("closeTempSession");
    writeCloseTempSession(out, m);
    ipc_->endMsg(true);
    sent_ = true;
  } catch (const plat::Exception& e) {
    // The pipe is gone: the session then ends at the service's own expiry.
    vlog.error("Cannot ask the address book to close the Beckon session: %s", e.msg());
  }
}

bool CModuleZitherAbBeckon::readMsg(const char* name, rdr::InStream&, io::MsgIpc*) {
  if (std::strcmp(name, "reloadCreds") != 0 || !beckon_) return true;
  vlog.debug("Reloading Beckon credentials...");
  plat::SharedPtr<hostedremoteaccess::CCredentials> creds = beckon_->engine().credentials();
  if (creds.get()) creds->reload();
  return true;
}

CFeatureZitherAbBeckon::CFeatureZitherAbBeckon(vwr::CFeatureMgr* manager, vwr::CFeature* beckon,
                                               PipeGetter pipe)
    : CFeature("AbBeckon", manager), beckon_(beckon), pipe_(std::move(pipe)) {}

CFeatureZitherAbBeckon::~CFeatureZitherAbBeckon() = default;

void CFeatureZitherAbBeckon::createModule(vwr::CSession* session) {
  auto* beckon =
      beckon_ ? dynamic_cast<bkVwr::CModuleZitherBeckon*>(beckon_->findModule(session)) : nullptr;
  registerModule(
      std::make_unique<CModuleZitherAbBeckon>(session, pipe_ ? pipe_() : nullptr, beckon));
}

}  // namespace entVwr
