// The key-event interpreter and the dead-key tables over a small layout of
// the test's own: what each viewer event presses and releases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "plat/ConfigParameter.h"
#include "rfb/DeadKeyUtil.h"
#include "rfb/KeyEventInterpreter.h"

namespace {

// Key codes of the fake layout.
enum : int32_t {
  kA = 10,
  kE = 11,
  kDead = 12,
  kC = 14,
  kTab = 23,
  kReturn = 36,
  kCtrl = 37,
  kShiftL = 50,
  kShiftR = 62,
  kCaps = 66,
  kNumLock = 77,
  kKp1 = 87,
  kKpAdd = 86,
  kLevel3 = 92,
};

class FakeLayout : public rfb::KeyEventInterpreter::Callback {
 public:
  FakeLayout() {
    keys[kA] = {'a', 'A', 0xE6, 0xC6};
    keys[kE] = {'e', 'E', 0x20AC, 0};
    keys[kDead] = {0xFE50, 0xFE57, 0, 0};  // dead_grave, dead_diaeresis
    keys[kC] = {'c', 'C', 0, 0};
    keys[kTab] = {0xFF09, 0xFE20, 0, 0};
    keys[kReturn] = {0xFF0D, 0xFF0D, 0, 0};
    keys[kCtrl] = {0xFFE3, 0xFFE3, 0, 0};
    keys[kShiftL] = {0xFFE1, 0xFFE1, 0, 0};
    keys[kShiftR] = {0xFFE2, 0xFFE2, 0, 0};
    keys[kCaps] = {0xFFE5, 0xFFE5, 0, 0};
    keys[kNumLock] = {0xFF7F, 0xFF7F, 0, 0};
    keys[kKp1] = {0xFF9C, 0xFFB1, 0, 0};  // KP_End, KP_1
    keys[kKpAdd] = {0xFFAB, 0xFFAB, 0, 0};
    keys[kLevel3] = {0xFE03, 0xFE03, 0, 0};
  }
  uint32_t keycodeToKeysym(int32_t keyCode, int state) override {
    auto it = keys.find(keyCode);
    return it == keys.end() || state < 0 || state > 3 ? 0 : it->second[size_t(state)];
  }
  void postKey(int32_t keyCode, bool down) override {
    posted += (posted.empty() ? "" : " ") + std::string(down ? "+" : "-") + std::to_string(keyCode);
    if (keyCode == kNumLock && down) numLock = !numLock;
    if (keyCode == kCaps && down) caps = false;
  }
  bool numLockState() override { return numLock; }
  bool capsLockState() override { return caps; }

