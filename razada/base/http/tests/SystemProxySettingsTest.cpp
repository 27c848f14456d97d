/*
 * Tests how a proxy is chosen, from the raw sources down to the answer a fetcher gives. The PAC
 * tests check the parsing of a script's answer, the helper functions, the error texts and the
 * framing of messages between the viewer and its helper. The settings tests fill a
 * SystemProxyValues by hand, from environment variables or from a desktop keyfile, and compare
 * what the fetcher made from it answers. Tests that install a shared credential store or backend
 * take it away again before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SystemProxyFixtures.h"
#include "http/PacScript.h"
#include "http/SystemProxySettings.h"
#include "plat/Exception.h"

namespace {

using http::SystemProxySettings;
using http::SystemProxyValues;
using httptest::ScopedEnv;

using httptest::answerOf;
using httptest::FetchAnswer;

// Entries are tried from left to right and the first usable one wins. With SOCKS4 s:1080; SOCKS
// s:1081 the first is passed over and the answer is s:1081. HTTPS and HTTP both come out as kind
// http. Ports 0, 99999 and x, a missing host and trailing words each rule an entry out.
TEST(PacAnswer, FirstUsableEntry) {
  struct Case {
    const char* answer;
    const char* kind;  // null: none usable
    const char* hostPort;
  } cases[] = {
      {"PROXY a.example:8080; DIRECT", "http", "a.example:8080"},
      {"  DIRECT  ", "direct", ""},
      {"DIRECT; PROXY a:1", "direct", ""},
      {"SOCKS4 s:1080; SOCKS s:1081", "socks", "s:1081"},
      {"socks5 [::1]:1080", "socks", "[::1]:1080"},
      {"PROXY nohost; HTTPS b:443", "http", "b:443"},
      {"HTTP c:3128", "http", "c:3128"},
      {"PROXY a:0; PROXY a:99999; PROXY a:x; PROXY :80; PROXY a:1 b", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"<html>nonsense</html>", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::string kind, hostPort;
    const bool usable = http::pac::firstUsable(c.answer, kind, hostPort);
    EXPECT_EQ(usable, c.kind != nullptr);
    if (!c.kind) continue;
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(hostPort, c.hostPort);
  }
}

// dnsResolve's answers, as the viewer gives them to its helper.
std::string resolveFake(const std::string& name) {
  if (name == "localhost") return "127.0.0.1";
  if (name == "intranet.test") return "10.1.2.3";
  return "";
}

// Wraps the expression in String() because evaluate refuses an answer that is not a string, so
// true and null come back as the texts the table compares. The expression can use url and host,
// the function's two arguments.
std::string run(const std::string& expr, const std::string& url = "https://www.example.com/",
                const std::string& host = "www.example.com") {
  return http::pac::evaluate("function FindProxyForURL(url, host) { return String(" + expr + "); }",
                             url, host, resolveFake, "192.0.2.7");
}

TEST(PacScript, StandardHelpers) {
  struct Case {
    const char* expr;
    const char* result;
  } cases[] = {
      {"isPlainHostName('www')", "true"},
      {"isPlainHostName(host)", "false"},
      {"dnsDomainIs(host, '.example.com')", "true"},
      {"dnsDomainIs('www', '.example.com')", "false"},
      {"localHostOrDomainIs('www', 'www.example.com')", "true"},
      {"localHostOrDomainIs('www.other.com', 'www.example.com')", "false"},
      {"isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0')", "true"},
      {"isInNet('11.1.2.3', '10.0.0.0', '255.0.0.0')", "false"},
      {"isInNet('localhost', '127.0.0.0', '255.0.0.0')", "true"},
      {"isInNet('300.1.1.1', '10.0.0.0', '255.0.0.0')", "false"},
      {"dnsResolve('localhost')", "127.0.0.1"},
      {"dnsResolve('nowhere.test')", "null"},
      {"isResolvable('localhost')", "true"},
      {"isResolvable('nowhere.test')", "false"},
      {"isInNet('intranet.test', '10.0.0.0', '255.0.0.0')", "true"},
      {"shExpMatch(url, '*.example.com/*')", "true"},
      {"shExpMatch('a.b', 'a?b')", "true"},
      {"shExpMatch('ab', 'a.b')", "false"},
      {"dnsDomainLevels(host)", "2"},
      {"weekdayRange('SUN', 'SAT')", "true"},
      {"weekdayRange('SUN', 'SAT', 'GMT')", "true"},
      {"weekdayRange('XYZ')", "false"},
      {"dateRange('JAN', 'DEC')", "true"},
      {"dateRange(1, 31)", "true"},
      {"timeRange(0, 0, 0, 23, 59, 59)", "true"},
      {"timeRange(0, 24)", "true"},
      {"myIpAddress()", "192.0.2.7"},
      // Nothing beyond the helpers: no modules, files, network or output,
      // not the interpreter's own object either.
      {"typeof require + typeof print + typeof XMLHttpRequest + typeof load + typeof readFile",
       "undefinedundefinedundefinedundefinedundefined"},
      {"typeof Duktape", "undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    try {
      EXPECT_EQ(run(c.expr), c.result);
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << e.msg();
    }
  }
}

// The start of the message tells where a script failed: "PAC script" for trouble while loading it,
// "FindProxyForURL" for trouble in the call. The memory row keeps adding distinct strings of over
// 65,000 characters and has no exit of its own, so the heap limit has to stop it.
TEST(PacScript, ScriptErrorsAreReported) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"function FindProxyForURL(u, h) { throw new Error('boom'); }",
       "FindProxyForURL: Error: boom"},
      {"function FindProxyForURL(u, h) { return 42; }", "FindProxyForURL did not answer a string"},
      {"function FindProxyForURL(u, h) {", "PAC script: SyntaxError"},
      {"var x = 1;", "PAC script has no FindProxyForURL"},
      {"throw 'at load';", "PAC script: at load"},
      // Memory runs out at the heap's budget, not the machine's.
      {"function FindProxyForURL(u, h) {"
       "  var a = [], s = new Array(65536).join('x');"
       "  for (var i = 0;; i++) a.push(s + i);"
       "}",
       "FindProxyForURL: Error: alloc failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      http::pac::evaluate(c.script, "https://a/", "a", resolveFake, "192.0.2.7");
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& e) {
      // rfind with position 0 can match at the start alone, which makes this a prefix test; the
      // engine's detail after SyntaxError is left open.
      EXPECT_EQ(std::string(e.msg()).rfind(c.message, 0), 0u) << e.msg();
    }
  }
}

TEST(SystemProxySettings, BypassList) {
  struct Case {
    const char* list;
    const char* host;
    int port;
    bool bypassed;
  } cases[] = {
      {"*", "anything.test", 80, true},
      {".example.com", "www.example.com", 80, true},
      {".example.com", "WWW.EXAMPLE.COM.", 80, true},
      {".example.com", "example.com", 80, false},
      {"*.example.com", "a.example.com", 80, true},
      {"*example.com", "a.example.com", 80, false},
      {"example.com.", "EXAMPLE.com", 80, true},
      {"<local>", "intranet", 80, true},
      {"<local>", "intranet.example", 80, false},
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {"10.0.0.0/8", "10.1.2.3", 80, true},
      {"10.0.0.0/8", "ten.example", 80, false},
      {"10.1.2.3", "10.1.2.3", 80, true},
      {"10.1.2.3", "10.1.2.4", 80, false},
      {"example.com", "93.184.216.34", 80, false},
      {"a.test, b.test\tc.test", "c.test", 80, true},
      {" , \t,", "a.test", 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    SystemProxySettings s(c.host, c.port);
    s.set(SystemProxySettings::Kind::Bypass, {c.list, "", {}});
    EXPECT_EQ(s.isBypassed(), c.bypassed);
  }
}

// A store of desktop-kept credentials for one proxy host.
struct FakeStore : http::ProxyCredentialStore {
  // Counts the lookups, so a test can tell that the store was left alone.
  int asked = 0;
  bool find(const char* host, Kind kind, int port, std::string& user,
            plat::SecureString& password) override {
    ++asked;
    if (std::string(host) != "kept.test" || kind != Kind::Http || port != 3128) return false;
    user = "desk";
    password = plat::SecureString(plat::String("desk-pass"));
    return true;
  }
};

TEST(SystemProxySettings, StaticChoiceAndCredentials) {
  // A port of 0 leaves the optional port unset, which the rows without a port need to reach the
  // defaults 80 and 1080.
  auto proxy = [](const char* host, int port = 0, bool enabled = true) {
    SystemProxyValues::Proxy p;
    p.host = host;
    if (port) p.port = port;
    p.enabled = enabled;
    return p;
  };
  using Row = SystemProxyValues::Proxy SystemProxyValues::*;
  struct Set {
    Row row;
    SystemProxyValues::Proxy value;
  };
  struct Case {
    const char* name;
    std::vector<Set> rows;
    std::vector<std::string> exceptions;
    const char* url;
    const char* user;
    const char* password;
  } cases[] = {
      {"SOCKS before HTTPS",
       {{&SystemProxyValues::socks, proxy("s.test", 1081)},
        {&SystemProxyValues::https, proxy("hs.test", 3129)}},
       {},
       "socks://s.test:1081",
       "caller",
       "caller-pass"},
      {"HTTPS before HTTP",
       {{&SystemProxyValues::https, proxy("hs.test", 3129)},
        {&SystemProxyValues::http, proxy("h.test", 3128)}},
       {},
       "http://hs.test:3129",
       "caller",
       "caller-pass"},
      {"HTTP without a port",
       {{&SystemProxyValues::http, proxy("h.test")}},
       {},
       "http://h.test:80",
       "caller",
       "caller-pass"},
      {"SOCKS without a port",
       {{&SystemProxyValues::socks, proxy("s.test")}},
       {},
       "socks://s.test:1080",
       "caller",
       "caller-pass"},
      {"HTTP switched off",
       {{&SystemProxyValues::http, proxy("h.test", 3128, false)}},
       {},
       "direct://",
       "",
       ""},
      {"another scheme",
       {{&SystemProxyValues::http, proxy("ftp://h.test:21")}},
       {},
       "direct://",
       "",
       ""},
      {"credentials in the URL",
       {{&SystemProxyValues::http, proxy("http://u:p@h.test:3128/")}},
       {},
       "http://h.test:3128",
       "u",
       "p"},
      {"credentials the desktop keeps",
       {{&SystemProxyValues::http, proxy("kept.test", 3128)}},
       {},
       "http://kept.test:3128",
       "desk",
       "desk-pass"},
      {"bypassed",
       {{&SystemProxyValues::http, proxy("h.test", 3128)}},
       {".example.com"},
       "direct://",
       "",
       ""},
      {"IPv6 proxy",
       {{&SystemProxyValues::http, proxy("[::1]", 3128)}},
       {},
       "http://[::1]:3128",
       "caller",
       "caller-pass"},
  };
  FakeStore store;
  http::ProxyCredentialStore::installed = &store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemProxyValues values;
    for (const Set& set : c.rows) values.*set.row = set.value;
    values.exceptions = c.exceptions;
    io::ProxyCredentials caller;
    caller.userName = plat::String("caller");
    caller.password = plat::SecureString(plat::String("caller-pass"));
    FetchAnswer a =
        answerOf(SystemProxySettings::createFetcher("www.example.com", 443, true, caller, values));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.url, c.url);
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.password, c.password);
  }
  // Without the keychain flag the store is not asked.
  store.asked = 0;
  // kept.test:3128 is the one proxy the store knows, so a lookup here would have succeeded and
  // shown up in asked.
  SystemProxyValues v;
  v.http = proxy("kept.test", 3128);
  FetchAnswer a =
      answerOf(SystemProxySettings::createFetcher("www.example.com", 443, false, {}, v));
  EXPECT_EQ(a.user, "");
  EXPECT_EQ(store.asked, 0);
  http::ProxyCredentialStore::installed = nullptr;
}

TEST(SystemProxySettings, AutoConfigurationMakesAPacFetcher) {
  for (const char* url : {"http://127.0.0.1/proxy.pac", ""}) {
    SystemProxyValues v;
    v.pacEnabled = true;
    v.pacUrl = url;
    // The static settings do not apply to destinations the script decides.
    v.http.host = "h.test";
    // The fetcher is built but never run, so nothing has to listen at that address. The cast below
    // shows that pacEnabled took priority over the http host.
    std::unique_ptr<io::ProxyFetcher> f(
        SystemProxySettings::createFetcher("a.test", 80, false, {}, v));
    auto* pac = dynamic_cast<http::PacFetcher*>(f.get());
    ASSERT_NE(pac, nullptr);
    EXPECT_EQ(pac->pacUrl(), url);
  }
}

// The null entries clear the other spelling of a variable, so the machine's own value cannot leak
// in.
TEST(SystemProxyValues, FromTheEnvironment) {
  ScopedEnv a("http_proxy", "http://127.0.0.1:3128");
  ScopedEnv b("HTTP_PROXY", nullptr);
  ScopedEnv c("https_proxy", nullptr);
  ScopedEnv d("HTTPS_PROXY", "http://u:p@127.0.0.1:3129");
  ScopedEnv e("no_proxy", "example.com,.corp.test, 10.0.0.0/8");
  ScopedEnv f("NO_PROXY", nullptr);
  ScopedEnv g("all_proxy", "socks5h://127.0.0.1:1080");
  SystemProxyValues v = SystemProxyValues::fromEnvironment();
  EXPECT_EQ(v.http.host.value_or(""), "http://127.0.0.1:3128");
  EXPECT_EQ(v.https.host.value_or(""), "http://u:p@127.0.0.1:3129");
  // all_proxy is for when nothing more specific is set.
  EXPECT_FALSE(v.socks.host);
  // A bare name also gains a dotted form: example.com becomes example.com and .example.com, so its
  // subdomains are bypassed too. Names that start with a dot and networks stay single.
  EXPECT_EQ(v.exceptions,
            (std::vector<std::string>{"example.com", ".example.com", ".corp.test", "10.0.0.0/8"}));
  // other.test goes to 3129 because the https value comes before the http one, and the u:p part is
  // left out of the URL.
  struct Case {
    const char* host;
    const char* url;
  } cases[] = {
      {"example.com", "direct://"},
      {"www.example.com", "direct://"},
      {"a.corp.test", "direct://"},
      {"10.9.8.7", "direct://"},
      {"other.test", "http://127.0.0.1:3129"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.host);
    EXPECT_EQ(answerOf(SystemProxySettings::createFetcher(k.host, 443, false, {}, v)).url, k.url);
  }
  // With both specific variables gone, all_proxy takes effect, and its socks5h scheme is reported
  // as socks.
  ScopedEnv h("http_proxy", nullptr);
  ScopedEnv i("HTTPS_PROXY", nullptr);
  v = SystemProxyValues::fromEnvironment();
  EXPECT_EQ(answerOf(SystemProxySettings::createFetcher("other.test", 443, false, {}, v)).url,
            "socks://127.0.0.1:1080");
}

TEST(SystemProxyValues, FromTheDesktopSettings) {
  httptest::DesktopProxySettings desktop;
  if (!desktop.available()) GTEST_SKIP() << "no org.gnome.system.proxy schema";
  ScopedEnv env("http_proxy", "http://127.0.0.1:9999");
  // "none" leaves the choice to the environment.
  desktop.setMode("none");
  EXPECT_EQ(SystemProxyValues::read(SystemProxyValues::backend).http.host.value_or(""),
            "http://127.0.0.1:9999");

  desktop.setMode("manual");
  desktop.setProxy("http", "h.test", 3128);
  // Port 0 is read back as no port, which lets the fetcher fall back to 1080 below.
  desktop.setProxy("socks", "s.test", 0);
  desktop.setIgnoreHosts({"localhost", "*.corp.test"});
  SystemProxyValues v = SystemProxyValues::read(SystemProxyValues::backend);
  EXPECT_EQ(v.http.host.value_or(""), "h.test");
  EXPECT_EQ(v.http.port.value_or(0), 3128);
  EXPECT_EQ(v.socks.host.value_or(""), "s.test");
  EXPECT_FALSE(v.socks.port);
  EXPECT_FALSE(v.https.host);
  EXPECT_EQ(v.exceptions, (std::vector<std::string>{"localhost", "*.corp.test"}));
  // The calls below pass no values, so createFetcher reads the settings itself, through the
  // backend the fixture installed.
  io::ProxyCredentials none;
  EXPECT_EQ(answerOf(SystemProxySettings::createFetcher("a.test", 80, false, none)).url,
            "socks://s.test:1080");
  EXPECT_EQ(answerOf(SystemProxySettings::createFetcher("x.corp.test", 80, false, none)).url,
            "direct://");

  desktop.setMode("auto");
  desktop.setPacUrl("http://127.0.0.1:1/proxy.pac");
  v = SystemProxyValues::read(SystemProxyValues::backend);
  EXPECT_TRUE(v.pacEnabled);
  EXPECT_EQ(v.pacUrl.value_or(""), "http://127.0.0.1:1/proxy.pac");
}

}  // namespace

namespace {

// The viewer and its PAC helper read each other's messages in whatever
// pieces their socket hands over: split at every byte, then at random
// points, every message arrives whole and in order.
TEST(PacMessages, ArriveWholeWhateverPiecesTheyComeIn) {
  // Covers several fields, no fields, and one field of 5004 bytes with a zero byte inside. As a
  // piece is at most 700 bytes, that field spans at least eight pieces, and the zero byte shows
  // that lengths, not terminators, mark the end.
  const std::vector<http::pac::Message> sent = {
      {'Q', {"http://p/proxy.pac", "https://h:443/", "h", "60000"}},
      {'R', {"intranet.test"}},
      {'A', {""}},
      {'O', {std::string(5000, 'x') + std::string(1, '\0') + "end"}},
      {'E', {}},
  };
  const std::string bytes =
      http::pac::encodeMessage(
          'Q', {sent[0].fields[0], sent[0].fields[1], sent[0].fields[2], sent[0].fields[3]}) +
      http::pac::encodeMessage('R', {sent[1].fields[0]}) +
      http::pac::encodeMessage('A', {sent[2].fields[0]}) +
      http::pac::encodeMessage('O', {sent[3].fields[0]}) + http::pac::encodeMessage('E', {});
  std::mt19937 random(71);
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    std::string buffer;
    std::vector<http::pac::Message> got;
    size_t pos = 0;
    while (pos < bytes.size()) {
      // Round 0 feeds single bytes, which covers a break at every position. Later rounds use
      // pieces of 1 to 700 bytes, where one piece may complete several messages, so the inner loop
      // takes messages until none is left whole.
      const size_t n = round == 0 ? 1 : std::uniform_int_distribution<size_t>(1, 700)(random);
      buffer.append(bytes, pos, std::min(n, bytes.size() - pos));
      pos += n;
      http::pac::Message m;
      while (http::pac::takeMessage(buffer, m)) got.push_back(m);
    }
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); i++) {
      EXPECT_EQ(got[i].type, sent[i].type);
      EXPECT_EQ(got[i].fields, sent[i].fields);
    }
  }
}

TEST(PacMessages, MalformedOnesAreRefusedBeforeAnythingIsKept) {
  std::string tooMany = http::pac::encodeMessage('Q', {"a", "b", "c", "d"});
  // Byte 1 holds the number of fields. Four follow it, but a count of five must be refused rather
  // than waited for.
  tooMany[1] = 5;
  std::string tooLong("O\x01", 2);
  // The explicit length keeps the zero bytes, at which a plain literal would end. The four bytes
  // read high byte first, and no body follows, so the throw has to come from the announced length.
  tooLong += std::string("\x00\x01\x00\x01", 4);  // 65537 bytes announced
  for (std::string buffer : {tooMany, tooLong}) {
    http::pac::Message m;
    EXPECT_THROW(http::pac::takeMessage(buffer, m), plat::Exception);
  }
}

}  // namespace
