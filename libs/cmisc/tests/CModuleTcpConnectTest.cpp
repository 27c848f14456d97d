/*
 * Checks which connector the direct connection modules make from a session's Host field, and how
 * they report failure. The tests call makeConnector and inspect the type and target of the result,
 * or the exception thrown, without using the connector to connect. Proxy use depends on both a
 * feature switch and a global parameter. Failure texts are tested by handing made-up errors to
 * connectFailed, which rewrites the close reason in place.
 */
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <memory>
#include <string>

#include "ClientFixture.h"
#include "LogCapture.h"
#include "cmisc/CModuleTcpConnect.h"
#include "cmisc/CModuleUdpConnect.h"
#include "cmisc/UserPasswdDlg.h"
#include "io/Endpoint.h"
#include "io/Ipv6Api.h"
#include "io/ProxyFetcher.h"
#include "io/TcpConnector.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "rfb/ConnClose.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

// A null host leaves the field unset, which is a different case from setting it to an empty
// string.
plat::SharedPtr<vwr::ServerRec> withHost(const char* host) {
  auto rec = std::make_unique<vwr::ServerRec>();
  if (host) rec->setField("Host", host);
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

TEST(CModuleTcpConnect, PlainTcpConnectorToTheRecordsEndpoint) {
  struct Case {
    const char* host;
    const char* connectHost;  // null: no connector
    int port;
  };
  // A small number after one colon is a display counted from 5900, so ":2" gives 5902. After two
  // colons the number is the port itself. The 6001 after a single colon is also taken as a port,
  // not added to 5900. Brackets keep the colons of an IPv6 address apart from the port and are not
  // part of the host passed on. An empty or unset host yields a null connector, not an exception.
  const Case cases[] = {
      {"example.test", "example.test", 5900},
      {"example.test:2", "example.test", 5902},
      {"example.test::6001", "example.test", 6001},
      {"[::1]::5999", "::1", 5999},
      {"example.test:6001", "example.test", 6001},
      {"", nullptr, 0},
      {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "(none)");
    // Declared outside the try block because it is examined after the session and module are gone,
    // so the connector must not depend on either for its host and port.
    std::unique_ptr<io::IoConnector> connector;
    try {
      vwr::CSession session(nullptr, withHost(c.host));
      cmisc::CModuleTcpConnect module(&session);
      connector = module.makeConnector();
    } catch (const plat::Exception& e) {
      // Recording the failure and continuing lets the remaining hosts run, where an escaping
      // exception would end the test.
      ADD_FAILURE() << e.type() << ": " << e.msg();
      continue;
    }
    if (!c.connectHost) {
      EXPECT_EQ(connector, nullptr);
      continue;
    }
    auto* tcp = dynamic_cast<io::TcpConnector*>(connector.get());
    ASSERT_NE(tcp, nullptr);
    EXPECT_STREQ(tcp->host(), c.connectHost);
    EXPECT_EQ(tcp->port(), c.port);
  }
}

TEST(CModuleTcpConnect, ThroughTheProxySettingsOnlyWhileTheyApply) {
  vwr::CFeatureMgr mgr;
  auto* proxy = std::make_unique<cmisc::CFeatureProxy>(&mgr).release();
  struct Case {
    bool featureOn;
    const char* proxyTcpRfb;
    // Both switches have to be on: turning off either the feature or the parameter gives a plain
    // TCP connector.
    bool viaProxy;
  } cases[] = {{true, "1", true}, {true, "0", false}, {false, "1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.featureOn ? "on " : "off ") + c.proxyTcpRfb);
    proxy->setEnabled(c.featureOn);
    vwr::CSession session(nullptr, withHost("example.test"));
    ASSERT_TRUE(plat::Configuration::global()->set("ProxyTcpRfb", c.proxyTcpRfb, 10));
    cmisc::CModuleTcpConnect module(&session, proxy);
    std::unique_ptr<io::IoConnector> connector = module.makeConnector();
    EXPECT_EQ(dynamic_cast<io::ProxyFetcherConnector*>(connector.get()) != nullptr, c.viaProxy);
    EXPECT_EQ(dynamic_cast<io::TcpConnector*>(connector.get()) != nullptr, !c.viaProxy);
  }
  // The parameter is global and would otherwise carry its last value into later tests.
  plat::Configuration::global()->get("ProxyTcpRfb")->resetToDefault(true);
}

TEST(CModuleTcpConnect, NetworkFailuresReadAsTheCataloguesTextForTheirKind) {
  struct Case {
    const char* name;
    std::unique_ptr<plat::Exception> error;
    const char* text;  // null: none, the error's own message stays
  };
  // The errors are held by pointer so that each keeps its derived type. The last three have no
  // catalogue text: two are a system and a lookup error with codes that are not covered, the third
  // is no network error at all.
  Case cases[] = {
      {"refused", std::make_unique<plat::SystemException>("connect", ECONNREFUSED),
       "The connection was refused by the computer"},
      {"timed out", std::make_unique<plat::SystemException>("connect", ETIMEDOUT),
       "Timed out waiting for a response from the computer"},
      {"unreachable", std::make_unique<plat::SystemException>("connect", EHOSTUNREACH),
       "No route to the host is known"},
      {"reset", std::make_unique<plat::SystemException>("read", ECONNRESET),
       "The connection was closed remotely"},
      {"unknown name", std::make_unique<io::GetAddrInfoException>(EAI_NONAME),
       "No such host is known"},
      {"lookup failure", std::make_unique<io::GetAddrInfoException>(EAI_AGAIN),
       "Temporary name lookup failure"},
      {"stream ended", std::make_unique<rdr::EndOfStream>(), "The connection was closed remotely"},
      {"no text", std::make_unique<plat::SystemException>("read", EACCES), nullptr},
      {"other lookup", std::make_unique<io::GetAddrInfoException>(EAI_FAMILY), nullptr},
      {"no network error", std::make_unique<plat::Exception>("Protocol error: bad"), nullptr},
  };
  vwr::CSession session(nullptr, withHost("example.test"));
  cmisc::CModuleTcpConnect module(&session);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reason starts out with the error's own message and type, so a null text in the table
    // means that connectFailed left it untouched. When there is a text, it replaces both message
    // and detail, while the type still names the original error.
    rfb::ConnClose reason(c.error->msg(), c.error->type(), rfb::ConnClose::kError);
    // Not handled: other modules may still have their say.
    EXPECT_FALSE(module.connectFailed(*c.error, reason));
    EXPECT_STREQ(reason.msg(), c.text ? c.text : c.error->msg());
    EXPECT_STREQ(reason.detail(), c.text ? c.text : c.error->msg());
    EXPECT_STREQ(reason.type(), c.error->type());
  }
}

// With no cloud module to take them first, cloud addresses reach the direct
// methods: each is refused before any lookup, proxy or log line can see it.
TEST(CModuleTcpConnect, CloudAddressesAreRefusedWithoutReachingALookupOrTheLog) {
  struct Case {
    const char* host;
    const char* type;  // of the refusal
  };
  const Case cases[] = {
      {"[hosted:viewer-one/pr1ncipal-S3cret/server-two]", "CloudUnavailable"},
      {"[passjoin:S3cret-code]", "CloudUnavailable"},
      {"ABCDEF-GHJKm-npqrst", "CloudUnavailable"},
      {"[ABCDEF-GHJKm-npqrst]", "CloudUnavailable"},
      // Mistyped: no cloud module reads them, no name service knows them.
      {"[hosted:viewer-one/pr1ncipal-S3cret/server-two]:5901", "EndpointInvalid"},
      {"[HOSTED:viewer-one/pr1ncipal-S3cret/server-two]", "EndpointInvalid"},
      {"[Passjoin:S3cret-code]", "EndpointInvalid"},
  };
  // The messages are compared word for word below, so the language must be fixed first.
  rfbtest::useEnglishTexts();
  vwr::CFeatureMgr mgr;
  auto* proxy = std::make_unique<cmisc::CFeatureProxy>(&mgr).release();
  proxy->setEnabled(true);
  // Capturing starts before any session exists, so lines logged while sessions and modules are
  // built are searched too.
  plat::test::LogCapture logs;
  for (const Case& c : cases) {
    for (bool udp : {false, true}) {
      SCOPED_TRACE(std::string(c.host) + (udp ? " (UDP)" : " (TCP)"));
      vwr::CSession session(nullptr, withHost(c.host));
      // Set for both modules, so the two passes over a host differ only in the module under test.
      ASSERT_TRUE(session.config().set("EnableUdpRfb", "Force", 10));
      std::unique_ptr<vwr::CModule> module;
      if (udp)
        module = std::make_unique<cmisc::CModuleUdpConnect>(&session, proxy);
      else
        module = std::make_unique<cmisc::CModuleTcpConnect>(&session, proxy);
      try {
        std::unique_ptr<io::IoConnector> connector = module->makeConnector();
        ADD_FAILURE() << "a connector was made";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.type(), c.type);
        const bool cloud = std::string(c.type) == "CloudUnavailable";
        EXPECT_STREQ(e.msg(), cloud ? "Cloud connections are not available in this installation."
                                    : "Invalid endpoint");
        // The two refusals differ in class as well as in text: an unavailable cloud arrives as a
        // ConnClose, a mistyped address as another kind of exception.
        EXPECT_EQ(dynamic_cast<const rfb::ConnClose*>(&e) != nullptr, cloud);
      }
      // Trying again could never help.
      EXPECT_FALSE(session.autoReconnectAllowed());
    }
  }
  // The search uses fragments from inside the addresses, so a line that quotes only part of one is
  // caught as well.
  for (const std::string& line : logs.lines()) {
    EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("GHJKm"), std::string::npos) << line;
  }
}

// Relies on no factory being installed when it runs; get then throws instead of returning null.
TEST(UserPasswdDlgFactory, NoneInstalledIsAnError) {
  try {
    cmisc::UserPasswdDlgFactory::get();
    FAIL() << "a factory was installed";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "No UserPasswdDlgFactory");
  }
}

}  // namespace
