// The host's parts that need no display: the bundle's files, the script
// texts of the messenger and the startApp channel.
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppFiles.h"
#include "AppScheme.h"
#include "EngineWindow.h"
#include "FreedSecretWatch.h"
#include "HeadlessEngine.h"
#include "PageRendering.h"
#include "Processes.h"
#include "StartApp.h"
#include "WebMessenger.h"
#include "plat/SecureString.h"
#include "zitherWrapper/CallbackChannelImpl.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

// The lookup compares the path as it is spelled and resolves nothing. "/assets/../index.html" and
// "/./index.html" would both lead to a bundled file if they were normalised, yet they are refused,
// as are a doubled slash, a backslash, percent escapes and a trailing line feed. Only "/" stands
// for another name, the start page.
TEST(AppFiles, ServesOnlyTheBundleWithItsMimeType) {
  struct Case {
    const char* path;
    const char* mime;  // null: refused
  } cases[] = {
      {"/", "text/html"},
      {"/index.html", "text/html"},
      {"/assets/main.js", "text/javascript"},
      {"/assets/", nullptr},
      {"/missing.js", nullptr},
      {"index.html", nullptr},
      {"", nullptr},
      {"/../app/index.html", nullptr},
      {"/assets/../index.html", nullptr},
      {"/./index.html", nullptr},
      {"//index.html", nullptr},
      {"/%2e%2e/index.html", nullptr},
      {"/assets\\main.js", nullptr},
      {"/index.html\n", nullptr},
  };
  // Each row gets a new AppFile, so nothing from an earlier hit can pass for a result. Type and
  // size are compared only when a file was both found and expected.
  for (const Case& c : cases) {
    host::AppFile file;
    bool found = host::findAppFile(c.path, file);
    EXPECT_EQ(found, c.mime != nullptr) << c.path;
    if (found && c.mime) {
      EXPECT_STREQ(file.mimeType, c.mime) << c.path;
      EXPECT_GT(file.size, 0u) << c.path;
    }
  }
  host::AppFile file;
  // A null path must end in a refusal like the empty one, not in a read through the pointer.
  EXPECT_FALSE(host::findAppFile(nullptr, file));
}

// The extension is matched without regard to case and belongs to the last part of the path.
// "dir.js/a" has its dot in the folder name, so it counts as having no extension, and "a." has an
// empty one. Both fall back to the general binary type.
TEST(AppFiles, MimeTypesByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"a.js", "text/javascript"},
      {"a.MJS", "text/javascript"},
      {"a.css", "text/css"},
      {"a.svg", "image/svg+xml"},
      {"a.woff2", "font/woff2"},
      {"a.json", "application/json"},
      {"a", "application/octet-stream"},
      {"a.", "application/octet-stream"},
      {"dir.js/a", "application/octet-stream"},
      {"a.exe", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_STREQ(host::mimeTypeFor(c.path), c.mime) << c.path;
}

// Each argument becomes an "arg" pair of its own, in the order given, and no arguments means no
// question mark at all. Escaping keeps the pairs apart: a bare "&" in "a&b=c d" would end the
// value after "a" and start a second parameter.
TEST(AppFiles, EntryArgumentsGoInTheQueryEscaped) {
  EXPECT_EQ(host::EngineWindow::pageUri({}), "qtm-app://app/index.html");
  EXPECT_EQ(
      host::EngineWindow::pageUri({plat::String("connectedViewerSubWindow"), plat::String("3")}),
      "qtm-app://app/index.html?arg=connectedViewerSubWindow&arg=3");
  EXPECT_EQ(host::EngineWindow::pageUri({plat::String("a&b=c d")}),
            "qtm-app://app/index.html?arg=a%26b%3Dc%20d");
}

