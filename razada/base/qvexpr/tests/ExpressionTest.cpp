/*
 * Checks the parser alone: an expression is parsed, never run, and its tree is written back as
 * text whose parentheses show the grouping. Names therefore need no values, and a failure to parse
 * becomes an error string compared in the same way. The nesting test probes the exact limit,
 * counting the levels that conditionals and unary operands take.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/Exception.h"
#include "qvexpr/Expression.h"

namespace {

using namespace qvexpr;

// The tree written out with every chain in parentheses.
std::string show(const Node& node) {
  const Runnable* n = node.get();
  if (auto t = dynamic_cast<const TernaryRunnable*>(n))
    return "(" + show(t->condition()) + "?" + show(t->thenNode()) + ":" + show(t->elseNode()) + ")";
  // A chain is one node, so a|b&c prints in a single pair of parentheses; a second pair, as in
  // ((a|b)&c), means a nested node.
  if (auto l = dynamic_cast<const LogicalRunnable*>(n)) {
    std::string s = "(" + show(l->first());
    for (const auto& [op, operand] : l->rest())
      s += (op == LogicalRunnable::kAnd ? "&" : "|") + show(operand);
    return s + ")";
  }
  if (auto e = dynamic_cast<const EqualsRunnable*>(n)) {
    std::string s = "(" + show(e->first());
    for (const Node& operand : e->rest()) s += "=" + show(operand);
    return s + ")";
  }
  if (auto r = dynamic_cast<const RelationRunnable*>(n)) {
    std::string s = "(" + show(r->first());
    for (const auto& [op, operand] : r->rest())
      s += (op == RelationRunnable::kLess ? "<" : "~") + show(operand);
    return s + ")";
  }
  if (auto neg = dynamic_cast<const NegationRunnable*>(n)) return "!" + show(neg->operand());
  if (auto v = dynamic_cast<const VariableRunnable*>(n)) return v->name();
  if (auto c = dynamic_cast<const ConstantRunnable*>(n)) {
    const ExpressionType& value = *c->value();
    switch (value.typeCode()) {
      case kTypeBool:
        return value.asBool() ? "true" : "false";
      case kTypeNum:
        return std::to_string(value.asInt());
      case kTypeStr:
        return "'" + std::string(static_cast<const ExpressionStr&>(value).text()) + "'";
      default:
        return "re" + std::string(static_cast<const ExpressionRegex&>(value).text());
    }
  }
  return "?";
}

std::string parsed(const char* text) {
  try {
    Expression e(text);
    return show(e.root());
  } catch (const plat::Exception& e) {
    return std::string("error: ") + e.msg();
  }
}

// a=b&c<d shows three levels at once: < and = both bind tighter than &. a<b=c nests because <
// binds tighter than =, while equal operators such as a=b=c stay in one flat chain.
TEST(ExpressionParse, Precedence) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"a=b&c<d", "((a=b)&(c<d))"},
      {"a|b&c", "(a|b&c)"},
      {"!a=b", "(!a=b)"},
      {"a<b=c", "((a<b)=c)"},
      {"a?b:c?d:e", "(a?b:(c?d:e))"},
      {"a?b?c:d:e", "(a?(b?c:d):e)"},
      {"a=b=c", "(a=b=c)"},
      {"a<b~/x/i<c", "(a<b~re/x/i<c)"},
      {"!!a", "!!a"},
      {"!(a=b)", "!(a=b)"},
      {"(a|b)&c", "((a|b)&c)"},
      {"x", "x"},
      {"((x))", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << c.text;
}

// The C++ escapes come off first: the parser sees 'it\'s' and 'a\\b', and yields it's and a\b.
// Both ends of the 32-bit range are accepted, and the slash inside [/] does not end the regular
// expression.
TEST(ExpressionParse, Operands) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"x~/^a/i", "(x~re/^a/i)"},
      {"-5<x", "(-5<x)"},
      {"2147483647", "2147483647"},
      {"-2147483648", "-2147483648"},
      {"'it\\'s'", "'it's'"},
      {"'a\\\\b'", "'a\\b'"},
      {"''", "''"},
      {"'caf\xC3\xA9 au lait'", "'caf\xC3\xA9 au lait'"},
      {"true", "true"},
      {"false", "false"},
      {"True", "True"},
      {"x_1", "x_1"},
      {"/a|b/", "re/a|b/"},
      {"/[/]/=x", "(re/[/]/=x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << c.text;
  // The literals true and false share the process-wide values.
  Expression t("true");
  // The cast relies on a bare true parsing to a constant node with nothing around it.
  EXPECT_EQ(static_cast<const ConstantRunnable*>(t.root().get())->value().get(), trueValue().get());
}

// In a&&b the second & stands where an operand should start. a!=b stops after a, as ! is no binary
// operator. 1x reads the number 1 and leaves x, while 2147483648 does not fit and then fails as a
// name. A backslash at the end of the text is reported as a bad escape, not as a truncated string.
TEST(ExpressionParse, Failures) {
  struct Case {
    const char* text;
    const char* msg;
  } cases[] = {
      {"- 5<x", "expected token"},
      {"+5", "expected token"},
      {"a = b", "trailing characters: \" = b\""},
      {"a ", "trailing characters: \" \""},
      {"'a\\nb'", "expected \"'\" or \"\\\""},
      {"'abc", "truncated string"},
      {"'abc\\", "expected \"'\" or \"\\\""},
      {"_x", "expected token"},
      {"1x", "trailing characters: \"x\""},
      {"2147483648", "expected token"},
      {"-2147483649", "expected token"},
      {"99999999999<x", "expected token"},
      {"a&&b", "expected token"},
      {"a||b", "expected token"},
      {"a>b", "trailing characters: \">b\""},
      {"a!=b", "trailing characters: \"!=b\""},
      {"", "truncated expression"},
      {"a&", "truncated expression"},
      {"!", "truncated expression"},
      {"(a", "expected \")\""},
      {"a?b", "expected \":\""},
      {"a?b:", "truncated expression"},
      {"x~/a", "expected terminating '/'"},
      {"x~/a/g", "unsupported flag 'g'"},
      {"x~/a{2}/", "unsupported UNSAFE counted quantifier"},
      {"a)", "trailing characters: \")\""},
      {"\xC3\xA9", "expected token"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), std::string("error: ") + c.msg) << c.text;
}

TEST(ExpressionParse, NestingLimit) {
  auto parens = [](int n) {
    return std::string(static_cast<size_t>(n), '(') + "x" +
           std::string(static_cast<size_t>(n), ')');
  };
  // Each pair adds one conditional and one unary level to the two that x needs alone: 15 pairs
  // take 2 + 30 = 32, the limit, and 16 would take 34.
  EXPECT_EQ(parsed(parens(15).c_str()), "x");
  EXPECT_EQ(parsed(parens(16).c_str()), "error: recursion too deep");
  // One conditional level, one per ! and one for x: 30 marks make 32 and 31 make 33.
  std::string nots30 = std::string(30, '!') + "x";
  std::string nots31 = std::string(31, '!') + "x";
  EXPECT_EQ(parsed(nots30.c_str()).substr(0, 3), "!!!");
  EXPECT_EQ(parsed(nots31.c_str()), "error: recursion too deep");
  // Long chains at one level cost no depth.
  std::string chain = "x";
  // Each operand gives its unary level back before the next starts, so 201 operands never go past
  // two levels.
  for (int i = 0; i < 200; ++i) chain += "&x";
  EXPECT_EQ(parsed(chain.c_str()).substr(0, 4), "(x&x");
  // Each nested conditional costs a level: thirty of them and the operand
  // of the innermost fill the limit.
  std::string ternary;
  for (int i = 0; i < 30; ++i) ternary += "a?b:";
  EXPECT_EQ(parsed((ternary + "c").c_str()).substr(0, 6), "(a?b:(");
  // The thirty-first conditional runs at level 31, so its b needs level 33: one more for the
  // branch and one for the operand.
  ternary += "a?b:";
  EXPECT_EQ(parsed((ternary + "c").c_str()), "error: recursion too deep");
}

TEST(ExpressionParse, ValidIds) {
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {{"a", true},   {"agree", true}, {"X_1", true},  {"", false},        {"_x", false},
               {"1x", false}, {"a-b", false},  {"a b", false}, {"\xC3\xA9", false}};
  for (const Case& c : cases) EXPECT_EQ(isValidId(c.id), c.ok) << c.id;
  EXPECT_FALSE(isValidId(nullptr));
}

}  // namespace
