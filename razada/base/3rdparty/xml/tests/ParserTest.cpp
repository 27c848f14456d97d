#include <gtest/gtest.h>

#include "XmlTestSupport.h"
#include "xml/Parser.h"

namespace {

TEST(XmlParser, Smoke) {
  xml::ParseResult r;
  xml::Node n = xml::parseText("<a><b>x</b></a>", nullptr, &r);
  EXPECT_EQ(r.code, 0);
  EXPECT_STREQ(n.name(), "a");
  EXPECT_EQ(xmltest::compact(n), "<a><b>x</b></a>");
}

}  // namespace
