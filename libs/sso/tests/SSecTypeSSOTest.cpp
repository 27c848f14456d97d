// The server's SSO types against the viewer's own, on in-memory pipes after
// a real RA2 key exchange, whole and a byte at a time; the acceptor is
// scripted by the viewer's token (ScriptedAcceptors.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedAcceptors.h"
#include "ServerAuthPair.h"
#include "TestLocales.h"
#include "sso/CSecTypeSSO.h"
#include "sso/SSecTypeSSO.h"

namespace {

// The viewer's side: `count` packages (the last one "Kerberos"), and a
// first token that tells the scripted acceptor what to do.
struct Initiators : sso::InitiatorFactory {
  struct Initiator : sso::Initiator {
    explicit Initiator(std::string t) : token(std::move(t)) {}
    void start(const char*, plat::MBuf& out) override {
      out.assign(static_cast<int32_t>(token.size()),
                 reinterpret_cast<const uint8_t*>(token.data()));
    }
    void step(int32_t, const uint8_t*, plat::MBuf& out) override { out.clear(); }
    std::string token;
  };
  std::vector<plat::String> packages() override {
    std::vector<plat::String> names(count - 1, plat::String("Other"));
    names.emplace_back("Kerberos");
    return names;
  }
  std::unique_ptr<sso::Initiator> create(const char* package) override {
    if (std::string(package) != "Kerberos") throw plat::Exception("Unknown package");
    return std::make_unique<Initiator>(token);
  }
  size_t count = 1;
  std::string token = "done";
};

struct Pair : rfbsectest::AuthPair {
  ssotest::ScriptedAcceptors acceptors;
  sso::SSecTypeSSOFactory sso{&secMgr, table, &sKey, acceptors};
  Initiators initiators;
  std::unique_ptr<sso::CSecTypeSSOFactory> viewerSso;
  explicit Pair(uint32_t type) {
    viewerSso =
        std::make_unique<sso::CSecTypeSSOFactory>(&initiators, &prompt, &verifier, &viewerKeys);
    cSecMgr.registerFactory(type, viewerSso.get());
    secType(type);
  }
};

TEST(SSecTypeSSO, TicketOrPasswordWholeAndAByteAtATime) {
  loctest::LocaleParamScope english{"en"};
  struct Case {
    const char* name;
    std::string token;
    size_t packages;
    const char* password;  // the viewer's answer should it be asked
    int asked;
    bool normal;
    const char* reason;  // the viewer's, when closed
  };
  const Case cases[] = {
      {"a ticket", "done", 1, "wrong", 0, true, ""},
      {"a reply token waits for the next", "more", 1, "wrong", 0, false, ""},
      {"a refused account, then the password", "deny", 1, "secret", 1, true, ""},
      {"a retryable failure, then the password", "bad", 1, "secret", 1, true, ""},
      {"a refused account and a wrong password", "deny", 1, "wrong", 1, false, ""},
      {"a session without access, then the password", "nobody", 1, "secret", 1, true, ""},
      {"1023 packages", "done", 1023, "wrong", 0, true, ""},
      {"1024 packages", "done", 1024, "wrong", 0, false, "Bad number of SSO packages 1024"},
  };
  for (uint32_t type : {14u, 134u, 12u, 132u}) {
    for (const Case& c : cases) {
      for (bool trickle : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(type) +
                     (trickle ? ", a byte at a time" : ""));
        if (trickle && c.packages > 1) continue;  // the byte-by-byte pump would take long
        Pair p(type);
        p.initiators.count = c.packages;
        p.initiators.token = c.token;
        p.prompt.user = "alice";
        p.prompt.password = c.password;
        p.trickle = trickle;
        p.start(rfb::Version(3, 8));
        p.run();
        EXPECT_EQ(p.prompt.asked, c.asked);
        if (c.normal) {
          ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / "
                                  << p.viewerReason().msg();
          ASSERT_NE(p.session(), nullptr);
          EXPECT_STREQ(p.session()->userName(), "alice");
        } else {
          EXPECT_FALSE(p.normal());
          if (*c.reason)
            EXPECT_NE(std::string(p.server->closeReason().msg()).find(c.reason), std::string::npos)
                << p.server->closeReason().msg();
        }
      }
    }
  }
}

}  // namespace
