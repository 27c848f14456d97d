// The cloud session module's tables: connection types, cloud endpoints and
// the user texts of cloud failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "CloudClient.h"
#include "FreedSecretWatch.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CModuleHosted.h"
#include "hostedremoteaccess/CloudConnTypes.h"
#include "hostedremoteaccess/Passjoin.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "rfb/ConnClose.h"

namespace {

using hosted::test::ParamScope;
using hostedremoteaccess::CModuleHosted;
using hostedremoteaccess::SvrConnInfo;

TEST(AllowedCloudConnTypes, ListAndRelaySwitch) {
  struct Case {
    const char* types;        // null: the default
    const char* directOffer;  // set through the older name instead
    uint32_t withRelay, withoutRelay;
  } cases[] = {
      {nullptr, nullptr, 7, 1},
      {"TcpRelay, PeerToPeer", nullptr, 5, 1},
      {"Carrier, TcpRelay", nullptr, 4, 0},
      {"", nullptr, 0, 0},
      {nullptr, "false", 4, 0},
      {nullptr, "true", 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.types ? c.types : "-") + " / " +
                 (c.directOffer ? c.directOffer : "-"));
    std::unique_ptr<ParamScope> types;
    if (c.types)
      types = std::make_unique<ParamScope>(hostedremoteaccess::cloudConnTypesParam(), c.types);
    if (c.directOffer)
      ASSERT_TRUE(plat::Configuration::global()->set("_HostedDirectOffer", c.directOffer,
                                                     plat::kPriorityPreference));
    EXPECT_EQ(hostedremoteaccess::allowedCloudConnTypes(), c.withRelay);
    {
      ParamScope off(hostedremoteaccess::allowCloudRelayParam(), "0");
      EXPECT_EQ(hostedremoteaccess::allowedCloudConnTypes(), c.withoutRelay);
    }
    hostedremoteaccess::cloudConnTypesParam().unset(plat::kPriorityPreference);
  }
}

TEST(ParseHostedEndpoint, ThreeEscapedPartsInBrackets) {
  struct Case {
    const char* address;
    bool endpoint;
    const char* name;
    const char* secret;
    const char* principal;
    const char* error;  // the type of the exception thrown, or null
  } cases[] = {
      {"[hosted:viewer/s3cret/server-two]", true, "viewer", "s3cret", "server-two", nullptr},
      {"[hosted:a%40b/x%2Fy/p%20q]", true, "a@b", "x/y", "p q", nullptr},
      {"[hosted:viewer//server-two]", true, "viewer", "", "server-two", nullptr},
      {"[hosted:viewer/s3cret]", false, nullptr, nullptr, nullptr, "EndpointInvalid"},
      {"[hosted:viewer/s3cret/server-two/]", false, nullptr, nullptr, nullptr, "EndpointInvalid"},
      {"[hosted:viewer/s3cret/server-two/more]", false, nullptr, nullptr, nullptr,
       "EndpointInvalid"},
      {"[hosted:a%zz/b/c]", false, nullptr, nullptr, nullptr, "EndpointInvalid"},
      {"hosted:viewer/s3cret/server-two", false, nullptr, nullptr, nullptr, nullptr},
      {"[hosted:viewer/s3cret/server-two]:5900", false, nullptr, nullptr, nullptr, nullptr},
      {"[hosted:viewer/s3cret/server-two]::5900", false, nullptr, nullptr, nullptr, nullptr},
      {"[passjoin:123456789]", false, nullptr, nullptr, nullptr, nullptr},
      {"ABCDEF-GHJKm-npqrst", false, nullptr, nullptr, nullptr, nullptr},
      {"example.com", false, nullptr, nullptr, nullptr, nullptr},
      {"", false, nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    SvrConnInfo info;
    if (c.error) {
      try {
        CModuleHosted::parseHostedEndpoint(c.address, info);
        ADD_FAILURE() << "no exception";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.type(), c.error);
      }
      continue;
    }
    ASSERT_EQ(CModuleHosted::parseHostedEndpoint(c.address, info), c.endpoint);
    if (!c.endpoint) continue;
    EXPECT_STREQ(info.principalName.get(), c.name);
    EXPECT_STREQ(info.password(), c.secret);
    EXPECT_STREQ(info.svr.serverPrincipal.get(), c.principal);
    // Nothing else: no token, viewer id, expiry or server entry.
    EXPECT_EQ(info.token(), nullptr);
    EXPECT_TRUE(info.viewerId.isNull());
    EXPECT_EQ(info.principalExpiryTime, 0);
    EXPECT_TRUE(info.svr.host.isNull());
  }
  SvrConnInfo info;
  try {
    CModuleHosted::parseHostedEndpoint("[hosted:a/b]", info);
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Incorrectly-formatted Hosted endpoint");
  }
}

