/*
 * Builds and tears down a session that reaches a scripted server over loopback with its security
 * features enabled. The constructor makes and enables the features, then registers the session and
 * its module; the destructor undoes both registrations and clears the global dialog factory and
 * resolver.
 */
#include "Ra4SessionFixture.h"

#include <gtest/gtest.h>

#include <memory>

#include "ClientFixture.h"
#include "V5ServerSuite.h"
#include "io/IpResolver.h"

namespace cmisctest {

namespace {

std::unique_ptr<crypto::RsaPrivateKeyStore> makeMemoryStore(
    crypto::RsaPrivateKeyStore::Callback* cb) {
  return std::make_unique<rfbsectest::MemoryKeyStore>(&rfbsectest::testKey(1), cb);
}

}  // namespace

plat::SharedPtr<vwr::ServerRec> loopbackRecord() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// Initialisers run in the order the members are declared, so userPasswd and keys exist when
// securityRA takes them.
Ra4Session::Ra4Session(const MoreFeatures& makeMore)
    : userPasswd(std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release()),
      keys(std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &makeMemoryStore).release()),
      securityRA(std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release()),
      more(makeMore ? makeMore(mgr, userPasswd) : std::vector<vwr::CFeature*>()),
      session(&owner, loopbackRecord()) {
  rfbtest::useEnglishTexts();
  cmisc::UserPasswdDlgFactory::install(&passwdDlgs);
  session.setVerifier(&verifier);
  for (vwr::CFeature* f : std::vector<vwr::CFeature*>{userPasswd, keys, securityRA})
    f->setEnabled(true);
  for (vwr::CFeature* f : more) f->setEnabled(true);
  mgr.registerSession(&session, true);
  module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
  session.registerModule(&module, true);
  session.setAutoReconnectAllowed(false);
}

Ra4Session::~Ra4Session() {
  session.registerModule(&module, false);
  mgr.registerSession(&session, false);
  // passwdDlgs dies with this object, so the global factory must not keep pointing at it.
  cmisc::UserPasswdDlgFactory::install(nullptr);
  io::IpResolverMgr::resetInstance();
}

void Ra4Session::finish() {
  // Closing comes first: a script that reads until the client goes would otherwise keep wait()
  // blocked.
  session.close(false, true);
  vwrtest::settle(loop);
  EXPECT_TRUE(server.wait()) << server.error();
}

}  // namespace cmisctest
