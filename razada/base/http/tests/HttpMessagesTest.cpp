#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "http/HttpError.h"
#include "http/HttpHeaderParser.h"
#include "http/HttpUtil.h"
#include "io/ProxyConnector.h"
#include "loc/Localize.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemIoStream.h"

using namespace http;

namespace {

// Parses a whole head from memory; the parse error's text, or "" on success.
std::string parseAll(const std::string& text, HttpResponseHeaderParser& parser) {
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  parser.setInput(&in);
  try {
    parser.parse();
  } catch (const HttpParseException& e) {
    EXPECT_STREQ(e.type(), "HttpParse");
    return e.msg();
  }
  return "";
}

std::string headOf(int headerLines) {
  std::string text = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < headerLines; i++) text += "X-" + std::to_string(i) + ": v\r\n";
  return text + "\r\n";
}

}  // namespace

// The failure keeps a copy of its cause (its message and type name, and a
// proxy's refusal reason, through a failure it wraps too), so that it and
// its copies outlive the failure it came from.
TEST(HttpFailureTest, KeepsACopyOfItsCause) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<plat::Exception>()> make;
    std::string type;         // empty: no cause
    const char* proxyReason;  // null: none
  } cases[] = {
      {"proxy refusal",
       [] { return std::make_unique<io::ProxyError>(io::ProxyError::ConnectDenied, "p::1080"); },
       "ProxyError", io::ProxyError::ConnectDenied},
      {"end of message", [] { return std::make_unique<rdr::EndOfMsg>(); }, "EndOfMsg", nullptr},
      {"socket failure",
       [] { return std::make_unique<plat::SystemException>("connect", ECONNREFUSED); },
       "System-" + std::to_string(ECONNREFUSED), nullptr},
      {"failure wrapping a proxy refusal",
       [] {
         const io::ProxyError refusal(io::ProxyError::AuthenticationFailed, "p::3128");
         return std::make_unique<http::HttpFailure>("Error connecting: refused", refusal.type(),
                                                    &refusal);
       },
       "ProxyError", io::ProxyError::AuthenticationFailed},
      {"no cause", [] { return std::unique_ptr<plat::Exception>(); }, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<plat::Exception> cause = c.make();
    const std::string message = cause ? cause->msg() : "";
    auto failure = std::make_unique<http::HttpFailure>("Error connecting", "T", cause.get());
    cause.reset();
    const http::HttpFailure copy(*failure);
    failure.reset();
    EXPECT_STREQ(copy.msg(), "Error connecting");
    EXPECT_STREQ(copy.type(), "T");
    EXPECT_STREQ(copy.proxyReason(), c.proxyReason ? c.proxyReason : "");
    if (c.type.empty()) {
      EXPECT_EQ(copy.cause(), nullptr);
      continue;
    }
    ASSERT_NE(copy.cause(), nullptr);
    EXPECT_EQ(copy.cause()->msg(), message);
    EXPECT_EQ(copy.cause()->type(), c.type);
  }
}

TEST(HttpHeaderParserTest, StatusLines) {
  struct Case {
    const char* line;
    bool ok;
    int status;
  } cases[] = {
      {"HTTP/1.1 200", false, 0},
      {"HTTP/1.1 200 ", true, 200},
      {"HTTP/1.1 200 OK", true, 200},
      {"HTTP/1.1 99 Low", false, 0},
      {"HTTP/1.1 1000 High", false, 0},
      {"HTTP/1.1 999 Whatever it is", true, 999},
      {" 200 OK", false, 0},
      {"HTTP/1.1  200 OK", false, 0},
      {"HTTP/1.1 2x0 OK", false, 0},
      {"HTTP/1.1 +200 OK", true, 200},
      {"HTTP/1.0 404 Not Found", true, 404},
  };
  for (const Case& c : cases) {
    HttpResponseHeaderParser parser;
    std::string err = parseAll(std::string(c.line) + "\r\n\r\n", parser);
    if (c.ok) {
      EXPECT_EQ(err, "") << c.line;
      EXPECT_EQ(parser.status(), c.status) << c.line;
    } else {
      EXPECT_EQ(err, "Bad first line") << c.line;
      EXPECT_EQ(parser.status(), -1) << c.line;
    }
  }
}

