#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "TestLocales.h"
#include "loc/Localize.h"
#include "loc/StringsFile.h"
#include "plat/Exception.h"
#include "plat/Resources.h"
#include "rdr/MemInStream.h"

namespace {

using loc::Localize;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test reads into its own locale name, so tables never mix.
class StringsFileTest : public ::testing::Test {
 protected:
  StringsFileTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    locale_ = std::string("tst_") + info->name();
  }

  std::vector<std::string> parse(const std::string& text) {
    plat::test::LogCapture capture("Localize", 0);
    rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
    loc::parseStrings(in, "test.po", locale_.c_str(), Localize::instance());
    return capture.textsFrom("Localize");
  }

  std::string text(const char* id) {
    const char* t = Localize::instance().tableText(locale_.c_str(), id);
    return t ? t : "<none>";
  }

  std::string locale_;
};

TEST_F(StringsFileTest, EntriesSeparatedByEmptyLinesAndALastOneWithout) {
  EXPECT_THAT(parse("# header\n"
                    "msgid \"\"\n"
                    "msgstr \"Content-Type: text/plain\"\n"
                    "\n"
                    "msgid \"one\"\n"
                    "msgstr \"Eins\"\n"
                    "\n"
                    "# comment\n"
                    "msgid \"two\"\n"
                    "msgstr \"Zwei\"\n"
                    "\n"
                    "msgid \"three\"\n"
                    "msgstr \"Drei\""),
              IsEmpty());
  EXPECT_EQ(text("one"), "Eins");
  EXPECT_EQ(text("two"), "Zwei");
  EXPECT_EQ(text("three"), "Drei");
  EXPECT_EQ(text(""), "<none>");
}

TEST_F(StringsFileTest, ContinuedStringsAndEscapes) {
  EXPECT_THAT(parse("msgid \"\"\n"
                    "\"ab\"\n"
                    "\"cd\"\n"
                    "msgstr \"a\\tb\"\n"
                    "\"\\\"\\'\\?\\\\\\a\\b\\f\\n\\r\\v\"\n"
                    "\n"
                    "msgid \"empty\"\n"
                    "msgstr \"\"\n"),
              IsEmpty());
  EXPECT_EQ(text("abcd"), "a\tb\"'?\\\a\b\f\n\r\v");
  EXPECT_EQ(text("empty"), "");
}

TEST_F(StringsFileTest, CarriageReturnsAreDropped) {
  EXPECT_THAT(parse("msgid \"a\"\r\nmsgstr \"A\"\r\n\r\nmsgid \"b\"\r\nmsgstr \"B\"\r\n"),
              IsEmpty());
  EXPECT_EQ(text("a"), "A");
  EXPECT_EQ(text("b"), "B");
}

TEST_F(StringsFileTest, EntriesWithoutEmptyLineBetweenThem) {
  EXPECT_THAT(parse("msgid \"first\"\n"
                    "msgstr \"1\"\n"
                    "msgid \"second\"\n"
                    "\"more\"\n"
                    "\n"),
              ElementsAre("test.po:3 Bad command or string"));
  // The continuation after the failed line still belongs to the first text.
  EXPECT_EQ(text("first"), "1more");
  EXPECT_EQ(text("second"), "<none>");
}

TEST_F(StringsFileTest, BadLinesAreReportedAndSkipped) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"msgid \"x\\q\"", "Invalid escape code"},
      {"msgid \"x\\x41\"", "Invalid escape code"},
      {"msgid \"x\\", "Invalid escape at end"},
      {"msgid \"open", "Missing terminator"},
      {"msgid \"x\" ", "Junk following string data"},
      {"msgid x\"y\"", "Junk preceding string data"},
      {"msgid plain", "Junk following string data"},
      {"msgid ", "Junk following string data"},
      {"msgid    ", "Junk following string data"},
      {"msgstr \"x\"", "Expected msgid"},
      {"   ", "Expected msgid"},
      {"msgid", "Bad command or string"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = parse(std::string(c.line) + "\n");
    ASSERT_FALSE(lines.empty()) << c.line;
    EXPECT_EQ(lines[0], std::string("test.po:1 ") + c.message) << c.line;
  }
}

TEST_F(StringsFileTest, EntryEndingAfterItsIdentifier) {
  // The failed line leaves the entry open: the next msgstr completes it.
  EXPECT_THAT(parse("msgid \"lonely\"\n\nmsgid \"next\"\nmsgstr \"N\"\n"),
              ElementsAre("test.po:2 Expected msgstr", "test.po:3 Expected msgstr"));
  EXPECT_EQ(text("lonely"), "N");
  EXPECT_EQ(text("next"), "<none>");
}

TEST_F(StringsFileTest, IndentedStringIsACommand) {
  EXPECT_THAT(parse("msgid \"k\"\nmsgstr \"v\"\n  \"w\"\n"),
              ElementsAre("test.po:3 Bad command or string"));
  EXPECT_EQ(text("k"), "v");
}

TEST_F(StringsFileTest, StringBeforeAnyCommandStartsTheNextText) {
  EXPECT_THAT(parse("\"stray\"\nmsgid \"k\"\nmsgstr \"v\"\n"), IsEmpty());
  EXPECT_EQ(text("k"), "strayv");
}

TEST_F(StringsFileTest, InvalidUtf8IsReportedAndRepaired) {
  EXPECT_THAT(parse("msgid \"id\"\nmsgstr \"caf\xE9\"\n"),
              ElementsAre("test.po:2 Bad UTF-8 (id) for '" + locale_ + "' locale"));
  EXPECT_EQ(text("id"), "caf\xEF\xBF\xBD");
}

