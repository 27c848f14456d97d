#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "FakeUserPasswdDlgs.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "io/FdManager.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace cmisctest {

// A record naming 127.0.0.1.
plat::SharedPtr<vwr::ServerRec> loopbackRecord();

// A session to 127.0.0.1 with the application's security features
// ("UserPasswd", "RsaKeyEnt" with the viewer's fixed test key in memory,
// "SecurityRA") and the features under test that `more` makes, all enabled,
// over loopback TCP to the scripted server; every server identity is
// accepted, password prompts go to a recording factory, and the session
// does not reconnect by itself.
struct Ra4Session {
  using MoreFeatures =
      std::function<std::vector<vwr::CFeature*>(vwr::CFeatureMgr&, cmisc::CFeatureUserPasswd*)>;

  explicit Ra4Session(const MoreFeatures& more = nullptr);
  ~Ra4Session();
  Ra4Session(const Ra4Session&) = delete;
  Ra4Session& operator=(const Ra4Session&) = delete;

  bool runUntil(const std::function<bool()>& done, int32_t ms = 20000) {
    return vwrtest::runUntil(loop, done, ms);
  }
  // Closes the session at once and waits for the server's script.
  void finish();

  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  FakeUserPasswdDlgs passwdDlgs;
  vwrtest::AcceptingVerifier verifier;
  vwr::CFeatureMgr mgr;
  cmisc::CFeatureUserPasswd* userPasswd;
  cmisc::CFeatureRsaKeyEnt* keys;
  cmisc::CFeatureSecurityRA* securityRA;
  std::vector<vwr::CFeature*> more;  // made by `more`, owned by the manager
  vwr::CSession session;
  vwrtest::RecordingModule module{&session, "m", &trace};
  rfbtest::ScriptedRfbServer server{rfbtest::ScriptedRfbServer::Transport::Loopback};
};

}  // namespace cmisctest