TEST(PageScripts, ChannelNamesAreQuotedAndDataIsBase64) {
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"com.tessaly.connect/startApp", "\"com.tessaly.connect/startApp\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nend</script>", "\"line\\u000aend</script>\""},
      {"\xe2\x80\xa8x\xe2\x80\xa9", "\"\\u2028x\\u2029\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  // The text ends up inside a script, so whatever could end the string literal is escaped: quote,
  // backslash and line feed. So are U+2028 and U+2029, the three-byte sequences in the fourth row,
  // which older JavaScript treats as line ends inside a literal. Other UTF-8 passes through
  // unchanged.
  for (const Case& c : cases) EXPECT_EQ(host::jsonString(c.text), c.json) << c.text;

  // Four bytes show both Base64 cases: 0, 1, 2 form a full group, "AAEC", and the single 0xff left
  // over becomes "/w==" with two padding signs.
  const uint8_t data[] = {0, 1, 2, 0xff};
  // A page without its messenger says so instead of dropping the message.
  EXPECT_EQ(host::deliverScript("ch", 5, data, sizeof data),
            "(globalThis.qtmMessenger?.deliver(\"ch\",5,\"AAEC/w==\")??globalThis.webkit?."
            "messageHandlers?.qtm?.postMessage({undelivered:\"ch\",error:\"no messenger in the "
            "page\"}));");
  // The id is a double, and 2^53 - 1 is the largest value up to which every integer is exact. It
  // has to be printed with all its digits, since an exponent or rounding would answer another
  // message. No data gives an empty string, not a missing argument.
  EXPECT_EQ(host::replyScript(9007199254740991.0, nullptr, 0),
            "globalThis.qtmMessenger?.reply(9007199254740991,\"\");");
}

// The page's messages as WebKit hands them over, made in a JavaScript
// context of the test's own.
class PageMessages {
 public:
  PageMessages() : context_(jsc_context_new()) {}
  ~PageMessages() { g_object_unref(context_); }
  // The object text is wrapped in parentheses by the callers, because a leading brace would
  // otherwise be parsed as a block and not as an object.
  void post(host::WebMessenger& m, const char* object) {
    // The length of -1 means the text ends at its null byte. The returned value is owned here and
    // released after received(), so the messenger can use it only during that call unless it takes
    // a reference of its own.
    JSCValue* v = jsc_context_evaluate(context_, object, -1);
    m.received(v);
    g_object_unref(v);
  }

 private:
  JSCContext* context_;
};

// The channel of each script the page was given, in order ("reply" for
// answers to the page's own messages).
std::vector<std::string> channelsOf(const std::vector<std::string>& scripts) {
  std::vector<std::string> out;
  for (const std::string& s : scripts) {
    // The first match is the call itself, and 9 is the length of the searched text, so the name
    // starts right behind its opening quote. It is cut at the next quote, which holds for names
    // without an escaped quote, as used in these tests.
    size_t at = s.find("deliver(\"");
    if (at == std::string::npos) {
      out.push_back("reply");
      continue;
    }
    at += 9;
    out.push_back(s.substr(at, s.find('"', at) - at));
  }
  return out;
}

TEST(WebMessenger, ScriptsWaitUntilThePageSaysItsMessengerIsReady) {
  std::vector<std::string> ran;
  host::WebMessenger m([&ran](const std::string& s) { ran.push_back(s); });
  PageMessages page;
  const uint8_t byte = 1;
  int ended = 0;
  m.send("first", &byte, 1);
  // A call made before the page runs waits for it, across the load's start.
  m.call("call", &byte, 1, [&ended](bool, const uint8_t*, size_t) { ended++; });
  // Starting a load leaves alone what has not yet been handed to a page: "first" and the call were
  // queued before it and are still expected afterwards. Only a call that a page has already
  // received ends with that page, as the last step shows.
  m.pageLoading();
  m.send("second", &byte, 1);
  EXPECT_TRUE(ran.empty()) << "a page that has loaded may still lack its messenger";
  EXPECT_EQ(ended, 0);
  page.post(m, "({ready: true})");
  // The queue is emptied in the order of sending, with calls and plain messages in one line, so a
  // call cannot overtake a message sent before it.
  EXPECT_EQ(channelsOf(ran), (std::vector<std::string>{"first", "call", "second"}));
  EXPECT_EQ(m.waitingCalls(), 1u);
  m.send("third", &byte, 1);
  EXPECT_EQ(channelsOf(ran).back(), "third");
  EXPECT_EQ(m.pagesStarted(), 1);
  // What the page could not take is only logged.
  page.post(m, "({undelivered: 'x', error: 'no messenger in the page'})");
  // The four are "first", "call", "second" and "third". The page's report about an undelivered
  // message must not cause a script of its own.
  EXPECT_EQ(ran.size(), 4u);
  // The page that had the call goes: the call ends.
  m.pageLoading();
  EXPECT_EQ(ended, 1);
}