// The secret of an endpoint and a Passjoin code are wiped in every copy the
// parsing made, whether it ends well, with a bad escape or with text that
// had to be repaired.
TEST(ParseHostedEndpoint, EveryCopyOfTheSecretIsWiped) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "no allocator hooks";
  const char* const endpoints[] = {
      "[hosted:viewer/s3cret-of-the-test/server-two]",
      "[hosted:viewer/s3cret-of-the-test%zz/server-two]",
      "[hosted:viewer/s3cret-of-the-test%ff/server-two]",
  };
  for (const char* address : endpoints) {
    SCOPED_TRACE(address);
    plat::test::FreedSecretWatch watch({"s3cret-of-the-test"});
    {
      SvrConnInfo info;
      try {
        CModuleHosted::parseHostedEndpoint(address, info);
      } catch (const plat::Exception&) {
      }
    }
    EXPECT_EQ(watch.hits(), 0);
  }
  plat::test::FreedSecretWatch watch({"987654321"});
  {
    std::string code;
    ASSERT_TRUE(hostedremoteaccess::CModulePassjoin::parsePassjoin("[passjoin:987654321]", code));
    EXPECT_EQ(code, "987654321");
    std::fill(code.begin(), code.end(), '\0');
  }
  EXPECT_EQ(watch.hits(), 0);
}

TEST(CloudErrorText, CodesToTextsAndReconnection) {
  struct Case {
    const char* code;
    const char* proxyCode;
    const char* id;  // null: no text
    bool reconnectOff;
  } cases[] = {
      {"CBPrincipalHasLeft", nullptr, "hostedremoteaccess_conn_err_not_listening", false},
      {"CBPrincipalWaitTimeout", nullptr, "hostedremoteaccess_conn_err_not_listening", false},
      {"DIRNoServer", nullptr, "hostedremoteaccess_conn_err_no_server", true},
      {"CAPSObsolete", nullptr, "hostedremoteaccess_viewer_obsolete", true},
      {"DIRLoginRequired", nullptr, "hostedremoteaccess_conn_err_access_denied", true},
      {"CBNoRelayOffer", nullptr, "hostedremoteaccess_conn_err_no_relay", true},
      {"CBRelayNotAllowed", nullptr, "hostedremoteaccess_conn_err_relay_not_allowed", true},
      {"Network", "ConnectDenied", "hostedremoteaccess_clnt_proxy_general", false},
      {"Network", "AuthenticationUnsupported", "hostedremoteaccess_clnt_proxy_general", false},
      {"Network", "BadProtocol", "hostedremoteaccess_clnt_proxy_general", false},
      {"Network", "AuthenticationRequired", "hostedremoteaccess_clnt_proxy_auth_reqd", false},
      {"Network", "AuthenticationFailed", "hostedremoteaccess_clnt_proxy_auth_reqd", false},
      {"Network", "SomethingElse", "hostedremoteaccess_conn_err_network", false},
      {"Network", nullptr, "hostedremoteaccess_conn_err_network", false},
      {"HTTPInternalServerError", nullptr, "hostedremoteaccess_conn_err_network", false},
      {"HTTPServiceUnavailable", nullptr, "hostedremoteaccess_conn_err_network", false},
      {"HTTPNotFound", nullptr, nullptr, false},
      {"GeneralError", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + "/" + (c.proxyCode ? c.proxyCode : "-"));
    hosted::HostedException error(hosted::HostedException::ConnectionBroker, c.code, "english");
    if (c.proxyCode) error.setProxyCode(c.proxyCode);
    rfb::ConnClose reason("english", "Cloud", 7);
    bool off = false;
    ASSERT_EQ(CModuleHosted::cloudErrorText(error, reason, off), c.id != nullptr);
    if (!c.id) {
      EXPECT_STREQ(reason.msg(), "english");
      continue;
    }
    const char* text = loc::translate(c.id, nullptr, 0, false);
    EXPECT_STREQ(reason.msg(), text);
    EXPECT_STREQ(reason.detail(), text);
    EXPECT_STREQ(reason.type(), "Cloud");
    EXPECT_EQ(off, c.reconnectOff);
    const bool authFailed = c.proxyCode && !std::strcmp(c.proxyCode, "AuthenticationFailed");
    EXPECT_EQ(reason.reason(), authFailed ? 5u : 7u);
  }
}

}  // namespace