TEST(HttpHeaderParserTest, VersionIsCutOnACharacterBoundary) {
  HttpResponseHeaderParser parser;
  // "HTTP/1.1é" is ten bytes: the two-byte letter does not fit in nine.
  EXPECT_EQ(parseAll("HTTP/1.1\xC3\xA9 200 OK\r\n\r\n", parser), "");
  EXPECT_STREQ(parser.version(), "HTTP/1.1");
}

TEST(HttpHeaderParserTest, HeaderCountLimit) {
  HttpResponseHeaderParser ok;
  EXPECT_EQ(parseAll(headOf(499), ok), "");
  EXPECT_EQ(ok.headers().size(), 499u);
  HttpResponseHeaderParser tooMany;
  EXPECT_EQ(parseAll(headOf(500), tooMany), "Too many headers");
}

TEST(HttpHeaderParserTest, HeaderLines) {
  struct Case {
    const char* headers;
    const char* error;
    const char* name;
    const char* value;
  } cases[] = {
      {"Via: a\r\nvia: b\r\n", "", "Via", "a,b"},
      {"X:   spaced  \r\n", "", "X", "spaced  "},
      {"X : v\r\n", "", "X ", "v"},
      {"X:\tv\r\n", "", "X", "v"},
      {" folded: v\r\n", "Unsupported 'obs-fold' header", nullptr, nullptr},
      {"\tno colon\r\n", "Unsupported 'obs-fold' header", nullptr, nullptr},
      {"no colon\r\n", "No colon in header", nullptr, nullptr},
      {"X: a\0b\r\n", "Line has embedded nul", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    HttpResponseHeaderParser parser;
    std::string headers(c.headers, std::char_traits<char>::length(c.headers));
    if (std::string(c.error) == "Line has embedded nul") headers = std::string("X: a\0b\r\n", 8);
    std::string err = parseAll("HTTP/1.1 200 OK\r\n" + headers + "\r\n", parser);
    EXPECT_EQ(err, c.error) << c.headers;
    if (!c.name) continue;
    ASSERT_EQ(parser.headers().size(), 1u) << c.headers;
    EXPECT_STREQ(parser.headers().begin()->first.c_str(), c.name);
    EXPECT_STREQ(parser.getHeader(c.name), c.value);
  }
}

TEST(HttpHeaderParserTest, LineLengthLimit) {
  HttpResponseHeaderParser fits;
  std::string value(8192 - 3, 'v');
  EXPECT_EQ(parseAll("HTTP/1.1 200 OK\r\nX: " + value + "\r\n\r\n", fits), "");
  HttpResponseHeaderParser over;
  EXPECT_EQ(parseAll("HTTP/1.1 200 OK\r\nX: " + value + "v\r\n\r\n", over),
            "Line exceeds maximum length");
}

TEST(HttpHeaderParserTest, CutOffLineAtTheEndIsNotALine) {
  HttpResponseHeaderParser parser;
  std::string text = "HTTP/1.1 200 OK\r\nContent-Le";
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  parser.setInput(&in);
  EXPECT_THROW(parser.parse(), rdr::EndOfStream);
}

// The head arrives one piece at a time, split at every byte, followed by a
// second head on the same stream that must parse too.
TEST(HttpHeaderParserTest, ResumesAtEverySplit) {
  const std::string first =
      "HTTP/1.1 301 Moved\r\nLocation: /there\r\nSet-Cookie: a=1\r\nset-cookie: "
      "b=2\r\nX-Empty:\r\n\r\n";
  const std::string second = "HTTP/1.1 204 No Content\r\nServer: s\r\n\r\n";
  for (size_t split = 0; split < first.size(); split++) {
    rdr::MemIoStream pipe;
    HttpResponseHeaderParser parser(&pipe.in());
    pipe.out().writeBytes(first.data(), static_cast<int32_t>(split));
    pipe.out().flush();
    bool done = false;
    try {
      parser.parse();
      done = true;
    } catch (const rdr::BlockException&) {
    }
    EXPECT_FALSE(done) << split;
    pipe.out().writeBytes(first.data() + split, static_cast<int32_t>(first.size() - split));
    pipe.out().writeBytes(second.data(), static_cast<int32_t>(second.size()));
    pipe.out().flush();
    parser.parse();
    EXPECT_EQ(parser.status(), 301) << split;
    EXPECT_STREQ(parser.getHeader("location"), "/there") << split;
    EXPECT_STREQ(parser.getHeader("SET-COOKIE"), "a=1,b=2") << split;
    EXPECT_STREQ(parser.getHeader("X-Empty"), "") << split;
    EXPECT_EQ(parser.headers().size(), 3u) << split;

    HttpResponseHeaderParser next(&pipe.in());
    next.parse();
    EXPECT_EQ(next.status(), 204) << split;
    EXPECT_STREQ(next.getHeader("Server"), "s") << split;
  }
}

TEST(HttpHeaderParserTest, RequestLine) {
  std::string text = "GET /a?b HTTP/1.1\r\nHost: h\r\n\r\n";
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  HttpRequestHeaderParser parser(&in);
  parser.parse();
  EXPECT_STREQ(parser.method(), "GET");
  EXPECT_STREQ(parser.target(), "/a?b");
  EXPECT_STREQ(parser.version(), "HTTP/1.1");
  EXPECT_STREQ(parser.getHeader("host"), "h");
  HttpRequestHeaderParser bad;
  EXPECT_FALSE(bad.parseFirstLine("GET /only"));
}

TEST(HttpTokenTest, Tokens) {
  const char* cursor = "keep-alive, Close";
  EXPECT_STREQ(nextHeaderToken(cursor).c_str(), "keep-alive");
  EXPECT_STREQ(nextHeaderToken(cursor).c_str(), "Close");
  EXPECT_TRUE(nextHeaderToken(cursor).isNull());

  const char* folded = " ,, a\r\n b";
  EXPECT_STREQ(nextHeaderToken(folded).c_str(), "a");
  EXPECT_STREQ(nextHeaderToken(folded).c_str(), "b");

  struct Bad {
    const char* value;
    const char* error;
  } bad[] = {
      {"a;b", "sep/CTRL in token"},
      {"a\x01", "sep/CTRL in token"},
      {"a\rb", "CR in field must introduce LWS"},
      {"\r\nx", "parse error: SP|HT must follow CRLF in LWS"},
  };
  for (const Bad& b : bad) {
    const char* c = b.value;
    try {
      nextHeaderToken(c);
      ADD_FAILURE() << b.value;
    } catch (const HttpParseException& e) {
      EXPECT_STREQ(e.msg(), b.error) << b.value;
    }
  }
  EXPECT_TRUE(headerHasToken("Keep-Alive, CLOSE", "close"));
  EXPECT_FALSE(headerHasToken("keep-alive", "close"));
}

TEST(HttpDateTest, ThreeFormsOfOneTime) {
  const int64_t expected = plat::makeTime(1994, 11, 6, 8, 49, 37);
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994"}) {
    int64_t t = 0;
    EXPECT_TRUE(parseHttpDate(text, t)) << text;
    EXPECT_EQ(t, expected) << text;
  }
  EXPECT_STREQ(formatHttpDate(expected).c_str(), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpDateTest, RefusedForms) {
  for (const char* text : {"Mon, 06 Nov 1994 08:49:37 GMT", "Sun, 6 Nov 1994 08:49:37 GMT",
                           "Sun, 06 nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC",
                           "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37", "",
                           "Sun Nov 06 08:49:37 1994", "Sun, 06 Nov 1994 8:49:37 GMT"}) {
    int64_t t = 0;
    EXPECT_FALSE(parseHttpDate(text, t)) << text;
  }
  try {
    parseHttpDateOrThrow("soon");
    ADD_FAILURE();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "invalid HTTP date (soon)");
  }
}