TEST(WebMessenger, WhatWaitsForAPageIsBounded) {
  size_t ran = 0;
  host::WebMessenger m([&ran](const std::string&) { ran++; });
  const uint8_t byte = 1;
  const size_t extra = 10;
  // No page has reported ready, so everything is queued. The limit is reached and the 10 sends
  // beyond it are counted as dropped.
  for (size_t i = 0; i < host::WebMessenger::kMaxQueuedScripts + extra; i++) m.send("ch", &byte, 1);
  EXPECT_EQ(m.queuedScripts(), host::WebMessenger::kMaxQueuedScripts);
  EXPECT_EQ(m.droppedScripts(), extra);
  // A call that finds no room ends at once.
  bool ended = false, ok = true;
  // The callback has to run inside call() itself, since no page event follows before the checks.
  // The flags start with the opposite values, so a callback that never ran would fail the test.
  m.call("ch", &byte, 1, [&](bool good, const uint8_t*, size_t) {
    ended = true;
    ok = good;
  });
  EXPECT_TRUE(ended);
  EXPECT_FALSE(ok);
  EXPECT_EQ(m.waitingCalls(), 0u);
  // The temporary object lives until the end of this statement, so its JavaScript context outlasts
  // the message. The refused call leaves no script behind: exactly the queued ones run.
  PageMessages().post(m, "({ready: true})");
  EXPECT_EQ(ran, host::WebMessenger::kMaxQueuedScripts);
  EXPECT_EQ(m.queuedScripts(), 0u);
}

TEST(WebMessenger, AFreshPageGetsTheLatestLastingMessagesFirst) {
  std::vector<std::string> ran;
  host::WebMessenger m([&ran](const std::string& s) { ran.push_back(s); });
  PageMessages page;
  page.post(m, "({ready: true})");
  int owner = 0, other = 0;
  const uint8_t v1 = 1, v2 = 2;
  // A lasting message is kept under its owner and the name in the second argument, and the third
  // is the channel. The two channels differ here only so that the result shows which of the two
  // messages survived.
  m.sendLasting(&owner, "size", "size1", &v1, 1);
  m.sendLasting(&owner, "size", "size2", &v2, 1);  // replaces the first
  m.sendLasting(&other, "gate", "gate", &v1, 1);
  m.send("once", &v1, 1);
  bool ended = false, ok = true;
  m.call("call", &v1, 1, [&](bool good, const uint8_t*, size_t) {
    ended = true;
    ok = good;
  });
  // The web process ends: the call it left unanswered ends too.
  m.pageLoading();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(ok);
  m.send("whileDown", &v1, 1);
  m.sendLasting(&other, "gate", "gateWhileDown", &v2, 1);
  // Cleared so that the next check sees only what the fresh page is given, not what the first page
  // already received.
  ran.clear();
  page.post(m, "({ready: true})");
  // Lasting messages come before the queued ones, even though "whileDown" was sent before
  // "gateWhileDown". "once" is missing because the first page had it, and an ordinary message is
  // delivered a single time. "gate" is missing because its newer version replaced it while no page
  // was there.
  EXPECT_EQ(channelsOf(ran), (std::vector<std::string>{"size2", "gateWhileDown", "whileDown"}));
  EXPECT_EQ(m.pagesStarted(), 2);

  // An owner that goes takes its lasting messages with it.
  m.forgetLasting(&owner);
  m.pageLoading();
  ran.clear();
  page.post(m, "({ready: true})");
  // "size2" went with its owner, while the other owner's message is still repeated. "whileDown" is
  // not, as the previous page took it.
  EXPECT_EQ(channelsOf(ran), (std::vector<std::string>{"gateWhileDown"}));
}

