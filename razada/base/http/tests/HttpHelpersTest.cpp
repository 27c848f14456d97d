#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SystemProxyFixtures.h"
#include "http/HttpClient.h"
#include "http/ProxyConfig.h"
#include "http/QueryString.h"
#include "http/UserAgent.h"
#include "io/ProxyFetcher.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"

namespace {

// Product initialisation registers it in programs; this binary has no product.
plat::StringParameter productUriParam("_ProductUri", "", "");

TEST(HttpRequestTest, ASecretLastSegmentIsHidden) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://h:1/a/codes/123456", "https://h:1/a/codes/..."},
      {"https://h/a/codes/123456?x=1#f", "https://h/a/codes/...?x=1#f"},
      {"/codes/123", "/codes/..."},
      {"/", "/..."},
      {"123", "..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http::HttpRequest::hideLastSegment(c.url), c.shown) << c.url;
}

TEST(QueryStringTest, AppendsEncodedParameters) {
  http::QueryString url;
  url.text.append("/path");
  url.questionMark = true;
  http::appendQueryParam(url, "a", nullptr);
  EXPECT_FALSE(url.hasParams);
  http::appendQueryParam(url, "a", "b c");
  http::appendQueryParam(url, "d", "\xC3\xA9");
  http::appendQueryParam(url, "k*-._~", "&=/+");
  EXPECT_STREQ(url.text.c_str(), "/path?a=b%20c&d=%C3%A9&k*-._%7E=%26%3D%2F%2B");

  http::QueryString form;
  http::appendQueryParam(form, "a", "1");
  http::appendQueryParam(form, "b", "");
  EXPECT_STREQ(form.text.c_str(), "a=1&b=");
}

TEST(UserAgentTest, ProductPlatformAndLocale) {
  const std::string ua = http::getUserAgent().c_str();
  const std::string product = http::productFromUserAgent(ua.c_str()).c_str();
  EXPECT_EQ(product.rfind(os::getAppName(true), 0), 0u) << ua;
  EXPECT_NE(ua.find(std::string(" (") + http::getPlatformToken().c_str() + "; "), std::string::npos)
      << ua;
  EXPECT_FALSE(http::localeFromUserAgent(ua.c_str()).isNull()) << ua;
  EXPECT_EQ(std::string(http::getPlatformToken().c_str()).rfind("X11; Linux ", 0), 0u);
}

TEST(UserAgentTest, ReadingAPeersUserAgent) {
  struct Case {
    const char* ua;
    const char* locale;
    const char* name;
    const char* product;
  } cases[] = {
      {"Tolmar/7.1.0 (Macintosh; Intel Mac OS X 14.2.1; de_DE)", "de_DE", "Tolmar", "Tolmar/7.1.0"},
      {"Viewer/1 (X11; Linux 6.1.0;  pt-BR)", "pt-BR", "Viewer", "Viewer/1"},
      {"NoSlash (thing; en)", "en", nullptr, "NoSlash"},
      {"/1.0", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ua);
    auto text = [](const plat::String& s) {
      return s.isNull() ? std::string("(null)") : std::string(s.c_str());
    };
    EXPECT_EQ(text(http::localeFromUserAgent(c.ua)), c.locale ? c.locale : "(null)");
    EXPECT_EQ(text(http::productNameFromUserAgent(c.ua)), c.name ? c.name : "(null)");
    EXPECT_EQ(text(http::productFromUserAgent(c.ua)), c.product ? c.product : "(null)");
  }
}

TEST(ProductUriTest, BaseAndPath) {
  plat::ConfigParameter* p = plat::Configuration::global()->get("_ProductUri");
  ASSERT_TRUE(p->setParam("https://maker.example", 10));
  EXPECT_STREQ(http::productUri("/download/viewer/").c_str(),
               "https://maker.example/download/viewer/");
  EXPECT_STREQ(http::productUriFormat("/docs/%s/%d", "x", 7).c_str(),
               "https://maker.example/docs/x/7");
  p->resetToDefault(true);
}

TEST(ProxyFetcherForUrlTest, TheUrlsHostAndPortChoose) {
  httptest::DesktopProxySettings desktop;
  if (desktop.available()) desktop.setMode("none");
  httptest::ScopedEnv env[] = {{"http_proxy", "http://127.0.0.1:3128"},
                               {"HTTP_PROXY", nullptr},
                               {"https_proxy", nullptr},
                               {"HTTPS_PROXY", nullptr},
                               {"all_proxy", nullptr},
                               {"ALL_PROXY", nullptr},
                               {"no_proxy", "a.test:8443,[::1]:443"},
                               {"NO_PROXY", nullptr}};
  struct Case {
    const char* url;
    const char* answer;
  } cases[] = {
      {"https://a.test:8443/x", "direct://"},
      {"https://a.test/", "http://127.0.0.1:3128"},
      {"https://[::1]/", "direct://"},
      {"http://[::1]/", "http://127.0.0.1:3128"},
      {"socks5://a.test/", "http://127.0.0.1:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(httptest::answerOf(http::getProxyFetcherForUrl(nullptr, c.url)).url, c.answer);
  }
  // A scheme without a default port needs one in the URL.
  EXPECT_THROW(
      std::unique_ptr<io::ProxyFetcher>(http::getProxyFetcherForUrl(nullptr, "ftp://a.test/")),
      plat::Exception);
}

}  // namespace