TEST(HttpDateTest, TwoDigitYearsAreOfTheTwentiethCentury) {
  int64_t t = 0;
  ASSERT_TRUE(parseHttpDate("Wednesday, 07-Nov-23 08:49:37 GMT", t));
  EXPECT_EQ(t, plat::makeTime(1923, 11, 7, 8, 49, 37));
}

TEST(HttpStatusTest, ReasonPhrasesAndErrors) {
  EXPECT_STREQ(statusText(200), "OK");
  EXPECT_STREQ(statusText(308), "Permanent Redirect");
  EXPECT_STREQ(statusText(431), "Request Header Fields Too Large");
  EXPECT_STREQ(statusText(306), "Unknown Error");
  EXPECT_STREQ(statusText(418), "Unknown Error");
  HttpError e(404);
  EXPECT_STREQ(e.msg(), "HTTP status 404 (Not Found)");
  EXPECT_STREQ(e.type(), "HttpStatus404");
  EXPECT_EQ(e.status(), 404);
}

TEST(HttpCatalogueTest, EveryLanguageHasEveryText) {
  addTranslations();
  addTranslations();
  for (const char* lang : {"de", "es", "fr", "en", "pt"}) {
    for (const char* id : {"http_httpconnect_connection_type", "http_proxy_param_proxyautoconfig",
                           "http_proxyconfigparam_param_proxypassword",
                           "http_proxyconfigparam_param_proxyserver_mac",
                           "http_proxyconfigparam_param_proxyserver_unix",
                           "http_proxyconfigparam_param_proxyserver_win",
                           "http_proxyconfigparam_param_proxyusername"}) {
      const char* text = loc::Localize::instance().tableText(lang, id);
      ASSERT_NE(text, nullptr) << lang << " " << id;
      if (std::string(id) == "http_httpconnect_connection_type")
        EXPECT_NE(std::string(text).find("%S"), std::string::npos);
    }
  }
  EXPECT_STREQ(loc::Localize::instance().tableText("en", "http_httpconnect_connection_type"),
               "Direct TCP via HTTP CONNECT proxy %S");
}

