#include "io/Endpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
  const char* text;
  int base, range;
  const char* host;  // null: expect failure with `error`
  int port;
  const char* error;
};

const ParseCase kParse[] = {
    {"pc:1", 5900, 100, "pc", 5901, nullptr},
    {"pc::5901", 5900, 100, "pc", 5901, nullptr},
    {"pc:150", 5900, 100, "pc", 150, nullptr},
    {"pc", 5900, 100, "pc", 5900, nullptr},
    {"", 5900, 100, "localhost", 5900, nullptr},
    {"pc:0", 5900, 100, "pc", 5900, nullptr},
    {":3", 5900, 100, "localhost", 5903, nullptr},
    {"::22", 5900, 100, "localhost", 22, nullptr},
    {"pc;1", 5900, 100, "pc;1", 5900, nullptr},
    {"[fe80::1]:2", 5900, 100, "[fe80::1]", 5902, nullptr},
    {"[fe80::1]::2", 5900, 100, "[fe80::1]", 2, nullptr},
    {"[::1]", 5900, 100, "[::1]", 5900, nullptr},
    {"pc:443", 80, 0, "pc", 443, nullptr},
    {"pc:", 5900, 100, "pc", 5900, nullptr},
    {"pc::0", 5900, 100, nullptr, 0, "Invalid endpoint: port not correctly specified"},
    {"pc:70000", 5900, 100, nullptr, 0, "Invalid endpoint: port not correctly specified"},
    {"pc:x", 5900, 100, nullptr, 0, "Invalid endpoint: port not correctly specified"},
    {"pc:1x", 5900, 100, nullptr, 0, "Invalid endpoint: port not correctly specified"},
    {"pc:-3", 5900, 100, nullptr, 0, "Invalid endpoint: port not correctly specified"},
    {"pc", -1, 0, nullptr, 0, "Invalid endpoint: port not correctly specified"},
    {"", -1, 0, nullptr, 0, "Invalid endpoint: empty host and/or port"},
    {"[fe80::1:2", 5900, 100, nullptr, 0, "Invalid endpoint: unmatched \"[\" in host"},
    {"[]:1", 5900, 100, nullptr, 0, "Invalid endpoint: empty host and/or port"},
    {"[fe80::1]x", 5900, 100, nullptr, 0, "Invalid endpoint"},
    {"p]c:1", 5900, 100, nullptr, 0, "Invalid endpoint"},
    {"[a[b]:1", 5900, 100, nullptr, 0, "Invalid endpoint"},
};

TEST(ParseEndpointName, Table) {
  for (const ParseCase& c : kParse) {
    SCOPED_TRACE(c.text);
    plat::String host;
    int port = -7;
    if (c.host) {
      io::parseEndpointName(c.text, &host, &port, c.base, c.range);
      EXPECT_STREQ(host.get(), c.host);
      EXPECT_EQ(port, c.port);
    } else {
      try {
        io::parseEndpointName(c.text, &host, &port, c.base, c.range);
        ADD_FAILURE() << "accepted";
      } catch (io::EndpointInvalid& e) {
        EXPECT_STREQ(e.msg(), c.error);
        EXPECT_STREQ(e.type(), "EndpointInvalid");
        EXPECT_TRUE(host.isNull());
        EXPECT_EQ(port, -7);
      }
    }
  }
}

TEST(ParseEndpointName, WithoutPortOutputAPortIsRefused) {
  plat::String host;
  io::parseEndpointName("pc", &host, nullptr, -1, 0);
  EXPECT_STREQ(host.get(), "pc");
  EXPECT_THROW(io::parseEndpointName("pc:5", &host, nullptr, 5900, 100), io::EndpointInvalid);
}

TEST(EndpointName, Forms) {
  EXPECT_STREQ(io::endpointName("fe80::1", 5901, 5900, 100).get(), "[fe80::1]:1");
  EXPECT_STREQ(io::endpointName("pc", 22, 5900, 100).get(), "pc::22");
  EXPECT_STREQ(io::endpointName("pc", 5900, 5900, 100).get(), "pc");
  EXPECT_STREQ(io::endpointName("pc", 443, 80, 0).get(), "pc:443");
  EXPECT_STREQ(io::endpointName("[::1]", 6000, 5900, 100).get(), "[::1]::6000");
}

TEST(CanonicalEndpointName, FormsAgainWithoutDisplays) {
  EXPECT_STREQ(io::canonicalEndpointName("pc:443", 443).get(), "pc");
  EXPECT_STREQ(io::canonicalEndpointName("pc::8443", 443).get(), "pc:8443");
  EXPECT_STREQ(io::canonicalEndpointName("[::1]:8080", 80).get(), "[::1]:8080");
}

TEST(StripBrackets, RemovesPairAndRefusesUnmatched) {
  EXPECT_STREQ(io::stripBrackets("[::1]").get(), "::1");
  EXPECT_STREQ(io::stripBrackets("pc").get(), "pc");
  EXPECT_THROW(io::stripBrackets("[::1"), io::EndpointInvalid);
}

