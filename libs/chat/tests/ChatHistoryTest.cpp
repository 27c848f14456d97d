/*
 * Tests the chat history and the texts made from it: expiry limits, display names, rendering,
 * palette colours, the history file and escaping for the page. The table-driven tests name the
 * running case with SCOPED_TRACE. Rendering goes into a RecordingRender, whose lines are compared
 * with the expected commands. The file tests write or save XML in a scratch folder and load it
 * with an explicit limit and time, so neither the machine's clock nor its settings decide which
 * messages stay.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChatTestSupport.h"
#include "FakeClock.h"
#include "ScratchDir.h"
#include "chat/ChatHistory.h"
#include "chat/ChatParams.h"
#include "chat/ChatScript.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "plat/Utf8.h"

namespace {

using chat::ChatEntry;
using chat::ChatHistory;
using chat::Colour;
using chat::ExpiryLimit;
using chattest::RecordingRender;

// Clock ticks in one second; a tick is 100 ns.
constexpr int64_t kSecond = 10000000;

TEST(ChatHistory, ExpiryLimitTexts) {
  struct Case {
    const char* text;
    bool parses;
    ExpiryLimit limit;
  };
  // Leading blanks and a plus sign are accepted, but the unit must follow the number directly, in
  // lower case, with nothing after it. A negative count parses and becomes 0, while 99999999999 is
  // refused because it does not fit a 32-bit count.
  const Case cases[] = {
      {"90days", true, {ExpiryLimit::kDays, 90}},
      {"200messages", true, {ExpiryLimit::kMessages, 200}},
      {"  +7days", true, {ExpiryLimit::kDays, 7}},
      {"0days", true, {ExpiryLimit::kDays, 0}},
      {"0messages", true, {ExpiryLimit::kMessages, 0}},
      {"-5messages", true, {ExpiryLimit::kMessages, 0}},
      {"90 days", false, {}},
      {"90Days", false, {}},
      {"days", false, {}},
      {"90", false, {}},
      {"90daysx", false, {}},
      {"99999999999days", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from a value that no case produces, so a failed parse that still wrote to its output
    // would show.
    ExpiryLimit limit{ExpiryLimit::kMessages, 12345};
    EXPECT_EQ(chat::parseExpiryLimit(c.text, limit), c.parses);
    if (c.parses)
      EXPECT_EQ(limit, c.limit);
    else
      EXPECT_EQ(limit, (ExpiryLimit{ExpiryLimit::kMessages, 12345}));
  }
}

// A setting that does not parse keeps the default rather than emptying the
// history; "0days" and "0messages" keep their meaning.
TEST(ChatHistory, UnreadableExpiryLimitMeansTheDefault) {
  // The blank makes this text unreadable, so the 90 days expected next are the default and not
  // this number parsed.
  chattest::ParamValue limit(chat::chatExpiryLimitParam(), "90 days");
  EXPECT_EQ(chat::currentExpiryLimit(), (ExpiryLimit{ExpiryLimit::kDays, 90}));
  limit.set("0messages");
  EXPECT_EQ(chat::currentExpiryLimit(), (ExpiryLimit{ExpiryLimit::kMessages, 0}));
}

TEST(ChatHistory, DisplayNames) {
  struct Case {
    std::string user;
    bool local;
    std::string name;
  };
  // The name is what follows the last backslash and precedes the "@". For "@host" nothing is left,
  // so the fallback name is used, as for an empty user. The local mark is added after the domain
  // is cut off.
  const Case cases[] = {
      {"CORP\\alice", false, "alice"},    {"a\\b\\carol", false, "carol"},
      {"bob@host.example", false, "bob"}, {"dave", false, "dave"},
      {"", false, "Tolmar Viewer"},       {"@host", false, "Tolmar Viewer"},
      {"bob", true, "bob (Local)"},       {"CORP\\bob", true, "bob (Local)"},
  };
  chattest::useEnglish();
  for (const Case& c : cases) EXPECT_EQ(chat::displayName(c.user, c.local), c.name) << c.user;
}

// Messages to display commands: one time line per minute, the keys'
// colours, names.
TEST(ChatHistory, RenderingMessagesToDisplayCommands) {
  chattest::useEnglish();
  plattest::FakeClock clock;
  const int64_t t0 = clock.timeNow();
  chat::ChatColours colours;
  // Only alice is given a colour; the other remote users below are rendered without one.
  colours.give("CORP\\alice-10.0.0.1::5900");
  ChatHistory h;
  RecordingRender r;
  h.render({t0, "CORP\\alice", "10.0.0.1::5900", "hi"}, r, colours);
  h.render({t0 + 20 * kSecond, "bob", std::nullopt, "hello"}, r, colours);
  h.render({t0 + 60 * kSecond, "eve@x", "10.0.0.2::5900", "new minute"}, r, colours);
  h.render({t0 + 61 * kSecond, "", "10.0.0.3::5900", "?"}, r, colours);
  // Four messages and two time lines: t0 and t0 + 20 s share a minute, t0 + 60 s and t0 + 61 s
  // share the next. This needs the fake clock to start within the first 40 seconds of a minute.
  ASSERT_EQ(r.lines.size(), 6u) << r.joined();
  EXPECT_EQ(r.lines[0].rfind("time ", 0), 0u);
  EXPECT_NE(r.lines[0].find("#a0a050"), std::string::npos);
  // The key is user, hyphen, endpoint. The colour is the palette's first, 160,0,0, written in hex.
  EXPECT_EQ(r.lines[1], "message CORP\\alice-10.0.0.1::5900 'alice' 'hi' #a00000");
  // With no endpoint the key ends in "local", and the message is black although no colour was
  // given.
  EXPECT_EQ(r.lines[2], "message bob-local 'bob (Local)' 'hello' #000000");
  EXPECT_EQ(r.lines[3].rfind("time ", 0), 0u);
  EXPECT_NE(r.lines[3], r.lines[0]);
  // Never coloured: grey.
  EXPECT_EQ(r.lines[4], "message eve@x-10.0.0.2::5900 'eve' 'new minute' #c8c8c8");
  // An empty user leaves the key starting with its hyphen, and the name falls back.
  EXPECT_EQ(r.lines[5], "message -10.0.0.3::5900 'Tolmar Viewer' '?' #c8c8c8");

  // A replay starts with a time line again.
  h.entries.push_back({t0, "bob", std::nullopt, "again"});
  RecordingRender again;
  h.replay(again, colours);
  // render() stored nothing in entries, so the replay holds just the entry pushed above: its time
  // line and its message.
  ASSERT_EQ(again.lines.size(), 2u);
  EXPECT_EQ(again.lines[0], r.lines[0]);
}

TEST(ChatHistory, PaletteColours) {
  chat::ChatColours colours;
  const Colour palette[] = {{160, 0, 0},   {0, 160, 0},   {0, 0, 160},
                            {160, 0, 160}, {0, 160, 160}, {160, 160, 0}};
  // Six newcomers take the six colours in palette order.
  for (int i = 0; i < 6; i++) EXPECT_EQ(colours.give("k" + std::to_string(i)), palette[i]);
  // The seventh takes the first colour too.
  EXPECT_EQ(colours.give("k6"), palette[0]);
  // A colour given back is the next newcomer's.
  colours.take("k2");
  // After k6, palette[0] has two holders and the others one each. Taking k2 leaves palette[2] with
  // none, so k7 gets it.
  EXPECT_EQ(colours.give("k7"), palette[2]);
  // Asking again for a key that has a colour returns the same colour and does not take another.
  EXPECT_EQ(colours.give("k7"), palette[2]);
  EXPECT_EQ(colours.find("k2"), nullptr);
}

// The text goes in unescaped, so callers pass only text without markup characters or quotes. extra
// follows the user attribute directly and has to bring its own leading blank.
std::string message(int64_t seconds, const std::string& text, const char* extra = "") {
  return plat::DString("<message text=\"%s\" time=\"%lld\" user=\"bob\"%s/>", text.c_str(),
                       static_cast<long long>(seconds), extra)
      .c_str();
}

std::vector<std::string> texts(const ChatHistory& h) {
  std::vector<std::string> out;
  for (const ChatEntry& e : h.entries) out.push_back(e.text);
  return out;
}

TEST(ChatHistory, HistoryFileLoading) {
  plattest::ScratchDir dir;
  plattest::FakeClock clock;
  const int64_t now = clock.timeNow();
  // The file holds Unix seconds, so the epoch's offset is taken off the ticks before dividing.
  const int64_t nowSec = (now - plat::kUnixEpochTicks) / kSecond;
  const int64_t day = 86400;
  std::string five;
  // m0 is five minutes old and m4 one minute, oldest first, as in a saved file.
  for (int i = 0; i < 5; i++) five += message(nowSec - (5 - i) * 60, "m" + std::to_string(i));
  std::string many;
  // One message a second from an hour ago: n0 is 3600 s old and n1499 is 2101 s old, so none lies
  // in the future or near the 90 days.
  for (int i = 0; i < 1500; i++) many += message(nowSec - 3600 + i, "n" + std::to_string(i));
  struct Case {
    const char* what;
    std::string body;
    ExpiryLimit limit;
    std::vector<std::string> texts;
  };
  // An empty limit means 90 days, so 91 days is dropped and 89 kept. 2147483648 is one more than a
  // signed 32-bit number holds. The case with bad times counts messages instead of days: under a
  // day limit, "12a" wrongly read as 12 would be dropped for its age and the mistake would not
  // show.
  const std::vector<Case> cases = {
      {"the default keeps 90 days",
       message(nowSec - 91 * day, "old") + message(nowSec - 89 * day, "recent"),
       {},
       {"recent"}},
      {"2messages keeps the newest two", five, {ExpiryLimit::kMessages, 2}, {"m3", "m4"}},
      {"0days keeps none", five, {ExpiryLimit::kDays, 0}, {}},
      {"0messages keeps none", five, {ExpiryLimit::kMessages, 0}, {}},
      {"elements missing an attribute are skipped",
       "<message time=\"" + std::to_string(nowSec) + "\" user=\"a\"/>" +
           "<message text=\"x\" user=\"a\"/><message text=\"y\" time=\"" + std::to_string(nowSec) +
           "\"/>" + message(nowSec, "whole"),
       {},
       {"whole"}},
      {"times that are no whole 32-bit seconds are skipped",
       message(2147483648LL, "past 2^31") + "<message text=\"f\" time=\"12.5\" user=\"a\"/>" +
           "<message text=\"g\" time=\"12a\" user=\"a\"/>" + message(nowSec, "fine"),
       {ExpiryLimit::kMessages, 100},
       {"fine"}},
      {"markup and line ends come back as written",
       "<message text=\"a &lt;b&gt; &amp; &quot;c&quot;\" time=\"" + std::to_string(nowSec) +
           "\" user=\"a\"/>",
       {},
       {"a <b> & \"c\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "h.xml";
    plattest::writeFile(path, "<?xml version=\"1.0\"?>\n<chat>" + c.body + "</chat>\n");
    ChatHistory h;
    h.load(path.c_str(), c.limit, now);
    EXPECT_EQ(texts(h), c.texts);
  }

  // 1500 messages within the days: the newest 1000.
  const std::string path = dir / "many.xml";
  plattest::writeFile(path, "<chat>" + many + "</chat>");
  ChatHistory h;
  h.load(path.c_str(), {}, now);
  // The limit here counts days and would keep all 1500, so the cut to 1000 is the loader's own
  // cap. The oldest 500 go, which makes n500 the first one left.
  ASSERT_EQ(h.entries.size(), 1000u);
  EXPECT_EQ(h.entries.front().text, "n500");
  EXPECT_EQ(h.entries.back().text, "n1499");
  EXPECT_EQ(h.entries.front().time, plat::timeFromUnix(nowSec - 3600 + 500));
  EXPECT_FALSE(h.entries.front().endpoint);

  // Missing and broken files throw; the history stays empty.
  ChatHistory none;
  // load() throws for a missing file, which is why SuiChat::loadHistory asks whether it exists
  // first.
  EXPECT_ANY_THROW(none.load((dir / "missing.xml").c_str(), {}, now));
  plattest::writeFile(dir / "bad.xml",
                      "<notchat><message text=\"x\" time=\"1\" user=\"u\"/></notchat>");
  // Well-formed XML, but with the wrong root element.
  EXPECT_ANY_THROW(none.load((dir / "bad.xml").c_str(), {}, now));
  plattest::writeFile(dir / "cut.xml", "<chat><message");
  // A file cut off in the middle may throw or not; what counts is that no entry is left
  // afterwards.
  try {
    none.load((dir / "cut.xml").c_str(), {}, now);
  } catch (plat::Exception&) {
  }
  EXPECT_TRUE(none.entries.empty());
}

TEST(ChatHistory, HistoryFileSaving) {
  plattest::ScratchDir dir;
  plattest::FakeClock clock;
  const int64_t now = clock.timeNow();
  ChatHistory h;
  // Entries run from five minutes old to one minute old. Odd ones have an endpoint, even ones
  // none, and each text holds the characters XML must escape plus a line feed.
  for (int i = 0; i < 5; i++)
    h.entries.push_back({now - (5 - i) * 60 * kSecond, "CORP\\u" + std::to_string(i),
                         i % 2 ? std::optional<std::string>("10.0.0.9::1") : std::nullopt,
                         "t" + std::to_string(i) + " <&>\"'\nline"});
  // 100 days old, put in front to keep the entries oldest first.
  h.entries.insert(h.entries.begin(), {now - 100 * plat::kTicksPerDay, "old", std::nullopt, "old"});
  struct Case {
    const char* what;
    ExpiryLimit limit;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"the default drops what is older than 90 days",
       {},
       {"t0 <&>\"'\nline", "t1 <&>\"'\nline", "t2 <&>\"'\nline", "t3 <&>\"'\nline",
        "t4 <&>\"'\nline"}},
      {"2messages keeps the newest two",
       {ExpiryLimit::kMessages, 2},
       {"t3 <&>\"'\nline", "t4 <&>\"'\nline"}},
      {"0days keeps none", {ExpiryLimit::kDays, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "out.xml";
    h.save(path.c_str(), c.limit, now);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the file's owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ChatHistory back;
    // A wide limit for reading, so that only the limit given to save() shapes the result.
    back.load(path.c_str(), {ExpiryLimit::kMessages, 1000}, now);
    EXPECT_EQ(texts(back), c.texts) << plattest::readFile(path);
    if (!back.entries.empty()) {
      // Whole seconds, the user and the endpoint as kept.
      const ChatEntry& last = back.entries.back();
      // The last entry is t4, one minute old. The file keeps whole seconds, so this equality needs
      // the fake clock to stand on a whole second.
      EXPECT_EQ(last.time, now - 60 * kSecond);
      EXPECT_EQ(last.user, "CORP\\u4");
      EXPECT_FALSE(last.endpoint);
      // The entry before the last is u3, an odd one, so it has the endpoint.
      if (back.entries.size() >= 2)
        EXPECT_EQ(back.entries[back.entries.size() - 2].endpoint, "10.0.0.9::1");
    }
  }
  // The attributes in their order.
  h.entries = {{plat::timeFromUnix(1700000000), "bob", std::string("ep"), "hi"}};
  h.save((dir / "one.xml").c_str(), {ExpiryLimit::kMessages, 10}, now);
  EXPECT_NE(plattest::readFile(dir / "one.xml")
                .find("<message text=\"hi\" time=\"1700000000\" user=\"bob\" endpoint=\"ep\""),
            std::string::npos)
      << plattest::readFile(dir / "one.xml");
}

// A history file is written as UTF-8; one with bytes that are not reads as
// valid text (each bad sequence a U+FFFD), which saves and reads back the
// same. Saved as read, a lead byte before a quote took the quote with it on
// the next reading, and the messages came back changed.
TEST(ChatHistory, BytesThatAreNoUtf8ReadAsValidTextThatSavesTheSame) {
  plattest::ScratchDir dir;
  const int64_t now = plat::timeFromUnix(1700000000);
  const std::string path = dir / "bad.xml";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 0x80 and 0xBF are continuation bytes without a lead byte, and 0xFF never occurs in UTF-8.
    // 0xEF opens a three-byte sequence, here cut short by the closing quote.
    std::fputs(
        "<chat><message time=\"1699990000\" text=\"caf\x80 \xff!\" user=\"q&quot;u\" "
        "endpoint=\"\xbf\"/><message time=\"1699990001\" text=\"t\" "
        "user=\"&quot;u\xef\xef\xef\"/></chat>",
        f);
    std::fclose(f);
  }
  const ExpiryLimit all{ExpiryLimit::kMessages, 1000};
  ChatHistory h;
  h.load(path.c_str(), all, now);
  ASSERT_EQ(h.entries.size(), 2u);
  // EF BF BD is U+FFFD in UTF-8: one for each bad byte, with the text around them unchanged.
  EXPECT_EQ(h.entries[0].text, "caf\xef\xbf\xbd \xef\xbf\xbd!");
  EXPECT_EQ(h.entries[0].user, "q\"u");
  EXPECT_EQ(h.entries[0].endpoint, "\xef\xbf\xbd");
  // The second user, with its three 0xEF bytes, is checked only for being valid, not for an exact
  // text.
  for (const ChatEntry& e : h.entries) {
    EXPECT_TRUE(plat::isValidUtf8(e.user.c_str())) << e.user;
    EXPECT_TRUE(plat::isValidUtf8(e.text.c_str())) << e.text;
  }
  const std::string saved = dir / "saved.xml";
  h.save(saved.c_str(), all, now);
  ChatHistory back;
  back.load(saved.c_str(), all, now);
  ASSERT_EQ(back.entries.size(), 2u) << plattest::readFile(saved);
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.entries[i].time, h.entries[i].time);
    EXPECT_EQ(back.entries[i].user, h.entries[i].user);
    EXPECT_EQ(back.entries[i].endpoint, h.entries[i].endpoint);
    EXPECT_EQ(back.entries[i].text, h.entries[i].text);
  }
}

// Each value stays one string literal and reads as text in the page.
TEST(ChatHistory, EscapingForThePage) {
  struct Case {
    std::string text;
    std::string name;
    std::string message;
  };
  // Backslashes are doubled for the script's string literal; quotes and markup characters become
  // entities for the page. The ampersand is escaped too, so an entity typed by a user shows as
  // typed. U+2028 is included because older JavaScript takes it for a line end inside a literal.
  const Case cases[] = {
      {"say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
      {"it's", "it&apos;s", "it&apos;s"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"a<b", "a&lt;b", "a&lt;b"},
      {"a&amp;", "a&amp;amp;", "a&amp;amp;"},
      {"two\nlines", "two&#10;lines", "two<br/>lines"},
      {"cr\rhere", "cr&#13;here", "cr&#13;here"},
      {"</script>", "&lt;/script&gt;", "&lt;/script&gt;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;",
       "&lt;img src=x onerror=alert(1)&gt;"},
      {"\xE2\x80\xA8sep", "&#x2028;sep", "&#x2028;sep"},
      {"\\'); alert(1); ('", "\\\\&apos;); alert(1); (&apos;", "\\\\&apos;); alert(1); (&apos;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The flag selects the form for messages, where a line feed becomes a line break element; in
    // names it stays a character reference. The two columns differ in that case alone.
    EXPECT_EQ(chat::escapeForPage(c.text, false), c.name);
    EXPECT_EQ(chat::escapeForPage(c.text, true), c.message);
  }
  // The key and the name take the name form, the text the message form. Each colour part has two
  // hex digits, so 10 becomes 0a.
  EXPECT_EQ(chat::addMessageScript("k'", "n", "a\nb", {160, 0, 10}),
            "addMessageForKey('k&apos;', 'n', 'a<br/>b', '#a0000a')");
  EXPECT_EQ(chat::addTimeScript("1 Jan", {160, 160, 80}), "addTime('1 Jan', '#a0a050')");
  EXPECT_EQ(chat::setColourScript("a\\b", {200, 200, 200}), "setColourForKey('a\\\\b', '#c8c8c8')");
}

}  // namespace
