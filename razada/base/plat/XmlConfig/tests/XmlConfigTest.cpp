#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "XmlConfig/XmlConfig.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"

namespace {

using plat::Configuration;
using plat::XmlConfig::fromXml;
using plat::XmlConfig::toXml;

std::string xmlOf(const Configuration& c, bool expert = true, bool locDesc = false,
                  plat::XmlParamFilter* filter = nullptr) {
  return toXml(c, expert, locDesc, filter).get();
}

std::string importError(Configuration& c, const char* text) {
  try {
    fromXml(c, text, nullptr);
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.type(), "");
    return e.msg();
  }
  return "(no error)";
}

// Records what it is asked and refuses the names it holds.
class NameFilter : public plat::XmlParamFilter {
 public:
  explicit NameFilter(std::vector<std::string> refused) : refused_(std::move(refused)) {}
  bool accept(const char* name, const char* typeName, bool advanced) override {
    asked.push_back(std::string(name) + ":" + typeName + (advanced ? ":adv" : ""));
    for (const std::string& r : refused_)
      if (r == name) return false;
    return true;
  }
  std::vector<std::string> asked;

 private:
  std::vector<std::string> refused_;
};

const char* const kColours[] = {"red", "green", "blue & co", nullptr};

// One parameter of every type with values at several priorities.
struct AllTypes {
  Configuration c{"AllTypes"};
  plat::BoolParameter b{"Flag", "A <bool> & \"more\"", true, false, &c, "noPolicy,ui"};
  plat::IntParameter i{"Count", plat::LocDesc("test_count_desc"), 5, true, &c, -10, 100};
  plat::EnumParameter e{"Colour", "Pick one", "green", kColours, false, &c};
  plat::StringParameter s{"Name", "Who \xff", "default", false, &c};
  plat::S64Parameter l{"Big", "64 bits", -2, false, &c};
  plat::BinaryParameter bin{"_Blob", "Bytes", 3, "\x01\x02\xff", false, &c};

  AllTypes() {
    b.setParam("0", plat::kPriorityPreference);
    i.setParam("42", plat::kPriorityPreference);
    i.setParam("-7", plat::kPriorityPolicy);
    e.setParam("blue & co", plat::kPriorityPreference);
    s.setParam("x<y>\"z'&", plat::kPriorityPreference);
    l.setS64(INT64_C(0x123456789abcdef0), plat::kPriorityPolicy);
    bin.setParam("deadbeef", plat::kPriorityPreference);
  }
};

TEST(XmlConfig, EmptyConfiguration) {
  Configuration c("Empty");
  EXPECT_EQ(xmlOf(c), "<?xml version=\"1.0\"?>\n<config>\n</config>\n");
}

