#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plat/CommandLine.h"

namespace {

std::vector<std::string> split(const char* text) {
  std::vector<plat::String> args;
  plat::splitCommandLine(args, text);
  std::vector<std::string> out;
  for (const plat::String& a : args) out.emplace_back(a.get());
  return out;
}

std::string quote(const std::vector<std::string>& args) {
  plat::DString out;
  for (const std::string& a : args) plat::quoteCommandArg(out, a.c_str());
  return out.c_str();
}

using V = std::vector<std::string>;

TEST(CommandLine, Splitting) {
  struct Case {
    const char* text;
    V args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"a\\\\\\\"b", {"a\\\"b"}},    // three backslashes and a quote
      {"a\\\\\"b c\"", {"a\\b c"}},  // two backslashes, then quoting starts
      {"x \"\"", {"x", ""}},
      {"x  ", {"x"}},
      {"\"\"", {""}},
      {"a\\b\\\\c", {"a\\b\\\\c"}},  // backslashes not before a quote stay
      {"  lead\ttab  ", {"lead", "tab"}},
      {"ab\"cd ef\"gh", {"abcd efgh"}},
      {"\"unterminated arg", {"unterminated arg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.text), c.args) << c.text;

  std::vector<plat::String> args;
  args.emplace_back("kept");
  plat::splitCommandLine(args, "more");
  ASSERT_EQ(args.size(), 2u) << "appends";
}

TEST(CommandLine, Quoting) {
  EXPECT_EQ(quote({"plain"}), "plain");
  EXPECT_EQ(quote({""}), "\"\"");
  EXPECT_EQ(quote({"a b"}), "\"a b\"");
  EXPECT_EQ(quote({"dir with space\\"}), "\"dir with space\\\\\"");
  EXPECT_EQ(quote({"say \"hi\""}), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(quote({"back\\slash"}), "back\\slash") << "unchanged without specials";
  EXPECT_EQ(quote({"a", "b c", ""}), "a \"b c\" \"\"");
  EXPECT_EQ(split(quote({"dir with space\\"}).c_str()), V{"dir with space\\"});
}

// Any list of arguments survives quoting and splitting.
TEST(CommandLine, QuoteThenSplitGivesTheArgumentsBack) {
  std::mt19937 rng(12345);
  const char alphabet[] = {'a', 'b', ' ', '\t', '\n', '"', '\\', '\\', 'x', '-', '=', '\''};
  for (int round = 0; round < 3000; ++round) {
    V args(rng() % 5);
    for (std::string& a : args) {
      size_t n = rng() % 9;
      for (size_t i = 0; i < n; ++i) a.push_back(alphabet[rng() % sizeof alphabet]);
    }
    std::string line = quote(args);
    ASSERT_EQ(split(line.c_str()), args) << "line: [" << line << "]";
  }
}

}  // namespace
