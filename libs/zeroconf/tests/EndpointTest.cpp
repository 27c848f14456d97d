#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "CatalogueCheck.h"
#include "TestLocales.h"
#include "plat/Exception.h"
#include "zeroconf/Bonjour.h"
#include "zeroconf/Endpoint.h"
#include "zeroconf/ZeroconfStrings.h"

namespace {

TEST(ZeroconfStrings, CatalogueHasEveryTextInFiveLanguages) {
  EXPECT_EQ(loctest::checkCatalogue(zeroconf::catalogue(), "zeroconf_"), 16u);
}

std::string thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "(nothing thrown)";
}

TEST(ZeroconfEndpoint, EdgeCases) {
  loctest::LocaleParamScope english("en_US");
  // A name with a space and a slash comes back whole.
  const plat::String ep = zeroconf::makeEndpoint("My Office/2", "_rfb._tcp", "local.");
  EXPECT_STREQ(ep.c_str(), "[mdns:local./_rfb._tcp/My Office%2F2]");
  plat::String name, type, domain;
  zeroconf::parseEndpoint(ep.c_str(), &name, &type, &domain);
  EXPECT_STREQ(name.c_str(), "My Office/2");
  EXPECT_STREQ(type.c_str(), "_rfb._tcp");
  EXPECT_STREQ(domain.c_str(), "local.");

  // Malformed endpoints.
  for (const char* bad : {"[mdns:local./_rfb._tcp]", "[mdns:local./_rfb._tcp/Office/x]",
                          "[dns:local./_rfb._tcp/Office]", "[mdns:local.//Office]",
                          "[mdns:/_rfb._tcp/Office]", "[mdns:local./_rfb._tcp/]"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(thrown([&] { zeroconf::parseEndpoint(bad, &name, &type, &domain); }),
              "Incorrectly-formatted mDNS endpoint");
  }
  EXPECT_NE(thrown([&] {
              zeroconf::parseEndpoint("[mdns:local./_rfb._tcp/%zz]", &name, &type, &domain);
            }),
            "(nothing thrown)");

  // What is an endpoint at all.
  EXPECT_FALSE(zeroconf::isMdnsEndpoint("[mdns:local./_rfb._tcp/Office"));
  EXPECT_FALSE(zeroconf::isMdnsEndpoint("office.example:5900"));
  EXPECT_FALSE(zeroconf::isMdnsEndpoint(nullptr));
  EXPECT_TRUE(zeroconf::isMdnsEndpoint(ep.c_str()));

  // Full names: escapes and the final dot.
  EXPECT_STREQ(zeroconf::fullServiceName("a.b\\c", "_rfb._tcp", "local.").c_str(),
               "a\\.b\\\\c._rfb._tcp.local.");
  EXPECT_STREQ(zeroconf::fullServiceName("Caf\xc3\xa9", "_rfb._tcp", "example.com").c_str(),
               "Caf\\303\\251._rfb._tcp.example.com.");
  EXPECT_STREQ(zeroconf::fullServiceName("", "_rfb._tcp", "local").c_str(), "_rfb._tcp.local.");
  EXPECT_EQ(thrown([] { zeroconf::fullServiceName("x", "_rfb._tcp.", "local."); }),
            "Illegal DNS label: _rfb._tcp.");
  EXPECT_EQ(thrown([] { zeroconf::fullServiceName("x", "_rfb._tcp", ""); }),
            "mDNS record requires a domain");

  // Dots at the end.
  struct {
    const char* name;
    bool dot;
  } const dots[] = {{"local.", true},  {"local", false},  {"a\\.", false}, {"a\\\\.", true},
                    {"a\\056", false}, {"a\\255.", true}, {"", false}};
  for (const auto& c : dots) EXPECT_EQ(zeroconf::endsWithDot(c.name), c.dot) << c.name;
  for (const char* bad : {"a\\", "a\\400", "a\\x"})
    EXPECT_EQ(thrown([&] { zeroconf::endsWithDot(bad); }), "Illegal escape sequence") << bad;
}

TEST(ZeroconfEndpoint, AnyThreeTextsRoundTrip) {
  std::mt19937 rng(199);
  std::uniform_int_distribution<int> len(1, 20), byte(1, 255);
  for (int i = 0; i < 2000; i++) {
    std::string parts[3];
    for (auto& p : parts) {
      // Valid UTF-8 from ASCII and two-byte characters, with the separators.
      const int n = len(rng);
      for (int k = 0; k < n; k++) {
        const int b = byte(rng);
        if (b < 128)
          p += static_cast<char>(b == 0 ? 'x' : b);
        else
          p += "\xc3\xa9";
        if (b % 17 == 0) p += "/]%[";
      }
    }
    const plat::String ep =
        zeroconf::makeEndpoint(parts[0].c_str(), parts[1].c_str(), parts[2].c_str());
    ASSERT_TRUE(zeroconf::isMdnsEndpoint(ep.c_str()));
    plat::String name, type, domain;
    zeroconf::parseEndpoint(ep.c_str(), &name, &type, &domain);
    ASSERT_EQ(parts[0], name.c_str());
    ASSERT_EQ(parts[1], type.c_str());
    ASSERT_EQ(parts[2], domain.c_str());
  }
}

TEST(BonjourException, NamesTheCallTheErrorAndTheCode) {
  struct {
    int32_t code;
    const char* name;
  } const cases[] = {{0, "kDNSServiceErr_NoError"},
                     {1, "Unknown error"},
                     {-65537, "kDNSServiceErr_Unknown"},
                     {-65545, "kDNSServiceErr_NotInitialized"},
                     {-65546, "Unknown error"},
                     {-65547, "kDNSServiceErr_AlreadyRegistered"},
                     {-65563, "kDNSServiceErr_ServiceNotRunning"},
                     {-65568, "kDNSServiceErr_Timeout"},
                     {-65569, "Unknown error"},
                     {INT32_MIN, "Unknown error"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(zeroconf::BonjourException::errorName(c.code), c.name) << c.code;
    zeroconf::BonjourException e("DNSServiceBrowse", c.code);
    EXPECT_EQ(std::string(e.msg()),
              std::string("DNSServiceBrowse: ") + c.name + " (" + std::to_string(c.code) + ")");
    EXPECT_STREQ(e.type(), "BonjourException");
  }
}

}  // namespace