TEST(XmlConfig, ElementLayout) {
  AllTypes t;
  EXPECT_EQ(xmlOf(t.c, true, true),
            "<?xml version=\"1.0\"?>\n<config>\n"
            // "_" sorts before the letters, which compare in lower case.
            "<binary name=\"_Blob\"\n"
            "        description=\"Bytes\"\n"
            "        advanced=\"true\">\n"
            "    <value data=\"0102ff\" priority=\"0\"/>\n"
            "    <value data=\"deadbeef\" priority=\"10\"/>\n"
            "</binary>\n"
            "<s64    name=\"Big\"\n"
            "        description=\"64 bits\"\n"
            "        advanced=\"false\">\n"
            "    <value data=\"int64:fffffffffffffffe\" priority=\"0\"/>\n"
            "    <value data=\"int64:123456789abcdef0\" priority=\"30\"/>\n"
            "</s64>\n"
            "<enum   name=\"Colour\"\n"
            "        description=\"Pick one\"\n"
            "        advanced=\"false\"\n"
            "        min=\"0\"\n"
            "        max=\"2\">\n"
            "    <value data=\"green\" priority=\"0\"/>\n"
            "    <value data=\"blue &amp; co\" priority=\"10\"/>\n"
            "    <opt data=\"red\"/>\n"
            "    <opt data=\"green\"/>\n"
            "    <opt data=\"blue &amp; co\"/>\n"
            "</enum>\n"
            "<int    name=\"Count\"\n"
            "        locDesc=\"test_count_desc\"\n"
            "        advanced=\"true\"\n"
            "        min=\"-10\"\n"
            "        max=\"100\">\n"
            "    <value data=\"5\" priority=\"0\"/>\n"
            "    <value data=\"42\" priority=\"10\"/>\n"
            "    <value data=\"-7\" priority=\"30\"/>\n"
            "</int>\n"
            "<bool   name=\"Flag\"\n"
            "        description=\"A &lt;bool&gt; &amp; &quot;more&quot;\"\n"
            "        advanced=\"false\"\n"
            "        flags=\"noPolicy,ui\">\n"
            "    <value data=\"1\" priority=\"0\"/>\n"
            "    <value data=\"0\" priority=\"10\"/>\n"
            "</bool>\n"
            "<string name=\"Name\"\n"
            "        description=\"Who \xef\xbf\xbd\"\n"
            "        advanced=\"false\">\n"
            "    <value data=\"default\" priority=\"0\"/>\n"
            "    <value data=\"x&lt;y&gt;&quot;z&apos;&amp;\" priority=\"10\"/>\n"
            "</string>\n"
            "</config>\n");
}

TEST(XmlConfig, DescriptionsAsTextOrIdentifier) {
  Configuration c("Desc");
  plat::BoolParameter both("Both", plat::LocDesc("test_both"), false, false, &c);
  plat::IntParameter literal("Literal", "Plain words", 1, false, &c);
  std::string withIds = xmlOf(c, true, true);
  EXPECT_NE(withIds.find("locDesc=\"test_both\""), std::string::npos);
  EXPECT_NE(withIds.find("description=\"Plain words\""), std::string::npos);
  std::string plain = xmlOf(c, true, false);
  EXPECT_EQ(plain.find("locDesc"), std::string::npos);
  // Without a translation store the identifier stands for itself.
  EXPECT_NE(plain.find("description=\"test_both\""), std::string::npos);
}

TEST(XmlConfig, ExpertParametersAndFilter) {
  Configuration c("Filter");
  plat::BoolParameter expert("_Secret", "hidden", false, false, &c);
  plat::BoolParameter shown("Shown", "visible", false, true, &c);
  plat::IntParameter dropped("ppmm", "pixels", 3, false, &c);

  NameFilter filter({"ppmm"});
  std::string text = xmlOf(c, false, false, &filter);
  EXPECT_EQ(filter.asked, (std::vector<std::string>{"ppmm:int", "Shown:bool:adv"}));
  EXPECT_EQ(text.find("_Secret"), std::string::npos);
  EXPECT_EQ(text.find("ppmm"), std::string::npos);
  EXPECT_NE(text.find("Shown"), std::string::npos);
  EXPECT_NE(xmlOf(c, true).find("_Secret"), std::string::npos);
}

TEST(XmlConfig, SortedByNameIgnoringCaseAcrossChildren) {
  Configuration c("Top");
  Configuration child("Child");
  c.addChild(&child);
  plat::BoolParameter beta("beta", "b", false, false, &c);
  plat::BoolParameter gamma("gamma", "g", false, false, &child);
  plat::BoolParameter alpha("Alpha", "a", false, false, &c);
  std::string text = xmlOf(c);
  size_t a = text.find("\"Alpha\""), b = text.find("\"beta\""), g = text.find("\"gamma\"");
  ASSERT_NE(g, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, g);
}

