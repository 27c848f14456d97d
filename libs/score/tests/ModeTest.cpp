// The server's run modes: names, display names and the current mode.
#include <gtest/gtest.h>

#include <string>

#include "TestLocales.h"
#include "plat/Exception.h"
#include "score/Mode.h"

namespace {

// Checks the mapping between run modes, their names and their translated display names, and how
// numbers outside the range are treated. Text is parsed strictly, with an exception for a bad
// name, while an unknown number quietly becomes user mode. The current mode is a global, so this
// scope saves it and puts it back even when a test leaves early.
struct ModeScope {
  ModeScope() : saved(score::currentMode) {}
  ~ModeScope() { score::currentMode = saved; }
  score::Mode saved;
};

TEST(ModeTest, NamesParseIgnoringCaseAndNothingElse) {
  struct Case {
    const char* text;
    int mode;  // -1: refused
  };
  const Case cases[] = {
      {"user", 0},    {"service", 1},   {"virtual", 2}, {"SERVICE", 1},
      {"Virtual", 2}, {"Service ", -1}, {" user", -1},  {"", -1},
      {"users", -1},  {"servic", -1},   {"0", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // isModeName and parseMode must agree: whatever the first refuses, the second throws on, null
    // included.
    EXPECT_EQ(score::isModeName(c.text), c.mode >= 0);
    if (c.mode >= 0) {
      EXPECT_EQ(static_cast<int>(score::parseMode(c.text)), c.mode);
    } else {
      try {
        score::parseMode(c.text);
        ADD_FAILURE() << "parsed";
      } catch (plat::Exception& e) {
        EXPECT_STREQ(e.msg(), "Bad mode name");
      }
    }
  }
  EXPECT_FALSE(score::isModeName(nullptr));
  EXPECT_THROW(score::parseMode(nullptr), plat::Exception);
}

TEST(ModeTest, DisplayNamesWithUnknownValuesAsUser) {
  loctest::LocaleParamScope locale{"en_US"};
  const std::pair<uint32_t, const char*> cases[] = {{0, "User Mode"},    {1, "Service Mode"},
                                                    {2, "Virtual Mode"}, {3, "User Mode"},
                                                    {7, "User Mode"},    {0xffffffff, "User Mode"}};
  for (const auto& [mode, text] : cases) EXPECT_STREQ(score::modeDisplayName(mode), text) << mode;
  locale.set("fr_FR");
  // The name follows the locale at the time of the call, with no further step after the change.
  EXPECT_STREQ(score::modeDisplayName(1), "Mode service");
}

TEST(ModeTest, CurrentModeFromTheServersByte) {
  ModeScope scope;
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "service"}, {2, "virtual"}, {0, "user"}, {3, "user"}, {255, "user"}};
  for (const auto& [byte, name] : cases) {
    score::setCurrentMode(byte);
    EXPECT_STREQ(score::currentModeName(), name) << byte;
    // Compared through parseMode, so an unknown byte such as 255 must store user mode itself, not
    // merely be named so.
    EXPECT_EQ(score::currentMode, score::parseMode(name));
  }
}

}  // namespace
