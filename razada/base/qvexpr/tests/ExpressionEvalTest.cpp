/*
 * Runs short expressions from text to result and compares a string that carries both type and
 * value, so bool:1 and num:1 cannot be confused. The eval helper turns parse and run failures into
 * strings as well, which lets one kind of check cover errors. Where sharing matters, tests bypass
 * it and compare pointers, to show that results are existing value objects.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/Exception.h"
#include "qvexpr/Expression.h"

namespace {

using namespace qvexpr;

Value num(int32_t v) { return Value(new ExpressionNum(v)); }
Value str(const char* s) { return Value(new ExpressionStr(plat::String(s))); }

// The result as "bool:1", "num:5", "str:abc", "regex:/a/", or "error: ...".
std::string eval(const char* text, const VariableMap& vars = {}) {
  try {
    // Both steps are inside the try, so a syntax error and an undeclared variable give the same
    // error form.
    Expression e(text);
    Value v = e.run(vars);
    switch (v->typeCode()) {
      case kTypeBool:
        return std::string("bool:") + (v->asBool() ? "1" : "0");
      case kTypeNum:
        return "num:" + std::to_string(v->asInt());
      case kTypeStr:
        return std::string("str:") + static_cast<const ExpressionStr&>(*v).text();
      default:
        return std::string("regex:") + static_cast<const ExpressionRegex&>(*v).text();
    }
  } catch (const plat::Exception& e) {
    return std::string("error: ") + e.msg();
  }
}

// Strings and numbers are unequal in either order, yet < accepts a string by its length: 'abc'<4
// compares 3 with 4. In 2=2=2 the second step is true=2, which holds because 2 is non-zero.
TEST(ExpressionEval, ValuesCompareByTheirOwnRules) {
  VariableMap numX{{plat::String("x"), num(1)}};
  VariableMap strX{{plat::String("x"), str("1")}};
  EXPECT_EQ(eval("x=1", numX), "bool:1");
  EXPECT_EQ(eval("x=1", strX), "bool:0");
  EXPECT_EQ(eval("1=x", strX), "bool:0");
  VariableMap abc{{plat::String("x"), str("abc")}};
  VariableMap empty{{plat::String("x"), str("")}};
  EXPECT_EQ(eval("x=true", abc), "bool:1");
  EXPECT_EQ(eval("true=x", abc), "bool:1");
  EXPECT_EQ(eval("x=true", empty), "bool:0");
  EXPECT_EQ(eval("true=x", empty), "bool:0");
  EXPECT_EQ(eval("x='abc'", abc), "bool:1");
  EXPECT_EQ(eval("x='ab'", abc), "bool:0");
  EXPECT_EQ(eval("'abc'<4"), "bool:1");
  EXPECT_EQ(eval("'abc'<3"), "bool:0");
  EXPECT_EQ(eval("/a/=true"), "bool:1");
  EXPECT_EQ(eval("true=/a/"), "bool:1");
  EXPECT_EQ(eval("/a/=false"), "bool:0");
  EXPECT_EQ(eval("/a/=/a/"), "bool:0");
  EXPECT_EQ(eval("/a/=1"), "bool:0");
  EXPECT_EQ(eval("2=2=2"), "bool:1");
  EXPECT_EQ(eval("0=0=0"), "bool:0");
  EXPECT_EQ(eval("0=false"), "bool:1");
  EXPECT_EQ(eval("5=true"), "bool:1");
  EXPECT_EQ(eval("-1<0"), "bool:1");
  EXPECT_EQ(eval("-2147483648<2147483647"), "bool:1");
}

// The samples are a two-byte character, then characters of one, three and four bytes in a row,
// then two bytes that cannot start a character and count one each, and then a three-byte character
// missing its final byte, which counts once.
TEST(ExpressionEval, StringLengthCountsCharacters) {
  EXPECT_EQ(str("\xC3\xA9")->asInt(), 1);
  EXPECT_EQ(str("a\xE2\x82\xAC\xF0\x9F\x98\x80")->asInt(), 3);
  EXPECT_EQ(str("\xFF\xFE")->asInt(), 2);
  EXPECT_EQ(str("\xE2\x82")->asInt(), 1);
  EXPECT_EQ(str("")->asInt(), 0);
  EXPECT_FALSE(str("")->asBool());
}

TEST(ExpressionEval, RegexRelation) {
  VariableMap vars{{plat::String("x"), str("Abc")}, {plat::String("y"), str("a")}};
  EXPECT_EQ(eval("x~/^a/i", vars), "bool:1");
  EXPECT_EQ(eval("x~/^a/", vars), "bool:0");
  // ~ binds tighter than =, so the match result is compared with true.
  EXPECT_EQ(eval("x~/c$/=true", vars), "bool:1");
  // After C++ unescaping the literal is /\//, whose escaped slash does not end it.
  EXPECT_EQ(eval("'a/b'~/\\//"), "bool:1");
  EXPECT_EQ(eval("1~/1/"), "error: string expected before \"~\"'");
  EXPECT_EQ(eval("'a'~y", vars), "error: regex expected after \"~\"");
  EXPECT_EQ(eval("'a'~'a'"), "error: regex expected after \"~\"");
  // The result of one ~ is a boolean, so a second one fails.
  EXPECT_EQ(eval("x~/a/~/b/", vars), "error: string expected before \"~\"'");
  EXPECT_EQ(eval("/a/", vars), "regex:/a/");
}

TEST(ExpressionEval, LogicalOperatorsSkipDecidedOperands) {
  EXPECT_EQ(eval("false&x"), "bool:0");
  EXPECT_EQ(eval("true|x"), "bool:1");
  // The first operand has nothing before it that could decide the result, so x is evaluated.
  EXPECT_EQ(eval("x|true"), "error: undeclared variable \"x\"");
  EXPECT_EQ(eval("true&x"), "error: undeclared variable \"x\"");
  // Left to right: (true|x)&false, where x is never looked at.
  EXPECT_EQ(eval("true|x&false"), "bool:0");
  EXPECT_EQ(eval("false|true&1"), "bool:1");
  EXPECT_EQ(eval("1&'a'"), "bool:1");
  EXPECT_EQ(eval("0|''"), "bool:0");
}

TEST(ExpressionEval, ConditionalReturnsTheChosenValue) {
  EXPECT_EQ(eval("true?1:y"), "num:1");
  EXPECT_EQ(eval("false?y:'no'"), "str:no");
  // Groups as 0?1:(2?3:4); 2 counts as true, giving 3.
  EXPECT_EQ(eval("0?1:2?3:4"), "num:3");
  EXPECT_EQ(eval("''?1:y"), "error: undeclared variable \"y\"");
}

TEST(ExpressionEval, ChainsCompareWithTheResultSoFar) {
  VariableMap vars{
      {plat::String("a"), num(1)}, {plat::String("b"), num(2)}, {plat::String("c"), num(1)}};
  // (1<2) is true, which counts as 1; 1<1 is false.
  EXPECT_EQ(eval("a<b<c", vars), "bool:0");
  // (1<2) counts as 1, and 1<2 holds.
  EXPECT_EQ(eval("a<b<b", vars), "bool:1");
  EXPECT_EQ(eval("!a", vars), "bool:0");
  EXPECT_EQ(eval("!!a", vars), "bool:1");
  EXPECT_EQ(eval("!(a=b)", vars), "bool:1");
}

TEST(ExpressionEval, VariablesAreLookedUpByExactName) {
  VariableMap vars{{plat::String("True"), num(7)}};
  EXPECT_EQ(eval("True", vars), "num:7");
  EXPECT_EQ(eval("true", vars), "bool:1");
  EXPECT_EQ(eval("TRUE", vars), "error: undeclared variable \"TRUE\"");
  // Evaluation leaves the map alone, and results share the held values.
  Expression e("True");
  Value v = e.run(vars);
  // Equal pointers show that evaluating a name hands out the object held in the map.
  EXPECT_EQ(v.get(), vars.begin()->second.get());
  EXPECT_EQ(vars.size(), 1u);
}

TEST(ExpressionEval, BooleansAreTheSharedValues) {
  Expression e("1=1");
  // Comparing pointers also catches a fresh boolean of the right value, which eval would not tell
  // apart.
  EXPECT_EQ(e.run({}).get(), trueValue().get());
  Expression f("!1");
  EXPECT_EQ(f.run({}).get(), falseValue().get());
}

}  // namespace