TEST(XmlConfig, RoundTripOverAllTypes) {
  AllTypes t;
  std::string first = xmlOf(t.c, true, true);

  Configuration copy("Copy");
  fromXml(copy, first.c_str(), nullptr);
  EXPECT_EQ(xmlOf(copy, true, true), first);

  EXPECT_FALSE(copy.getBoolParam("flag")->value());
  EXPECT_TRUE(copy.getBoolParam("Flag")->hasFlag("noPolicy"));
  EXPECT_EQ(copy.getIntParam("Count")->value(), -7);
  EXPECT_EQ(copy.getIntParam("Count")->getPriority(), plat::kPriorityPolicy);
  EXPECT_EQ(copy.getIntParam("Count")->getMin(), -10);
  EXPECT_STREQ(copy.get("Count")->getLocDesc(), "test_count_desc");
  EXPECT_TRUE(copy.get("Count")->isAdvanced());
  EXPECT_EQ(copy.getEnumParam("Colour")->count(), 3);
  EXPECT_STREQ(copy.getEnumParam("Colour")->getValueStr().get(), "blue & co");
  EXPECT_STREQ(copy.getStringParam("Name")->get(), "x<y>\"z'&");
  EXPECT_EQ(copy.getS64Param("Big")->getS64(), INT64_C(0x123456789abcdef0));
  plat::MBuf bytes;
  copy.getBinaryParam("_Blob")->getValue(bytes);
  ASSERT_EQ(bytes.size(), 4);
  EXPECT_EQ(bytes.data()[3], 0xef);
  for (plat::ConfigIterator it(&copy); it; it.next()) {
    EXPECT_TRUE(it->ownsTexts()) << it->getName();
    EXPECT_EQ(it->configuration(), &copy);
  }
}

TEST(XmlConfig, ImportReplacesTheParameterSet) {
  Configuration c("Target");
  plat::BoolParameter old("Old", "old one", false, false, &c);
  fromXml(c,
          "<config><bool name=\"New\" description=\"d\"><value data=\"1\" priority=\"0\"/>"
          "</bool><int name=\"Second\" description=\"d\"><value data=\"3\" priority=\"10\"/>"
          "</int></config>",
          nullptr);
  EXPECT_EQ(c.find("Old"), nullptr);
  // Newest first, as if made in the configuration itself.
  ASSERT_NE(c.firstParam(), nullptr);
  EXPECT_STREQ(c.firstParam()->getName(), "Second");
  EXPECT_STREQ(c.firstParam()->next()->getName(), "New");
  EXPECT_EQ(c.firstParam()->next()->next(), nullptr);
  EXPECT_EQ(c.getIntParam("Second")->value(), 3);
  EXPECT_EQ(c.getIntParam("Second")->getMin(), INT32_MIN);
  EXPECT_EQ(c.getIntParam("Second")->getMax(), INT32_MAX);
}

TEST(XmlConfig, ImportedFlagsAreWrittenEscaped) {
  Configuration c("Flags");
  fromXml(c,
          "<config><bool name=\"B\" description=\"d\" flags=\"a&quot; x=&quot;1,&lt;b&gt;\">"
          "<value data=\"1\" priority=\"0\"/></bool></config>",
          nullptr);
  EXPECT_TRUE(c.get("B")->hasFlag("a\" x=\"1"));
  std::string text = xmlOf(c);
  EXPECT_NE(text.find("flags=\"&lt;b&gt;,a&quot; x=&quot;1\""), std::string::npos) << text;
  Configuration again("Again");
  fromXml(again, text.c_str(), nullptr);
  EXPECT_EQ(xmlOf(again), text);
}

TEST(XmlConfig, NamesInCapitalsAndLenientLayout) {
  Configuration c("Caps");
  fromXml(c,
          "<?xml version=\"1.0\"?><!-- made by hand --><CONFIG>text<BOOL ADVANCED=\"TRUE\" "
          "DESCRIPTION=\"d\" NAME=\"On\"><VALUE PRIORITY=\"10\" DATA=\"1\"/></BOOL></CONFIG>",
          nullptr);
  plat::BoolParameter* on = c.getBoolParam("On");
  EXPECT_TRUE(on->value());
  EXPECT_EQ(on->getPriority(), plat::kPriorityPreference);
  EXPECT_TRUE(on->isAdvanced());
}