TEST(WebMessenger, OnlyWellFormedMessagesFromThePageReachTheirHandler) {
  struct Case {
    const char* message;
    bool handled;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"({channel: 'ch', id: 1, data: 'AAEC/w=='})", true, {0, 1, 2, 0xff}},
      {"({channel: 'ch', id: 2, data: ''})", true, {}},
      {"({channel: 'ch', id: 3, data: 'AAEC'})", true, {0, 1, 2}},
      {"({channel: 'ch', id: 4, data: 'AA*C'})", false, {}},
      {"({channel: 'ch', id: 5, data: 'AAECA'})", false, {}},
      {"({channel: 'ch', id: 6, data: 'AA==AA=='})", false, {}},
      {"({channel: 'ch', id: 7, data: 'AAEC\\u00e9A=='})", false, {}},
      {"({channel: 'ch', id: 8, data: 5})", false, {}},
      {"({channel: 'ch', id: 9})", false, {}},
      {"({channel: 'ch', id: -1, data: 'AA=='})", false, {}},
      {"({channel: 'ch', id: 1.5, data: 'AA=='})", false, {}},
      {"({channel: 'ch', id: '10', data: 'AA=='})", false, {}},
      {"({channel: 7, id: 11, data: 'AA=='})", false, {}},
      {"({channel: 'ch' + 'x'.repeat(1024), id: 12, data: 'AA=='})", false, {}},
      {"'not an object'", false, {}},
  };
  PageMessages page;
  // Each row has a messenger of its own, so a script or handler from one message cannot count for
  // the next. The refused data covers a character outside the alphabet, a length that is no
  // multiple of four, padding in the middle and non-ASCII text. The refused ids are negative,
  // fractional or text.
  for (const Case& c : cases) {
    std::vector<std::string> ran;
    host::WebMessenger m([&ran](const std::string& s) { ran.push_back(s); });
    page.post(m, "({ready: true})");
    bool handled = false;
    std::vector<uint8_t> got;
    m.setMessageHandler("ch", [&](const uint8_t* data, size_t size, const ztw::MessageReply&) {
      handled = true;
      got.assign(data, data + size);
    });
    page.post(m, c.message);
    EXPECT_EQ(handled, c.handled) << c.message;
    EXPECT_EQ(got, c.bytes) << c.message;
    // A message that reached its handler is answered; a dropped one is not.
    EXPECT_EQ(ran.size(), c.handled ? 1u : 0u) << c.message;
  }
}

// What the page sends may hold a password: the messenger's decoded bytes of
// a message and of an answer are wiped before they are freed. (The Base64
// text is wiped too, but the engine and this test keep copies of their own.)
TEST(WebMessenger, AMessagesTextAndBytesAreWipedOnceHandled) {
  const char* secret = "pass-of-the-messenger-test";
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(secret), std::strlen(secret));
  const std::string encoded = text;
  g_free(text);
  const std::string message = "({channel: 'ch', id: 1, data: '" + encoded + "'})";
  // Both messages use the number 1 without a clash: the page numbers its own messages, while
  // "reply" names the host's call, and the call below is the first of this messenger.
  const std::string reply = "({reply: 1, data: '" + encoded + "'})";
  std::vector<std::string> ran;
  host::WebMessenger m([&ran](const std::string& s) { ran.push_back(s); });
  PageMessages page;
  page.post(m, "({ready: true})");
  size_t handled = 0, answered = 0;
  m.setMessageHandler(
      "ch", [&](const uint8_t*, size_t size, const ztw::MessageReply&) { handled = size; });
  const uint8_t byte = 1;
  m.call("ch", &byte, 1, [&](bool, const uint8_t*, size_t size) { answered = size; });
  {
    // The watch covers just the two posts. The test's own texts are built before it and freed
    // after it, so they are not counted among the hits.
    plat::test::FreedSecretWatch watch({secret});
    page.post(m, message.c_str());
    page.post(m, reply.c_str());
    if (plat::test::FreedSecretWatch::available()) EXPECT_EQ(watch.hits(), 0);
  }
  // The sizes show that both messages were really decoded and handed on. Without that, a count of
  // zero hits would prove nothing.
  EXPECT_EQ(handled, std::strlen(secret));
  EXPECT_EQ(answered, std::strlen(secret));
}

