#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingCallback.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CSecTypeFactoryMgr.h"
#include "vwr/SecNegotiation.h"

namespace {

plat::StringSet props(std::initializer_list<const char*> names) {
  plat::StringSet s;
  for (const char* n : names) s.insert(plat::String(n));
  return s;
}

TEST(SecNegotiation, EncryptionLevelFollowsTheTransport) {
  struct Case {
    int setting;
    bool requiresEnc;
    int level;
  };
  const Case cases[] = {{0, false, 0}, {0, true, 2},  {1, true, 1}, {3, true, 2},
                        {4, true, 2},  {4, false, 4}, {5, true, 5}};
  for (const Case& c : cases) {
    plat::StringSet p = c.requiresEnc ? props({"requiresEnc"}) : props({});
    EXPECT_EQ(vwr::encryptionLevel(c.setting, p), c.level) << c.setting << " " << c.requiresEnc;
  }
}

struct SuiteCase {
  int level;
  std::vector<const char*> properties;
  qvutil::SecNums suites;
};

TEST(SecNegotiation, CipherSuitesByLevelAndTransport) {
  rfbtest::NoCipherFactory any;
  rfbsec::CCipherFactoryMgr all;
  for (uint32_t s : {0x0602u, 0x0202u, 0x0F03u, 0x0703u, 0x0B03u, 0x0303u, 0x0402u, 0x0C03u,
                     0x0403u, 0x0101u, 0x0204u, 0x0001u})
    all.registerFactory(s, &any);
  const SuiteCase cases[] = {
      // Plain TCP: no PSK suites, nothing without strength.
      {0, {}, {0x0202, 0x0B03, 0x0303, 0x0204}},
      {3, {}, {0x0202, 0x0B03, 0x0303, 0x0204}},
      {1, {}, {0x0B03, 0x0303}},
      {2, {}, {0x0202, 0x0B03, 0x0303}},
      {4, {}, {0x0204, 0x0202, 0x0B03, 0x0303}},
      // Only PSK suites over a transport that requires them.
      {0, {"requiresPsk"}, {0x0602, 0x0402, 0x0F03, 0x0703, 0x0C03, 0x0403}},
      {1, {"requiresPsk"}, {0x0F03, 0x0703, 0x0C03, 0x0403}},
      // A secure transport adds the suite without strength; an identified
      // peer the null suite.
      {0, {"secureTransport"}, {0x0202, 0x0B03, 0x0303, 0x0101, 0x0204}},
      {0, {"secureTransport", "peerIdVerified"}, {0x0202, 0x0B03, 0x0303, 0x0101, 0x0204, 0x0001}},
      {0, {"peerIdVerified"}, {0x0202, 0x0B03, 0x0303, 0x0204}},
      {5, {}, {}},
  };
  for (const SuiteCase& c : cases) {
    plat::StringSet p;
    for (const char* n : c.properties) p.insert(plat::String(n));
    qvutil::SecNums out{99};
    bool clientOrder = false;
    vwr::negotiateCipherSuites(all, c.level, p, out, clientOrder);
    EXPECT_EQ(out, c.suites) << "level " << c.level << " props " << c.properties.size();
    EXPECT_EQ(clientOrder, c.level != 0);
  }
  // Only registered suites go out.
  rfbsec::CCipherFactoryMgr some;
  some.registerFactory(0x0303, &any);
  qvutil::SecNums out;
  bool clientOrder = true;
  vwr::negotiateCipherSuites(some, 0, props({}), out, clientOrder);
  EXPECT_EQ(out, (qvutil::SecNums{0x0303}));
}

TEST(SecNegotiation, SecurityTypesByLevelAndRegistration) {
  rfbtest::NoExchangeFactory f;
  struct Case {
    std::vector<uint32_t> registered;
    int level;
    std::vector<const char*> properties;
    qvutil::SecNums types;
  };
  const std::vector<uint32_t> common = {1, 2, 30, 5, 6, 13, 129, 130, 133};
  const Case cases[] = {
      // Encrypting members of the main family first, then the others, then
      // the plain types.
      {common, 0, {}, {13, 133, 5, 129, 6, 130, 2, 1, 30}},
      {common, 3, {}, {13, 133, 5, 129, 6, 130, 2, 1, 30}},
      {common, 4, {}, {6, 130, 13, 133, 5, 129, 2, 1, 30}},
      {common, 2, {}, {13, 133, 5, 129}},
      {common, 1, {}, {133, 129}},
      {common, 0, {"requiresPsk"}, {}},
      {common, 5, {}, {}},
      // Types 9 or 3 open the list in place of the single-sign-on family.
      {{9, 10, 1}, 0, {}, {9, 10, 1}},
      {{3, 4, 1}, 4, {}, {4, 3, 1}},
  };
  for (const Case& c : cases) {
    rfbsec::CSecTypeFactoryMgr mgr;
    for (uint32_t t : c.registered) mgr.registerFactory(t, &f);
    plat::StringSet p;
    for (const char* n : c.properties) p.insert(plat::String(n));
    qvutil::SecNums out;
    bool clientOrder = false;
    vwr::negotiateSecTypes(mgr, c.level, p, out, clientOrder);
    EXPECT_EQ(out, c.types) << "level " << c.level;
  }
}

}  // namespace