TEST(XmlConfig, ContainerBelowAnotherTopElement) {
  Configuration c("Nested");
  fromXml(c,
          "<settings><other/><config><string name=\"S\" description=\"d\">"
          "<value data=\"v\" priority=\"0\"/></string></config></settings>",
          nullptr);
  EXPECT_STREQ(c.getStringParam("S")->get(), "v");
}

TEST(XmlConfig, EnumOptionsComeFromOptElementsOnly) {
  Configuration c("Enum");
  fromXml(c,
          "<config><enum name=\"E\" description=\"d\" min=\"5\" max=\"9\">"
          "<value data=\"b\" priority=\"10\"/><opt data=\"a\"/><opt data=\"b\"/><opt/>"
          "<opt data=\"c\"/></enum></config>",
          nullptr);
  plat::EnumParameter* e = c.getEnumParam("E");
  EXPECT_EQ(e->count(), 2);
  EXPECT_EQ(e->getMin(), 0);
  EXPECT_EQ(e->getMax(), 1);
  EXPECT_EQ(e->value(), 1);
}

TEST(XmlConfig, RefusedValuesStayUnset) {
  Configuration c("Values");
  fromXml(c,
          "<config><bool name=\"B\" description=\"d\"><value data=\"maybe\" priority=\"10\"/>"
          "<value data=\"yes\" priority=\"30\"/></bool>"
          "<int name=\"I\" description=\"d\" min=\" +2\" max=\"8x\"><value data=\"9\" "
          "priority=\"10\"/><value data=\"4\" priority=\"none\"/></int></config>",
          nullptr);
  plat::BoolParameter* b = c.getBoolParam("B");
  EXPECT_FALSE(b->hasValueAt(10));
  EXPECT_TRUE(b->value());
  plat::IntParameter* i = c.getIntParam("I");
  EXPECT_EQ(i->getMin(), 2);
  EXPECT_EQ(i->getMax(), 8);
  EXPECT_FALSE(i->hasValueAt(10));
  EXPECT_EQ(i->value(), 4);  // "none" is priority 0
}

TEST(XmlConfig, FilterOnImportSeesTheElementName) {
  Configuration c("Filtered");
  NameFilter filter({"Skip"});
  fromXml(c,
          "<config><Bool name=\"Skip\" description=\"d\" advanced=\"true\"><value data=\"1\" "
          "priority=\"0\"/></Bool><INT name=\"Keep\" description=\"d\"><value data=\"1\" "
          "priority=\"0\"/></INT></config>",
          &filter);
  EXPECT_EQ(filter.asked, (std::vector<std::string>{"Skip:Bool:adv", "Keep:INT"}));
  EXPECT_EQ(c.find("Skip"), nullptr);
  EXPECT_NE(c.find("Keep"), nullptr);
}

// A reader that knows a value holds a password marks it before the value is
// set, so that not even the import's own log line shows it.
TEST(XmlConfig, FlagsAddedOnImportComeBeforeTheValues) {
  class Marking : public plat::XmlParamFilter {
   public:
    bool accept(const char*, const char*, bool) override { return true; }
    const char* addedFlags(const char* name) override {
      return std::string(name) == "Url" ? plat::kUrlPasswordFlag : nullptr;
    }
  } filter;
  Configuration c("Marked");
  plat::test::LogCapture logs("ConfigParameter");
  fromXml(c,
          "<config><string name=\"Url\" description=\"d\" flags=\"ui\"><value "
          "data=\"https://key:Pw-7731@host\" priority=\"10\"/></string><string name=\"Other\" "
          "description=\"d\"><value data=\"https://a:b@c\" priority=\"10\"/></string></config>",
          &filter);
  EXPECT_TRUE(c.get("Url")->hasFlag("ui"));
  EXPECT_TRUE(c.get("Url")->hasFlag(plat::kUrlPasswordFlag));
  EXPECT_TRUE(c.get("Other")->flags().empty());
  EXPECT_STREQ(c.getStringParam("Url")->get(), "https://key:Pw-7731@host");
  bool masked = false;
  for (const std::string& line : logs.lines()) {
    EXPECT_EQ(line.find("Pw-7731"), std::string::npos) << line;
    masked =
        masked || line.find("set Url(string) to https://key:********@host") != std::string::npos;
  }
  EXPECT_TRUE(masked);
}