  std::map<int32_t, std::vector<uint32_t>> keys;
  std::string posted;
  bool numLock = false;
  bool caps = false;
};

struct Event {
  uint32_t keysym;
  bool down;
};

struct Case {
  const char* what;
  std::vector<Event> events;
  const char* posted;
  bool numLock = false;
  bool caps = false;
};

TEST(KeyEventInterpreter, eachViewerEventPressesTheKeysItNeeds) {
  const Case cases[] = {
      {"a lower-case letter", {{'a', true}, {'a', false}}, "+10 -10"},
      {"an upper-case letter presses Shift around it; its release goes to the same key",
       {{'A', true}, {'A', false}},
       "+50 +10 -50 -10"},
      {"Shift held and a lower-case letter: Shift let go for the press",
       {{0xFFE1, true}, {'a', true}, {'a', false}, {0xFFE1, false}},
       "+50 -50 +10 +50 -10 -50"},
      {"a keysym on the third level", {{0xE6, true}, {0xE6, false}}, "+92 +10 -92 -10"},
      {"a keysym on Shift and the third level", {{0xC6, true}}, "+50 +92 +10 -92 -50"},
      {"the viewer's third-level shift held", {{0xFE03, true}, {0x20AC, true}}, "+92 +11"},
      {"a key already held by the viewer types again (auto-repeat)",
       {{'a', true}, {'a', true}, {'a', false}},
       "+10 +10 -10"},
      {"a held modifier pressed again does nothing", {{0xFFE1, true}, {0xFFE1, true}}, "+50"},
      {"a release with no press sends nothing", {{'a', false}, {0xFFE1, false}}, ""},
      {"Caps Lock on is switched off before typing", {{'a', true}}, "+66 -66 +10", false, true},
      {"the viewer's own Caps_Lock is ignored", {{0xFFE5, true}, {0xFFE5, false}}, ""},
      {"a composed character the layout lacks: dead key, then the base",
       {{0xC0, true}, {0xC0, false}},
       "+12 -12 +50 +10 -50 -10"},
      {"Multi_key and a quotation mark type the dead diaeresis",
       {{0xFF20, true}, {0xFF20, false}, {'"', true}, {'"', false}},
       "+50 +12 -50 -12"},
      {"a character with no key is not typed", {{0x6D6, true}, {0x6D6, false}}, ""},
      {"Tab with Shift held keeps Shift (back-tab)", {{0xFFE1, true}, {0xFF09, true}}, "+50 +23"},
      {"a keysym without a key types its equivalent; the release follows it",
       {{0xFF8D, true}, {0xFF8D, false}},
       "+36 -36"},
      {"a keypad digit with Num Lock off turns it on", {{0xFFB1, true}}, "+77 -77 +87"},
      {"a keypad digit with Num Lock on", {{0xFFB1, true}}, "+87", true},
      {"Shift held over a keypad digit is let go for it",
       {{0xFFE1, true}, {0xFFB1, true}},
       "+50 -50 +87 +50",
       true},
      {"a keypad key of one level leaves Num Lock alone", {{0xFFAB, true}}, "+86", true},
      {"Control with a letter", {{0xFFE3, true}, {'c', true}}, "+37 +14"},
  };
  for (const Case& c : cases) {
    FakeLayout layout;
    layout.numLock = c.numLock;
    layout.caps = c.caps;
    rfb::KeyEventInterpreter interp(&layout);
    interp.lookUpLockKeys();
    for (const Event& e : c.events) interp.keyEvent(e.keysym, e.down);
    EXPECT_EQ(layout.posted, c.posted) << c.what;
  }
}

// What a viewer types stays out of the log; named keys keep their keysym and
// key code there. A character typed as a dead key and its base shows neither
// half, and the keys let go at a focus loss are counted, not named.
TEST(KeyEventInterpreter, typedCharactersAreNotLogged) {
  plat::test::LogCapture log("KeyEventInterpreter", 1000);
  FakeLayout layout;
  rfb::KeyEventInterpreter interp(&layout);
  interp.lookUpLockKeys();
  for (const Event& e :
       std::vector<Event>{{'a', true}, {'a', false}, {0xFF0D, true}, {0xE8, true}, {0xE8, false}})
    interp.keyEvent(e.keysym, e.down);
  interp.keyEvent('e', true);
  interp.releasePressedKeys();
  EXPECT_EQ(layout.posted, "+10 -10 +36 +12 -12 +11 -11 +11 -11 -36");
  const std::vector<std::string> lines = log.textsFrom("KeyEventInterpreter");
  std::vector<std::string> keyLines;
  for (const std::string& text : lines)
    if (text.rfind("keysym", 0) == 0) keyLines.push_back(text);
  const std::string character = "keysym of a character down ";
  EXPECT_EQ(keyLines, (std::vector<std::string>{
                          character + "1", character + "0", "keysym 0xff0d keycode  36 down 1",
                          character + "1", character + "0", character + "1", character + "0",
                          character + "1", character + "0", "keysym 0xff0d keycode  36 down 0"}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "releasePressedKeys: 2 keys"), lines.end());
  // No line names the dead key, the letters or their key codes.
  for (const std::string& text : lines)
    for (const char* named :
         {"0xfe50", "0x00e8", "0x0065", "keycode  10", "keycode  11", "keycode  12"})
      EXPECT_EQ(text.find(named), std::string::npos) << text;
}

TEST(KeyEventInterpreter, whatItCannotTypeIsReportedAndHeldKeysAreTracked) {
  FakeLayout layout;
  rfb::KeyEventInterpreter interp(&layout);
  interp.lookUpLockKeys();
  EXPECT_EQ(interp.capsLockKeyCode(), kCaps);
  EXPECT_FALSE(interp.keyEvent(0x6D6, true));
  EXPECT_TRUE(interp.keyEvent(0x6D6, false));
  EXPECT_TRUE(interp.keyEvent('A', true));
  EXPECT_TRUE(interp.isKeysymHeld('A'));
  EXPECT_TRUE(interp.isKeycodeDown(kA));
  EXPECT_FALSE(interp.isKeycodeDown(kShiftL)) << "Shift was only for the press";
  EXPECT_TRUE(interp.keyEvent(0xFFE2, true));  // Shift_R
  EXPECT_TRUE(interp.isShiftHeld());
  EXPECT_TRUE(interp.isKeysymOrEquivalentHeld(0xFFE1));
  layout.posted.clear();
  interp.releasePressedKeys();
  EXPECT_EQ(layout.posted, "-10 -62");
  EXPECT_FALSE(interp.isKeycodeDown(kA));
  EXPECT_FALSE(interp.isShiftHeld());
}

TEST(KeyEventInterpreter, controlWithoutShiftChangesWhenTheSettingIsOff) {
  for (bool alter : {true, false}) {
    rfb::alterShiftWithMods.setParam(alter ? "1" : "0", plat::kPriorityPreference);
    FakeLayout layout;
    rfb::KeyEventInterpreter interp(&layout);
    interp.keyEvent(0xFFE3, true);
    interp.keyEvent('C', true);
    EXPECT_EQ(layout.posted, alter ? "+37 +50 +14 -50" : "+37 +14") << alter;
  }
  rfb::alterShiftWithMods.unset(plat::kPriorityPreference);
}

TEST(DeadKeyUtil, builtInTables) {
  rfb::DeadKeyUtil u;
  EXPECT_EQ(u.deadForSpacing(0x60), 0xFE50u);
  EXPECT_EQ(u.deadForSpacing(0xB4), 0xFE51u);
  EXPECT_EQ(u.deadForSpacing(0x7AE), 0x1000344u);
  EXPECT_EQ(u.deadForSpacing('a'), 0u);
  EXPECT_EQ(u.spacingForDead(0xFE51), 0x27u) << "the first pair wins";
  uint32_t dead = 0, base = 0;
  ASSERT_TRUE(u.decompose(0xC0, dead, base));  // Agrave
  EXPECT_EQ(dead, 0xFE50u);
  EXPECT_EQ(base, 0x41u);
  ASSERT_TRUE(u.decompose(0x1C6, dead, base));  // Cacute
  EXPECT_EQ(dead, 0xFE51u);
  EXPECT_EQ(base, 0x43u);
  ASSERT_TRUE(u.decompose(0x7A1, dead, base));  // Greek_ALPHAaccent
  EXPECT_EQ(base, 0x7C1u);
  ASSERT_TRUE(u.decompose(0x13BE, dead, base));  // Ydiaeresis
  EXPECT_EQ(base, 0x59u);
  ASSERT_TRUE(u.decompose(0x1001E02, dead, base));  // B with dot above
  EXPECT_EQ(dead, 0xFE56u);
  EXPECT_FALSE(u.decompose('a', dead, base));
  EXPECT_EQ(u.compose(0xFE51, 'e'), 0xE9u);
  EXPECT_EQ(u.compose(0xFE51, 'q'), 0u);
  EXPECT_TRUE(rfb::DeadKeyUtil::isDeadKeysym(0xFE63));
  EXPECT_FALSE(rfb::DeadKeyUtil::isDeadKeysym(0xFE64));
}

TEST(DeadKeyUtil, composesAStreamOfKeyEvents) {
  rfb::DeadKeyUtil u;
  std::vector<uint32_t> out;
  EXPECT_TRUE(u.processKeysym(0xFE51, true, out));
  EXPECT_TRUE(u.processKeysym(0xFE51, false, out));
  EXPECT_FALSE(u.processKeysym(0xFFE1, true, out)) << "a modifier passes";
  EXPECT_TRUE(u.processKeysym('e', true, out));
  EXPECT_TRUE(u.processKeysym('e', false, out)) << "its release was consumed too";
  EXPECT_FALSE(u.processKeysym('e', true, out)) << "no dead key pending";
  EXPECT_TRUE(u.processKeysym(0xFE50, true, out));
  EXPECT_TRUE(u.processKeysym('q', true, out));
  EXPECT_TRUE(u.processKeysym(0xFF20, true, out));
  EXPECT_TRUE(u.processKeysym('"', true, out));
  EXPECT_TRUE(u.processKeysym('u', true, out));
  EXPECT_EQ(out, (std::vector<uint32_t>{0xE9, 0x60, 'q', 0xFC}));
}

std::string writeTemp(const std::string& text) {
  std::string path = testing::TempDir() + "deadkeys-XXXXXX";
  int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  return path;
}

TEST(DeadKeyUtil, aFileReplacesTheDeadKeysAndAddsCompositions) {
  const std::string good = writeTemp(
      R"({"deadKeys": [["5e", "fe51"], ["0x2c", "fe5b"]],
          "comps": [["c0", "fe51", "41"], ["1e9e", "fe5a", "73"]]})");
  rfb::deadKeyFile.setParam(good.c_str(), plat::kPriorityPreference);
  {
    rfb::DeadKeyUtil u;
    EXPECT_EQ(u.deadForSpacing(0x5E), 0xFE51u);
    EXPECT_EQ(u.deadForSpacing(0x2C), 0xFE5Bu);
    EXPECT_EQ(u.deadForSpacing(0x60), 0u) << "the built-in list is replaced";
    uint32_t dead = 0, base = 0;
    ASSERT_TRUE(u.decompose(0xC0, dead, base));
    EXPECT_EQ(dead, 0xFE51u) << "the file's entry wins";
    EXPECT_TRUE(u.decompose(0x1E9E, dead, base));
    EXPECT_EQ(u.compose(0xFE50, 'A'), 0xC0u) << "the built-in table still composes";
    // A second file keeps the first one's compositions.
    const std::string second = R"({"comps": [["c0", "fe52", "41"]]})";
    u.read(second.data(), second.size());
    ASSERT_TRUE(u.decompose(0xC0, dead, base));
    EXPECT_EQ(dead, 0xFE51u);
  }
  struct Bad {
    const char* what;
    std::string text;
  };
  const Bad bad[] = {
      {"not JSON", "{\"deadKeys\": [["},
      {"a number, not a text", R"({"deadKeys": [[94, "fe51"]]})"},
      {"three values in a pair", R"({"deadKeys": [["5e", "fe51", "1"]]})"},
      {"not hexadecimal", R"({"deadKeys": [["5e", "zz"]]})"},
      {"too large a keysym", R"({"deadKeys": [["5e", "100000000"]]})"},
      {"a negative keysym", R"({"deadKeys": [["-1", "fe51"]]})"},
      {"not an object", R"([["5e", "fe51"]])"},
      {"comps fail after good dead keys", R"({"deadKeys": [["5e", "fe51"]], "comps": [["c0"]]})"},
  };
  for (const Bad& b : bad) {
    const std::string path = writeTemp(b.text);
    rfb::deadKeyFile.setParam(path.c_str(), plat::kPriorityPreference);
    rfb::DeadKeyUtil u;
    uint32_t dead = 0, base = 0;
    EXPECT_TRUE(u.decompose(0xC0, dead, base)) << b.what;
    EXPECT_EQ(dead, 0xFE50u) << b.what;
    const bool keysRead = std::string(b.what).rfind("comps fail", 0) == 0;
    EXPECT_EQ(u.deadForSpacing(0x5E), keysRead ? 0xFE51u : 0xFE52u) << b.what;
    remove(path.c_str());
  }
  rfb::deadKeyFile.setParam("/nonexistent/deadkeys.json", plat::kPriorityPreference);
  {
    rfb::DeadKeyUtil u;
    EXPECT_EQ(u.deadForSpacing(0x60), 0xFE50u) << "a missing file leaves the built-in list";
  }
  const std::string huge =
      writeTemp("{\"deadKeys\": []}" + std::string(rfb::DeadKeyUtil::kMaxFileBytes, ' '));
  rfb::deadKeyFile.setParam(huge.c_str(), plat::kPriorityPreference);
  {
    rfb::DeadKeyUtil u;
    EXPECT_EQ(u.deadForSpacing(0x60), 0xFE50u) << "too large a file is refused";
  }
  remove(huge.c_str());
  remove(good.c_str());
  rfb::deadKeyFile.unset(plat::kPriorityPreference);
}

}  // namespace