TEST(WebMessenger, TheAnswerToACallCarriesItsBytes) {
  std::vector<uint8_t> big(100000);
  // As 7 is odd, the products modulo 256 run through all byte values before they repeat: index 37
  // gives 259, stored as 3. The size leaves one byte after the last full group of three, so the
  // Base64 text also ends in padding.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> got;
  int answers = 0;
  std::vector<std::string> ran;
  host::WebMessenger m([&ran](const std::string& s) { ran.push_back(s); });
  PageMessages page;
  page.post(m, "({ready: true})");
  m.call("ch", big.data(), big.size(), [&](bool ok, const uint8_t* data, size_t size) {
    answers++;
    EXPECT_TRUE(ok);
    got.assign(data, data + size);
  });
  ASSERT_EQ(ran.size(), 1u);
  // The page answers with the Base64 it was given.
  const std::string& script = ran[0];
  // The script begins with the channel, the number and then the data, as in deliver("ch",1,"...").
  // The first comma followed by a quote is therefore the one before the data, and adding 2 steps
  // over both characters.
  size_t from = script.find(",\"") + 2;
  std::string text = script.substr(from, script.find('"', from) - from);
  page.post(m, ("({reply: 1, data: '" + text + "'})").c_str());
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(got, big);
  // A malformed answer is dropped and leaves the next call waiting.
  m.call("ch", big.data(), 1, [&](bool, const uint8_t*, size_t) { answers++; });
  // The number 2 is right for the second call and only the data is bad. Ending the call here would
  // pass off garbage as its answer, so it stays open.
  page.post(m, "({reply: 2, data: '*'})");
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(m.waitingCalls(), 1u);
}

TEST(PageRendering, PagesArePaintedOnTheCpuOnlyWithoutARenderNode) {
  constexpr const char* kCpu = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  constexpr const char* kDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
  struct Case {
    const char* node;    // a file in the DRM folder; null: no folder
    const char* preset;  // the variable's value already in the environment
    bool cpu;
    const char* after;
  } cases[] = {
      {nullptr, nullptr, true, "1"}, {"", nullptr, true, "1"},
      {"card0", nullptr, true, "1"}, {"renderD128", nullptr, false, nullptr},
      {nullptr, "0", false, "0"},    {"renderD128", "1", false, "1"},
  };
  // The result says whether the host itself switched CPU rendering on. A value already in the
  // environment wins, even "0" without a render node, and then the result is false. A "card0"
  // alone is not enough to render on, so it counts like an empty folder.
  for (const Case& c : cases) {
    uitest::TempDir dir;
    std::string dri = dir.path() + "/dri";
    if (c.node) {
      ASSERT_EQ(mkdir(dri.c_str(), 0700), 0);
      // An empty plain file is enough, because the choice goes by the name in the folder. The
      // empty name in the table leaves the folder there with nothing in it.
      if (*c.node) std::fclose(std::fopen((dri + "/" + c.node).c_str(), "w"));
    }
    if (c.preset)
      setenv(kCpu, c.preset, 1);
    else
      unsetenv(kCpu);
    // The host sets this variable in the test's own process, so without clearing it a row with a
    // render node would inherit the value of the row before.
    unsetenv(kDmabuf);
    const std::string what = std::string(c.node ? c.node : "(no folder)") + ", " +
                             (c.preset ? c.preset : "nothing") + " set";
    EXPECT_EQ(host::choosePageRendering(dri.c_str()), c.cpu) << what;
    // withoutGpu() takes no folder and tells what the call above found, so the order of these two
    // checks matters. It depends on the render node alone, not on the preset variable.
    EXPECT_EQ(host::withoutGpu(), !(c.node && std::strncmp(c.node, "renderD", 7) == 0)) << what;
    EXPECT_STREQ(getenv(kCpu), c.after) << what;
    // Nothing composites without a GPU.
    EXPECT_STREQ(getenv(kDmabuf), host::withoutGpu() ? "1" : nullptr) << what;
  }
  // Later tests in this process, and processes they start, would otherwise inherit the last row's
  // settings.
  unsetenv(kCpu);
  unsetenv(kDmabuf);
}

