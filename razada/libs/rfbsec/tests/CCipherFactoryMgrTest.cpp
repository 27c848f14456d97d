/*
 * Checks how the viewer's cipher manager finds a factory by suite number and how the RA4 factories
 * enter and leave its table. A recording factory shows which suites reached it through create and,
 * through addParams, in what order an offer asks the factories. The last test runs the rule for
 * changing an RA4ne level over a table of cases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "rfb/CConnection.h"
#include "rfb/CipherSuites.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherRA4.h"

namespace {

// Records what the manager asks of it.
class Recorder : public rfb::CCipherFactory {
 public:
  // Keeps the pointer, not a copy, so the name must outlive the recorder.
  explicit Recorder(const char* name) : name_(name) {}
  std::unique_ptr<rfb::CCipher> create(uint32_t suite, rfb::CConnection&) override {
    created.push_back(suite);
    return nullptr;
  }
  void addParams(rfb::CConnection&, const qvutil::SecNums&,
                 rfb::CipherSuiteParams& params) override {
    params.emplace_back();
    params.back().setName(name_);
  }
  std::vector<uint32_t> created;

 private:
  const char* name_;
};

TEST(CCipherFactoryMgr, DispatchesBySuiteAndAsksEachFactoryOnce) {
  rfb::CConnection conn(nullptr);
  rfbsec::CCipherFactoryMgr mgr;
  Recorder a("a"), b("b");
  mgr.registerFactory(0x0202, &a);
  mgr.registerFactory(0x0303, &a);
  mgr.registerFactory(0x0204, &b);
  EXPECT_TRUE(mgr.isRegistered(0x0303));
  EXPECT_FALSE(mgr.isRegistered(0x0001));

  mgr.create(0x0303, conn);
  mgr.create(0x0204, conn);
  EXPECT_EQ(a.created, std::vector<uint32_t>{0x0303});
  EXPECT_EQ(b.created, std::vector<uint32_t>{0x0204});
  try {
    mgr.create(0x0001, conn);
    FAIL() << "created";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Cipher suite 1 not supported");
  }

  // Offer order decides; a factory of two offered suites is asked once.
  rfb::CipherSuiteParams params;
  // 0x0204 leads to b; 0x0001 has no factory and is passed over, where create throws; 0x0303 leads
  // to a, and 0x0202 finds a already asked.
  mgr.addParams(conn, qvutil::SecNums{0x0204, 0x0001, 0x0303, 0x0202}, params);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_STREQ(params[0].name, "b");
  EXPECT_STREQ(params[1].name, "a");

  // Removal goes by factory and needs no suite number, while registering null, as below, clears a
  // single suite.
  mgr.unregisterFactory(&a);
  EXPECT_FALSE(mgr.isRegistered(0x0202));
  EXPECT_TRUE(mgr.isRegistered(0x0204));
  mgr.registerFactory(0x0204, nullptr);
  EXPECT_FALSE(mgr.isRegistered(0x0204));
}

TEST(CCipherFactoryMgr, RA4FactoriesRegisterTheirSuitesWhileTheyLive) {
  rfbsec::CCipherFactoryMgr mgr;
  {
    rfbsec::CCipherRA4Factory ra4(&mgr, nullptr, nullptr);
    rfbsec::CCipherRA4neFactory ra4ne(&mgr, nullptr, nullptr);
    for (uint32_t s : {0x0202u, 0x0303u, 0x0B03u, 0x0204u}) EXPECT_TRUE(mgr.isRegistered(s)) << s;
    EXPECT_FALSE(mgr.isRegistered(0x0602));
    rfb::CConnection conn(nullptr);
    // Called directly, past the manager's dispatch, a factory still refuses its sibling's suite.
    EXPECT_THROW(ra4.create(0x0204, conn), plat::Exception);
    EXPECT_THROW(ra4ne.create(0x0202, conn), plat::Exception);
  }
  for (uint32_t s : {0x0202u, 0x0303u, 0x0B03u, 0x0204u}) EXPECT_FALSE(mgr.isRegistered(s)) << s;
}

TEST(CCipherRA4ne, LevelRule) {
  // A null error means the change is accepted. Going from level 1 to 2 needs authentication;
  // staying at 2 or returning to 1 does not. Indexes 0 and 3 are refused even after
  // authentication.
  struct Case {
    uint32_t current, index;
    bool authenticated;
    const char* error;
  } cases[] = {
      {1, 1, false, nullptr},
      {1, 2, true, nullptr},
      {2, 2, false, nullptr},
      {2, 1, false, nullptr},
      {1, 2, false, "Protocol error: cannot drop encryption yet"},
      {1, 3, true, "Protocol error: invalid level"},
      {1, 0, true, "Protocol error: invalid level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << c.index << " " << c.authenticated);
    try {
      rfbsec::checkRA4neLevel(c.current, c.index, c.authenticated);
      EXPECT_EQ(c.error, nullptr);
    } catch (const plat::ProtocolError& e) {
      ASSERT_NE(c.error, nullptr);
      EXPECT_STREQ(e.msg(), c.error);
    }
  }
}

}  // namespace