TEST(UriEscape, KeepsSpaceAndEscapesSlash) {
  EXPECT_STREQ(io::uriEscape("a b/c?d%é!$&'()*+,-.;=_~").get(), "a b%2Fc%3Fd%25é!$&'()*+,-.;=_~");
}

TEST(UriUnescape, DecodesAndReportsBadEscape) {
  EXPECT_STREQ(io::uriUnescape("a%20b+c", false).get(), "a b+c");
  EXPECT_STREQ(io::uriUnescape("a%20b+c", true).get(), "a b c");
  try {
    io::uriUnescape("a%2", false);
    FAIL();
  } catch (io::EndpointInvalid& e) {
    EXPECT_STREQ(e.msg(), "Invalid endpoint: incorrect % escape");
  }
  // Invalid UTF-8 from escapes is repaired, never passed on.
  plat::String fixed = io::uriUnescape("%FF", false);
  EXPECT_STRNE(fixed.get(), "\xff");
}

TEST(EndpointUri, PartsOfATypicalUri) {
  io::EndpointUri u("HTTP://me:secret@host.example:8443//dir/file?q=1#top");
  EXPECT_STREQ(u.scheme.get(), "http");
  EXPECT_STREQ(u.user.get(), "me");
  EXPECT_STREQ(u.password.get(), "secret");
  EXPECT_STREQ(u.host.get(), "host.example:8443");
  EXPECT_STREQ(u.path.get(), "dir/file");
  EXPECT_STREQ(u.query.get(), "q=1");
  EXPECT_STREQ(u.fragment.get(), "top");
}

TEST(EndpointUri, BareHostAndBracketedHost) {
  io::EndpointUri bare("pc");
  EXPECT_TRUE(bare.scheme.isNull());
  EXPECT_STREQ(bare.host.get(), "pc");
  EXPECT_STREQ(bare.path.get(), "");
  io::EndpointUri v6("rfb://[fe80::1]:5901/x");
  EXPECT_STREQ(v6.host.get(), "[fe80::1]:5901");
  EXPECT_STREQ(v6.path.get(), "x");
}

TEST(EndpointUri, FailuresArePlainExceptionsWithTheTypeName) {
  for (const char* text : {"a:b:c@host", "http://[fe80::1"}) {
    SCOPED_TRACE(text);
    try {
      io::EndpointUri u(text);
      ADD_FAILURE();
    } catch (io::EndpointInvalid&) {
      ADD_FAILURE() << "must not be the subclass";
    } catch (plat::Exception& e) {
      EXPECT_STREQ(e.type(), "EndpointInvalid");
    }
  }
}

TEST(ParseQuery, SplitsAndRefuses) {
  io::QueryMap q = io::parseQuery("b=2;a=x=y&c=%41+b", true);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_STREQ(q[plat::String("a")].get(), "x=y");
  EXPECT_STREQ(q[plat::String("b")].get(), "2");
  EXPECT_STREQ(q[plat::String("c")].get(), "A b");
  for (const char* bad : {"", "a", "a=1&a=2", "=1", "a=1&&b=2", "a=1&"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(io::parseQuery(bad, false), plat::Exception);
  }
}

TEST(MakePathQuery, Forms) {
  EXPECT_STREQ(io::makePathQuery("a/b", "x=1").get(), "/a/b?x=1");
  EXPECT_STREQ(io::makePathQuery("/a", "").get(), "/a");
  io::QueryMap params;
  params.emplace(plat::String("z"), plat::String("a b"));
  params.emplace(plat::String("k"), plat::String());
  EXPECT_STREQ(io::makePathQueryParams("p", params).get(), "/p?k&z=a%20b");
}

TEST(FileUrls, BothWays) {
  EXPECT_STREQ(io::fileUrlFromPath("/tmp//x/../y").get(), "file:///tmp/y");
  EXPECT_THROW(io::fileUrlFromPath("rel"), plat::Exception);
  EXPECT_STREQ(io::pathFromFileUrl("FILE://localhost/tmp/a%20b").get(), "/tmp/a b");
  EXPECT_STREQ(io::pathFromFileUrl("file://").get(), "/");
  EXPECT_STREQ(io::pathFromFileUrl("file:///a+b?q#f").get(), "/a b");
  EXPECT_STREQ(io::pathFromFileUrl("file:///a+b%20c", false).get(), "/a+b c");
  struct {
    const char* url;
    const char* error;
  } bad[] = {
      {"http://x/", "File URL must start with file://"},
      {"file://server/tmp", "Unsupported server name in file:// URL"},
      {"file:///a%2fb", "File names may not contain '/'"},
  };
  for (auto& b : bad) {
    try {
      io::pathFromFileUrl(b.url);
      ADD_FAILURE() << b.url;
    } catch (plat::Exception& e) {
      EXPECT_STREQ(e.msg(), b.error);
    }
  }
}

}  // namespace