TEST(XmlConfig, IdentifiersAreLookedUpOnImport) {
  static std::vector<std::string> looked;
  looked.clear();
  plat::setTextTranslator([](const char* id) -> const char* {
    looked.push_back(id ? id : "(null)");
    return nullptr;
  });
  Configuration c("Ids");
  fromXml(c,
          "<config><bool name=\"B\" locDesc=\"test_b\" description=\"unused\">"
          "<value data=\"1\" priority=\"0\"/></bool></config>",
          nullptr);
  plat::setTextTranslator(nullptr);
  EXPECT_EQ(looked, std::vector<std::string>{"test_b"});
  EXPECT_STREQ(c.get("B")->getLocDesc(), "test_b");
  EXPECT_EQ(c.get("B")->getDesc(), nullptr);
}

TEST(XmlConfig, BadDocumentsThrowAndLeaveTheConfigurationAlone) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"<config><bool name=\"A\" description=\"d\"><value data=\"1\" priority=\"0\"/></bool>"
       "<bool name=\"B\" description=\"d\"/></config>",
       "Incompatible XML config"},
      {"<config><float name=\"F\" description=\"d\"><value data=\"1\" priority=\"0\"/></float>"
       "</config>",
       "Incompatible XML config"},
      {"<config><bool name=\"A\" description=\"d\"><value data=\"1\" priority=\"0\"/>"
       "<value data=\"1\"/></bool></config>",
       "Incompatible XML config"},
      {"<config><bool description=\"d\"><value data=\"1\" priority=\"0\"/></bool></config>",
       "Incompatible XML config"},
      {"<config><bool name=\"A\"><value data=\"1\" priority=\"0\"/></bool></config>",
       "Incompatible XML config"},
      {"<config><string name=\"A\" description=\"d\"><value data=\"x\" priority=\"0\"/>"
       "</string><s64 name=\"a\" description=\"d\"><value data=\"int64:0000000000000001\" "
       "priority=\"0\"/></s64></config>",
       "Incompatible XML config"},
      // Names that are not UTF-8 would be exported alike (both as U+FFFD).
      {"<config><bool name=\"\xff\" description=\"d\"><value data=\"1\" priority=\"0\"/>"
       "</bool><bool name=\"\xfe\" description=\"d\"><value data=\"1\" priority=\"0\"/>"
       "</bool></config>",
       "Incompatible XML config"},
      {"<config><bool name=\"A\xc3\" description=\"d\"><value data=\"1\" priority=\"0\"/>"
       "</bool></config>",
       "Incompatible XML config"},
      {"<settings><other/></settings>", "XML error 0:0 Error: First Tag not found"},
      {"<config><bool name=\"A\" description=\"d\"><value data=\"1\" priority=\"0\"/></bool>",
       "Warning: Unmatched end tag"},
      {"", nullptr},
  };
  for (const Case& k : cases) {
    Configuration c("Kept");
    plat::IntParameter kept("Kept", "stays", 1, false, &c);
    kept.setParam("2", plat::kPriorityPreference);
    std::string before = xmlOf(c);
    std::string error = importError(c, k.text);
    if (k.error)
      EXPECT_NE(error.find(k.error), std::string::npos) << error;
    else
      EXPECT_NE(error, "(no error)");
    EXPECT_EQ(xmlOf(c), before) << k.text;
    EXPECT_EQ(c.find("A"), nullptr);
    EXPECT_EQ(c.firstParam(), &kept);
  }
  Configuration c("Null");
  EXPECT_NE(importError(c, nullptr), "(no error)");
}

}  // namespace