TEST_F(StringsFileTest, OverlongLineEndsTheFileButKeepsWhatWasRead) {
  std::string data = "msgid \"a\"\nmsgstr \"A\"\n\nmsgid \"" + std::string(300000, 'x') + "\"\n";
  rdr::MemInStream in(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_THROW(loc::parseStrings(in, "big.po", locale_.c_str(), Localize::instance()),
               plat::Exception);
  EXPECT_EQ(text("a"), "A");
}

TEST_F(StringsFileTest, FolderFiles) {
  plattest::ScratchDir dir;
  std::string name = "tst_" + std::string("Folder");
  plattest::writeFile(dir / ("strings." + name + ".po"), "msgid \"k\"\nmsgstr \"from folder\"\n");
  plattest::writeFile(dir / "strings.tst_Bad.po", "msgid \"k\"\nmsgstr \"x\"\nmsgid \"k\"\n");

  plat::test::LogCapture capture("Localize", 30);
  EXPECT_TRUE(loc::loadStringsFromDir(dir.path().c_str(), name.c_str(), Localize::instance()));
  EXPECT_STREQ(Localize::instance().tableText(name.c_str(), "k"), "from folder");
  EXPECT_FALSE(loc::loadStringsFromDir(dir.path().c_str(), "tst_None", Localize::instance()));
  // Only letters and "_" are looked for in folders.
  EXPECT_FALSE(loc::loadStringsFromDir(dir.path().c_str(), "de_DE.UTF-8", Localize::instance()));
  EXPECT_FALSE(loc::loadStringsFromDir(dir.path().c_str(), "../x", Localize::instance()));
  // Bad lines do not make the file unreadable.
  EXPECT_TRUE(loc::loadStringsFromDir(dir.path().c_str(), "tst_Bad", Localize::instance()));
  std::string path = dir.path() + "/strings." + name + ".po";
  EXPECT_THAT(capture.textsFrom("Localize"),
              ElementsAre("Loaded strings from " + path,
                          "" + dir.path() + "/strings.tst_Bad.po:3 Bad command or string",
                          "Loaded strings from " + dir.path() + "/strings.tst_Bad.po"));
}

TEST_F(StringsFileTest, UnreadableFileIsReported) {
  plattest::ScratchDir dir;
  // A folder where the file should be cannot be read as one.
  std::string path = dir / "strings.tst_Dir.po";
  plattest::ScratchDir inner(dir.path().c_str());
  ASSERT_EQ(rename(inner.path().c_str(), path.c_str()), 0);
  plat::test::LogCapture capture("Localize", 30);
  EXPECT_FALSE(loc::loadStringsFromDir(dir.path().c_str(), "tst_Dir", Localize::instance()));
  std::vector<std::string> lines = capture.textsFrom("Localize");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Error loading strings from " + path + ": ", 0), 0u) << lines[0];
  rename(path.c_str(), inner.path().c_str());
}

TEST_F(StringsFileTest, BuiltInResources) {
  static const char kPo[] = "msgid \"r\"\nmsgstr \"from resource\"\n";
  plat::Resources::add("strings.tst_Res.po", sizeof kPo - 1, kPo);
  plat::test::LogCapture capture("Localize", 30);
  EXPECT_TRUE(loc::loadStringsFromResource("tst_Res", Localize::instance()));
  EXPECT_STREQ(Localize::instance().tableText("tst_Res", "r"), "from resource");
  EXPECT_FALSE(loc::loadStringsFromResource("tst_NoRes", Localize::instance()));
  EXPECT_THAT(capture.textsFrom("Localize"),
              ElementsAre("Loaded strings from built-in resource strings.tst_Res.po"));
}

TEST_F(StringsFileTest, StoreReadsFilesOfTheLookupListOnce) {
  plattest::ScratchDir first, second;
  plattest::writeFile(first / "strings.de.po", "msgid \"test_file_text\"\nmsgstr \"erste\"\n");
  plattest::writeFile(second / "strings.de.po", "msgid \"test_file_text\"\nmsgstr \"zweite\"\n");
  plattest::writeFile(first / "strings.de_AT.po", "msgid \"test_file_at\"\nmsgstr \"Servus\"\n");
  loctest::FakeSystemLocales system({}, "");
  loctest::LocaleParamScope locale("de_AT");
  Localize& store = Localize::instance();
  std::vector<plat::String> saved = store.stringDirs();
  {
    plat::test::LogCapture capture("Localize", 30);
    store.setStringDirs({plat::String(first.path().c_str()), plat::String(second.path().c_str())});
    // Later folders override earlier ones; the region's file comes first.
    EXPECT_STREQ(LOC_TEXT("test_file_text"), "zweite");
    EXPECT_STREQ(LOC_TEXT("test_file_at"), "Servus");
    int loaded = 0;
    for (const std::string& t : capture.textsFrom("Localize"))
      if (t.rfind("Loaded strings from", 0) == 0) loaded++;
    EXPECT_EQ(loaded, 3);

    // Files already read are not read again on a reload.
    plattest::writeFile(second / "strings.de.po", "msgid \"test_file_text\"\nmsgstr \"neu\"\n");
    store.reload();
    EXPECT_STREQ(LOC_TEXT("test_file_text"), "zweite");
  }
  // Setting the folders reads everything again.
  store.setStringDirs({plat::String(first.path().c_str()), plat::String(second.path().c_str())});
  EXPECT_STREQ(LOC_TEXT("test_file_text"), "neu");
  store.setStringDirs(saved);
}

}  // namespace
