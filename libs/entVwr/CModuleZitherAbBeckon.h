#pragma once

#include <functional>
#include <string>

#include "io/MsgIpc.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace bkVwr {
class CModuleZitherBeckon;
}

namespace entVwr {

// What "closeTempSession" carries: three texts of one length byte each
// (at most 255 bytes), the team id, the close reason and the session id.
struct CloseTempSession {
  std::string teamId;
  std::string reason;
  std::string sessionId;
};
// Throws plat::Exception for a text over 255 bytes (nothing written).
void writeCloseTempSession(rdr::OutStream& out, const CloseTempSession& message);
// The whole payload must be there: a truncated one, a length that runs past
// its end, a reason not of the three, an empty
// session id or a team id that cannot go into a path throw
// plat::ProtocolError.
CloseTempSession readCloseTempSession(rdr::InStream& in);

// The connection process's link between a Beckon session and the address
// book over the launch pipe: "reloadCreds" makes the session's cloud
// credentials reload, and once the Beckon module goes with a session id,
// "closeTempSession" asks the address book to delete the session.
class CModuleZitherAbBeckon : public vwr::CModule, private io::MsgIpc::Reader {
 public:
  // ipc (the launch pipe) and beckon are not owned; either may be null.
  CModuleZitherAbBeckon(vwr::CSession* session, io::MsgIpc* ipc,
                        bkVwr::CModuleZitherBeckon* beckon);
  ~CModuleZitherAbBeckon() override;

  // Sends "closeTempSession" for the Beckon module, which is going (once).
  void beckonModuleGone();
  bool sent() const { return sent_; }

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  io::MsgIpc* ipc_;
  bkVwr::CModuleZitherBeckon* beckon_;
  bool sent_ = false;
};

// "AbBeckon": a CModuleZitherAbBeckon beside each session, given the
// session's Beckon module (of the Beckon feature, which is made first).
class CFeatureZitherAbBeckon : public vwr::CFeature {
 public:
  using PipeGetter = std::function<io::MsgIpc*()>;
  CFeatureZitherAbBeckon(vwr::CFeatureMgr* manager, vwr::CFeature* beckon, PipeGetter pipe);
  ~CFeatureZitherAbBeckon() override;

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  vwr::CFeature* beckon_;
  PipeGetter pipe_;
};

}  // namespace entVwr