TEST(PageRendering, WithoutAGpuNoPageCompositesAndASessionsPagesAreReadByUpdate) {
  const plat::String session("isConnectedViewer"), sub("connectedViewerSubWindow"), book("isAb"),
      test("testPage");
  struct Case {
    std::vector<plat::String> args;
    bool withoutGpu;
    bool composites;
    bool readByUpdate;
  } cases[] = {
      {{session}, true, false, true},  {{sub, plat::String("7")}, true, false, true},
      {{book}, true, false, false},    {{test}, true, false, false},
      {{}, true, false, false},        {{book}, false, true, false},
      {{session}, false, true, false}, {{}, false, true, false},
  };
  for (const Case& c : cases) {
    const std::string what = (c.args.empty() ? std::string("(none)") : c.args.front().c_str()) +
                             (c.withoutGpu ? " without a GPU" : " with a GPU");
    EXPECT_EQ(host::pageComposites(c.withoutGpu), c.composites) << what;
    // The first argument decides what kind of page it is. Only a session's main page and its sub
    // windows are read by update, and only without a GPU; compositing depends on the GPU alone,
    // whatever the page.
    EXPECT_EQ(host::pageReadByUpdate(c.args, c.withoutGpu), c.readByUpdate) << what;
  }
}

std::string fileBytes(const std::string& path) {
  // Binary mode keeps each byte as recorded. A file that can't be opened gives an empty string, so
  // the callers also check for text that must be there.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The page's message of one call on a channel, as the page posts it.
std::string pageCall(const char* channel, int id, const char* method,
                     const ztw::DataTypesVariant& args) {
  // Method and arguments travel together as one encoded body. Its Base64 form has no quotes or
  // backslashes and can stand in the literal as it is; the channel is inserted unescaped too, so
  // it must be a plain name.
  const ztw::test::Bytes call = ztw::test::encodeCall(method, args);
  gchar* data = g_base64_encode(call.data(), call.size());
  std::string object = std::string("({channel: '") + channel + "', id: " + std::to_string(id) +
                       ", data: '" + data + "'})";
  g_free(data);
  return object;
}

// What the pages' traffic recorder writes for a call of a method that
// carries a secret: its channel and method, never its arguments; other
// calls and the answers whole.
TEST(WebMessengerTraffic, ASecretsCallIsRecordedWithoutItsArguments) {
  using V = ztw::DataTypesVariant;
  uitest::TempDir dir;
  const std::string path = dir.path() + "/pages.traffic";
  // Recording is a switch for the whole process, not for one messenger. It is turned off again
  // before the file is read, and so that later tests don't write into it.
  host::WebMessenger::recordTrafficForTest(path.c_str());
  {
    host::WebMessenger m([](const std::string&) {});
    // The link holds a bare pointer to the messenger, so the messenger is declared first and the
    // channel lives in an inner block: the channel goes while the messenger is still there.
    auto link = std::make_shared<ztw::EngineLink>();
    link->messenger = &m;
    PageMessages page;
    {
      ztw::CallbackChannelImpl cb(plat::String("signIn"), link);
      // A secret handler gets its arguments writable, so that it can take the password out of the
      // list instead of copying it. Index 1 is the password, behind the user name.
      cb.addSecretHandler("beginSignIn", [](V& a) {
        plat::SecureString password = a.getList()[1].takeSecret();
        return V();
      });
      cb.addHandler("forgotPassword", [](const V&) { return V(); });
      page.post(m, pageCall("signIn", 1, "beginSignIn",
                            V(V::List{V("ann@example.com"), V("pass-of-the-recorder-test")}))
                       .c_str());
      page.post(m,
                pageCall("signIn", 2, "forgotPassword", V("plain-of-the-recorder-test")).c_str());
      // Refused as a message, and of a channel with secrets: left out too.
      page.post(m, "({channel: 'signIn', id: 3, data: 'AA=='})");
      // Made plain again: then it is recorded whole.
      cb.addHandler("beginSignIn", [](const V&) { return V(); });
      page.post(m,
                pageCall("signIn", 4, "beginSignIn", V("now-plain-of-the-recorder-test")).c_str());
    }
    const uint8_t byte = 7;
    // The page never said that it is ready in this test, so this script is not run, yet its record
    // is expected below: recording does not wait for delivery.
    m.send("toPage", &byte, 1);
  }
  host::WebMessenger::recordTrafficForTest(nullptr);
  const std::string traffic = fileBytes(path);
  EXPECT_EQ(traffic.find("pass-of-the-recorder-test"), std::string::npos) << traffic;
  EXPECT_EQ(traffic.find("ann@example.com"), std::string::npos) << traffic;
  // The empty line after the header is the body that was left out. In the record below, "?" stands
  // where the method would be, since the single byte of that message is no readable call.
  EXPECT_NE(traffic.find("< signIn secret beginSignIn\n\n"), std::string::npos) << traffic;
  EXPECT_NE(traffic.find("< signIn secret ?\n\n"), std::string::npos) << traffic;
  EXPECT_NE(traffic.find("plain-of-the-recorder-test"), std::string::npos) << traffic;
  EXPECT_NE(traffic.find("now-plain-of-the-recorder-test"), std::string::npos) << traffic;
  EXPECT_NE(traffic.find("> reply "), std::string::npos) << traffic;
  EXPECT_NE(traffic.find("> toPage 1\n\x07\n"), std::string::npos) << traffic;
}

// The writer half of the next test, run as processes of their own: many
// large messages to its page, each a record of its own letter.
TEST(WebMessengerTraffic, WriterProcess) {
  const char* path = std::getenv("QTM_TEST_TRAFFIC_FILE");
  const char* letter = std::getenv("QTM_TEST_TRAFFIC_LETTER");
  // An ordinary run of all tests has neither variable and passes over this one. Both are needed:
  // the file to append to and the letter that marks this process's records.
  if (!path || !letter) GTEST_SKIP() << "run by SeveralProcessesAppendWholeRecords";
  host::WebMessenger::recordTrafficForTest(path);
  {
    host::WebMessenger m([](const std::string&) {});
    // Each record is 256 KiB of one letter, so a single foreign byte shows. With 40 records from
    // each of four writers the file grows past 40 MiB, which gives writes made in pieces ample
    // chance to mix.
    const std::vector<uint8_t> data(256 * 1024, static_cast<uint8_t>(letter[0]));
    const std::string channel = std::string("writer-") + letter;
    for (int i = 0; i < 40; i++) m.send(channel.c_str(), data.data(), data.size());
  }
  host::WebMessenger::recordTrafficForTest(nullptr);
}

// The address book and its connection processes share one recording: each
// record arrives whole, however the processes' writes meet.
TEST(WebMessengerTraffic, SeveralProcessesAppendWholeRecords) {
  // Keeps a writer from starting writers of its own.
  if (std::getenv("QTM_TEST_TRAFFIC_FILE")) GTEST_SKIP() << "a writer";
  char self[PATH_MAX];
  // readlink() adds no null byte, so one byte is kept free for the terminator set below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  uitest::TempDir dir;
  const std::string path = dir.path() + "/pages.traffic";
  const std::string letters = "abcd";
  std::vector<FILE*> writers;
  // All writers are started before the first one is waited for, so that they write at the same
  // time. Reading each in turn right after its start would run them one after another.
  for (char letter : letters) {
    const std::string command = "QTM_TEST_TRAFFIC_FILE='" + path +
                                "' QTM_TEST_TRAFFIC_LETTER=" + letter + " '" + self +
                                "' --gtest_filter=WebMessengerTraffic.WriterProcess 2>&1";
    writers.push_back(popen(command.c_str(), "r"));
    ASSERT_NE(writers.back(), nullptr);
  }
  // The output is read to its end before pclose(), or a writer with much to say could block on a
  // full pipe while this process waits for it.
  for (FILE* w : writers) {
    std::string output;
    char buf[4096];
    while (size_t got = fread(buf, 1, sizeof buf, w)) output.append(buf, got);
    EXPECT_EQ(pclose(w), 0) << output;
    // The exit status alone is not enough: a skipped writer, or a filter that matches no test,
    // also ends with 0. The summary line shows that one test really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
  // "> writer-X SIZE", SIZE bytes of X, a line feed: nothing else between.
  const std::string traffic = fileBytes(path);
  std::map<char, int> records;
  size_t at = 0;
  while (at < traffic.size()) {
    const size_t eol = traffic.find('\n', at);
    ASSERT_NE(eol, std::string::npos) << "a header without its end at " << at;
    const std::string header = traffic.substr(at, eol - at);
    ASSERT_EQ(header.rfind("> writer-", 0), 0u) << "not a record's header at " << at;
    // In "> writer-a 262144" the fixed part is 9 characters long, so the letter is at index 9, a
    // space follows, and the size starts at 11.
    const char letter = header[9];
    const size_t size = std::stoul(header.substr(11));
    ASSERT_EQ(size, 256u * 1024) << header;
    // Checked before the data is cut out, because substr() would quietly return less at the end of
    // the file. The two ones are the line feeds after the header and after the data.
    ASSERT_LE(eol + 1 + size + 1, traffic.size()) << "a record cut short at " << at;
    const std::string data = traffic.substr(eol + 1, size);
    ASSERT_EQ(data.find_first_not_of(letter), std::string::npos)
        << "another record inside " << header << " at " << at;
    ASSERT_EQ(traffic[eol + 1 + size], '\n') << header;
    records[letter]++;
    // The next header must start right behind the closing line feed, so stray bytes between two
    // records fail the header check of the next round.
    at = eol + 1 + size + 1;
  }
  // Whole records are not enough, since one process could overwrite another's: the count shows
  // that none was lost.
  for (char letter : letters) EXPECT_EQ(records[letter], 40) << letter;
}

TEST(StartApp, StartsOnceAndAnswersEveryCallWithNull) {
  ztw::test::HeadlessEngine engine;
  ztw::ZitherWrapperImpl wrapper(&engine, &engine);
  // Started by the page's first call, or by the host before the page asks
  // (a connection process connects while its page loads).
  for (bool early : {false, true}) {
    SCOPED_TRACE(early ? "started before the page asks" : "started by the page");
    int starts = 0;
    {
      host::StartApp startApp([&starts] { starts++; });
      if (early) {
        startApp.start();
        startApp.start();
        EXPECT_EQ(starts, 1);
      }
      // A page may ask more than once. The second call has to succeed with null just like the
      // first, without another start.
      for (int i = 0; i < 2; i++) {
        auto d = engine.call(host::StartApp::kChannel, "startApp", ztw::DataTypesVariant());
        ASSERT_TRUE(d.answered);
        auto reply = ztw::test::decodeReply(d.reply);
        EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
        EXPECT_TRUE(reply.result.isNull());
      }
      // One start in both rounds: by the first of the two calls, or by the early start(), after
      // which the page's calls only get their answer.
      EXPECT_EQ(starts, 1);
      EXPECT_TRUE(startApp.started());
    }
    EXPECT_FALSE(engine.hasHandler(host::StartApp::kChannel)) << "the channel goes with it";
  }
  wrapper.removeWindow(0);
}

TEST(AppScheme, PageLanguagesComeFromTheLocaleNames) {
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> tags;
  } cases[] = {
      {{"fr_FR.UTF-8", "fr_FR", "fr.UTF-8", "fr", "C"}, {"fr-FR", "fr"}},
      {{"de_AT@euro", "de_AT", "de", "C"}, {"de-AT", "de"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
  };
  // The list of names ends with a null pointer, which is added here, so the rows are not const and
  // the empty row becomes a list with just its end.
  for (Case& c : cases) {
    c.names.push_back(nullptr);
    // Encoding and modifier are cut off and the underscore becomes a hyphen, so "fr_FR.UTF-8" and
    // "fr_FR" both give "fr-FR", which is listed once at its first place. "C" and "POSIX" name no
    // language and give no tag.
    EXPECT_EQ(host::AppScheme::languageTags(c.names.data()), c.tags) << c.names.size();
  }
  EXPECT_TRUE(host::AppScheme::languageTags(nullptr).empty());
}

}  // namespace