#include "http/ProxyConfig.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"

namespace {

TEST(ProxySettings, ThePasswordIsASecretAndTheOthersAreNot) {
  // The settings live beside the proxy lookup; using it links them in.
  auto* volatile lookup = &http::getProxyFetcher;
  (void)lookup;
  struct Case {
    const char* name;
    bool secret;
  };
  for (const Case& c :
       {Case{"ProxyPassword", true}, Case{"ProxyUserName", false}, Case{"ProxyServer", false}}) {
    plat::ConfigParameter* p = plat::Configuration::global()->find(c.name);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->isSecret(), c.secret) << c.name;
  }
}

// A password inside the proxy URL never reaches a log, neither when the
// setting changes nor in the listing of every value.
TEST(ProxySettings, APasswordInTheProxyUrlIsMaskedInLogs) {
  plat::ConfigParameter* p = plat::Configuration::global()->find("ProxyServer");
  ASSERT_NE(p, nullptr);
  plat::test::LogCapture logs;
  ASSERT_TRUE(p->setParam("http://alice:Pw-In-Url9@proxy.example:3128/", 10));
  plat::Configuration::global()->logValues();
  p->unset(10);
  bool listed = false;
  for (const std::string& line : logs.lines()) {
    EXPECT_EQ(line.find("Pw-In-Url9"), std::string::npos) << line;
    if (line.find("ProxyServer=http://alice:********@proxy.example:3128/ (Preference)") !=
        std::string::npos)
      listed = true;
  }
  EXPECT_TRUE(listed);
}

}  // namespace
