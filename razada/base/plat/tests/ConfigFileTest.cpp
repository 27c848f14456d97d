#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "plat/ConfigFile.h"
#include "plat/ConfigParameter.h"
#include "plat/File.h"
#include "rdr/Exceptions.h"
#include "rdr/FileInStream.h"
#include "rdr/FileOutStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using plat::ConfigMap;
using plat::Configuration;
using plat::String;
using plattest::ScratchDir;

ConfigMap readMap(const std::string& text, const plat::ConfigHandlers* handlers = nullptr) {
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  ConfigMap map;
  plat::readConfigMap(in, map, handlers);
  return map;
}

std::string writeMap(const ConfigMap& map) {
  rdr::MemOutStream out;
  plat::writeConfigMap(out, map);
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

std::pair<std::string, const char*> parse(const char* raw) {
  plat::DString line;
  line.append(raw);
  String value = plat::parseConfigLine(line);
  static std::string held;
  held = value ? value.get() : "";
  return {line.c_str(), value ? held.c_str() : nullptr};
}

TEST(ConfigFile, LinesAreTrimmedUnescapedAndCutAtTheFirstEquals) {
  struct Case {
    const char* raw;
    const char* name;
    const char* value;  // null: no value
  } cases[] = {
      {"  Log=*:file:100  ", "Log", "*:file:100"},
      {"Log = x", "Log ", " x"},
      {"Message=one\\ntwo", "Message", "one\ntwo"},
      {"a\\=b=c", "a\\", "b=c"},
      {"v=ends\\", "v", "ends\\"},
      {"v=\\q", "v", "\\q"},
      {"v=a\\\\b", "v", "a\\b"},
      {"v=x\\r\\n  ", "v", "x\r\n"},
      {"v=x\\n\t ", "v", "x\n"},
      {"FullScreen", "FullScreen", nullptr},
      {"   \t", "", nullptr},
      {"# note", "# note", nullptr},
      {"=v", "", "v"},
      {"e=", "e", ""},
      {"\xc3\xa9t\xc3\xa9=\xa0", "\xc3\xa9t\xc3\xa9", "\xa0"},
  };
  for (const Case& c : cases) {
    auto [name, value] = parse(c.raw);
    EXPECT_EQ(name, c.name) << c.raw;
    if (c.value)
      EXPECT_STREQ(value, c.value) << c.raw;
    else
      EXPECT_EQ(value, nullptr) << c.raw;
  }
}

TEST(ConfigFile, MapKeepsTheFirstSpellingAndTheLastValue) {
  ConfigMap map = readMap("b=2\nA=1\na=3\n");
  EXPECT_EQ(writeMap(map), "A=3\nb=2\n");
  EXPECT_EQ(writeMap(readMap("x=1\nx=1\ny\ny=\n")), "x=1\ny=\n");
  EXPECT_EQ(writeMap(readMap("")), "");
  EXPECT_EQ(writeMap(readMap("   ")), "\n") << "white space only is one empty name";
  EXPECT_EQ(writeMap(readMap("last=no newline")), "last=no newline\n");
}

TEST(ConfigFile, EscapesRoundTrip) {
  EXPECT_STREQ(plat::escapeConfigValue("one\ntwo\r\\").get(), "one\\ntwo\\r\\\\");
  EXPECT_STREQ(plat::escapeConfigValue("").get(), "");
  EXPECT_FALSE(plat::escapeConfigValue(nullptr));
  ConfigMap map = readMap("Message=one\\ntwo\n");
  EXPECT_STREQ(map.begin()->second.get(), "one\ntwo");
  EXPECT_EQ(writeMap(map), "Message=one\\ntwo\n");
}

// Writing names raw would turn a name holding a line break into two lines.
TEST(ConfigFile, NamesWithLineBreaksOrBackslashesSurviveARewrite) {
  ConfigMap map;
  map.emplace(String("two\nlines"), String("v"));
  map.emplace(String("back\\n"), String("w"));
  std::string text = writeMap(map);
  ConfigMap again = readMap(text);
  EXPECT_EQ(writeMap(again), text);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_STREQ(again[String("two\nlines")].get(), "v");
  EXPECT_STREQ(again[String("back\\n")].get(), "w");
}

TEST(ConfigFile, LongLinesFailAndEarlierEntriesStay) {
  std::string text = "a=1\nb=" + std::string(262145, 'x') + "\nc=3\n";
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  ConfigMap map;
  EXPECT_THROW(plat::readConfigMap(in, map), rdr::StringTooLongException);
  EXPECT_EQ(writeMap(map), "a=1\n");
}

TEST(ConfigFile, ReadEntryPassesTheEndOn) {
  std::string text = "k=v";
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  plat::DString line;
  String value = plat::readConfigEntry(in, line);
  EXPECT_STREQ(line.c_str(), "k");
  EXPECT_STREQ(value.get(), "v");
  EXPECT_THROW(plat::readConfigEntry(in, line), rdr::EndOfStream);
}

TEST(ConfigFile, StreamIntoTheRegistry) {
  Configuration cfg("T");
  plat::BoolParameter full("FullScreen", "f", false, false, &cfg);
  plat::IntParameter level("Level", "l", 1, false, &cfg);
  plat::StringParameter msg("Message", "m", "", false, &cfg);
  std::string text = "FullScreen\nlevel=7\nUnknown=1\nMessage=a\\nb\n";
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  plat::readConfigStream(in, cfg, 10);
  EXPECT_TRUE(full.value());
  EXPECT_TRUE(full.hasValueAt(10));
  EXPECT_EQ(level.getInt(), 7);
  EXPECT_STREQ(msg.get(), "a\nb");
}

TEST(ConfigFile, HandlersTakeTheLinesOfTheirNames) {
  plat::ParameterAlias alias("Width", "Height");
  plat::ConfigHandlers handlers;
  handlers.emplace(String("Size"), &alias);
  ConfigMap map = readMap("size=5\nOther=1\n", &handlers);
  EXPECT_EQ(writeMap(map), "Height=5\nOther=1\nWidth=5\n");
}

TEST(ConfigFile, ChangedValuesAgainstDefaults) {
  Configuration cfg("C"), child("Child"), defaults("D");
  cfg.addChild(&child);
  plat::IntParameter a("A", "a", 1, false, &cfg);
  plat::IntParameter b("B", "b", 2, false, &child);
  plat::IntParameter c("C", "c", 3, false, &cfg);
  plat::IntParameter da("A", "a", 1, false, &defaults);
  plat::IntParameter db("B", "b", 2, false, &defaults);
  ConfigMap map;
  EXPECT_FALSE(plat::collectChangedValues(cfg, defaults, map));
  EXPECT_TRUE(map.empty());
  b.setParam("9", 10);
  c.setParam("8", 10);  // no counterpart in the reference
  EXPECT_TRUE(plat::collectChangedValues(cfg, defaults, map));
  EXPECT_EQ(writeMap(map), "B=9\n");
  EXPECT_TRUE(plat::collectChangedValues(cfg, defaults, map)) << "true although already held";
}

TEST(ConfigFile, GoldenFileReadAndRewrittenAtomically) {
  ScratchDir dir;
  std::string target = dir / "settings";
  plattest::writeFile(target, plattest::readFile(QTM_TEST_DATA "/config/settings.in"), 0640);
  ConfigMap map;
  {
    rdr::FileInStream in(target.c_str());
    plat::readConfigMap(in, map);
  }
  {
    rdr::TransactedFileOutStream out(target.c_str());
    plat::writeConfigMap(out, map);
    out.commit();
  }
  std::string golden = plattest::readFile(QTM_TEST_DATA "/config/settings.golden");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(plattest::readFile(target), golden);
  EXPECT_FALSE(plat::pathExists((target + ".tmp").c_str()));
  struct stat st {};
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A second rewrite changes nothing.
  ConfigMap again;
  rdr::FileInStream in(target.c_str());
  plat::readConfigMap(in, again);
  EXPECT_EQ(writeMap(again), golden);
}

TEST(FileCanonicalize, ImportsOldNamesIntoTheirTargets) {
  ScratchDir dir;
  std::string path = dir / "old.conf";
  plattest::writeFile(path, "OldQuality=5\nScale=3\nOldScale=2\nKeep=x\n");
  Configuration cfg("C");
  plat::IntParameter quality("Quality", "q", 0, false, &cfg);
  plat::IntParameter scale("Scale", "s", 0, false, &cfg);
  plat::ParameterAlias a1("OldQuality", &quality, &cfg);
  plat::ParameterAlias a2("OldScale", &scale, &cfg);
  {
    plat::FileCanonicalize store(path.c_str());
    cfg.canonicalize(store);
    EXPECT_TRUE(store.changed());
  }
  EXPECT_EQ(plattest::readFile(path), "Keep=x\nQuality=5\nScale=3\n");

  // Nothing to rewrite: the file is left as it is.
  plattest::writeFile(path, "b=1\na=2\n");
  {
    plat::FileCanonicalize store(path.c_str());
    cfg.canonicalize(store);
    EXPECT_FALSE(store.changed());
  }
  EXPECT_EQ(plattest::readFile(path), "b=1\na=2\n");

  // A missing file is empty; removing a name still counts as a change.
  std::string fresh = dir / "fresh.conf";
  {
    plat::FileCanonicalize store(fresh.c_str());
    String v;
    EXPECT_FALSE(store.getValue("x", v));
    store.removeValue("x");
  }
  EXPECT_EQ(plattest::readFile(fresh), "");
  EXPECT_TRUE(plat::pathExists(fresh.c_str()));
}

TEST(FileCanonicalize, AFailedWriteBackIsLogged) {
  ScratchDir dir;
  std::string path = dir / "sub/conf";
  plat::test::LogCapture capture("ConfigFile");
  {
    plat::FileCanonicalize store(path.c_str());  // the folder is missing: empty
    store.setValue("a", "1");
  }
  std::vector<std::string> texts = capture.textsFrom("ConfigFile");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Error writing " + path + ": ", 0), 0u) << texts[0];
}

}  // namespace
