#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IntTextFixtures.h"
#include "TrickleInStream.h"
#include "intText/UiForm.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using inttexttest::describe;
using inttexttest::elementBytes;
using inttexttest::num;
using inttexttest::str;
using inttexttest::vars;
using qvauthtest::PromptElement;

using Elements = std::vector<PromptElement>;

intText::UiForm readWhole(const std::vector<uint8_t>& bytes) {
  intText::UiForm form;
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(intText::readForm(form, in));
  EXPECT_TRUE(in.atEnd());
  return form;
}

// The error's full message, or "ok".
std::string outcome(const std::vector<uint8_t>& bytes) {
  try {
    readWhole(bytes);
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "ok";
}

std::vector<std::string> texts(int n, const std::string& base = "choice") {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back(base + std::to_string(i));
  return v;
}

Elements messages(int n) {
  Elements v;
  for (int i = 0; i < n; i++) v.push_back(PromptElement::message("m" + std::to_string(i), "hi"));
  return v;
}

// One of each kind, with expressions, labels and a choice of each sort.
Elements everyKind() {
  return {
      PromptElement::message("intro", "Answer the questions\nbelow."),
      PromptElement::edit("username", "User:", true, "name", "bob"),
      PromptElement::edit("pin", "PIN:", false).exprs("agree", "!(username='')"),
      PromptElement::choice("colour", "Colour", {"red", "green", "blue"}, false, 1),
      PromptElement::choice("city", "", {}, true, intText::kNoSelection),
      PromptElement::list("device", "Device", {"phone", "token"}, 0),
      PromptElement::check("agree", "I agree", true).exprs("", "colour<2"),
  };
}

TEST(UiForm, ReadsEveryKindWithItsFields) {
  const Elements sent = everyKind();
  intText::UiForm form = readWhole(elementBytes(sent));
  EXPECT_EQ(describe(form.elements), describe(sent));
  EXPECT_FALSE(form.reading());
  // Spot checks of the description itself.
  EXPECT_EQ(describe(*form.elements[2]),
            "edit pin e=<agree> s=<!(username='')> label=<PIN:> echo=0 ph=- init=<>");
  EXPECT_EQ(describe(*form.elements[4]),
            "choice city e=- s=- label=- [] editable=1 sel=4294967295");
}

TEST(UiForm, AcceptsTheLimitsAndRefusesBeyondThem) {
  struct Case {
    const char* what;
    Elements elements;
    const char* expected;
  };
  std::vector<std::string> many = texts(5000), tooMany = texts(5001);
  const Case cases[] = {
      {"no elements", {}, "ok"},
      {"256 elements", messages(256), "ok"},
      {"257 elements", messages(257), "Protocol error: too many elements"},
      {"5000 choices", {PromptElement::choice("c", "", many, false, 4999)}, "ok"},
      {"5001 choices",
       {PromptElement::choice("c", "", tooMany, false, 0)},
       "Protocol error: too many choices"},
      {"5001 rows", {PromptElement::list("c", "", tooMany, 0)}, "Protocol error: too many choices"},
      {"an empty choice",
       {PromptElement::choice("c", "", {"a", ""}, false, 0)},
       "Protocol error: invalid choice"},
      {"an empty row", {PromptElement::list("c", "", {""}, 0)}, "Protocol error: invalid choice"},
      {"editable, no texts, none selected",
       {PromptElement::choice("c", "", {}, true, intText::kNoSelection)},
       "ok"},
      {"not editable, no texts",
       {PromptElement::choice("c", "", {}, false, intText::kNoSelection)},
       "Protocol error: no choices"},
      {"editable, none selected among texts",
       {PromptElement::choice("c", "", {"a"}, true, intText::kNoSelection)},
       "ok"},
      {"not editable, none selected",
       {PromptElement::choice("c", "", {"a"}, false, intText::kNoSelection)},
       "Protocol error: invalid choice"},
      {"choice selected past its texts",
       {PromptElement::choice("c", "", {"a", "b"}, true, 2)},
       "Protocol error: invalid choice"},
      {"list selected at its count",
       {PromptElement::list("l", "", {"a", "b"}, 2)},
       "Protocol error: invalid choice"},
      {"list selected last", {PromptElement::list("l", "", {"a", "b"}, 1)}, "ok"},
      {"list without rows", {PromptElement::list("l", "", {}, 0)}, "Protocol error: no choices"},
      {"element code 0",
       {[] {
         PromptElement e = PromptElement::message("x", "");
         e.code = 0;
         return e;
       }()},
       "Protocol error: unexpected interactive element code 0"},
      {"element code 6",
       {[] {
         PromptElement e = PromptElement::message("x", "");
         e.code = 6;
         return e;
       }()},
       "Protocol error: unexpected interactive element code 6"},
      {"a label of 1024", {PromptElement::edit("e", std::string(1024, 'l'), true)}, "ok"},
      {"a label of 1025",
       {PromptElement::edit("e", std::string(1025, 'l'), true)},
       "String exceeds maximum length"},
      {"a choice of 1025",
       {PromptElement::list("l", "", {std::string(1025, 'c')}, 0)},
       "String exceeds maximum length"},
      {"an initial text of 4097",
       {PromptElement::edit("e", "", true, "", std::string(4097, 'i'))},
       "String exceeds maximum length"},
      {"an expression of 8192",
       {PromptElement::message("m", "").exprs(std::string(8192, 'a'), "")},
       "ok"},
      {"an expression of 8193",
       {PromptElement::message("m", "").exprs("", std::string(8193, 'a'))},
       "String exceeds maximum length"},
      {"a message of 10240", {PromptElement::message("m", std::string(10240, 't'))}, "ok"},
      {"a check label of 10241",
       {PromptElement::check("c", std::string(10241, 't'), false)},
       "String exceeds maximum length"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(elementBytes(c.elements)), c.expected) << c.what;
}

TEST(UiForm, IdsAreIdentifiersAndUniqueWithinTheForm) {
  for (const char* good : {"a", "a1", "user_name", "Z9_"})
    EXPECT_EQ(outcome(elementBytes({PromptElement::message(good, "")})), "ok") << good;
  for (const std::string& bad :
       {std::string(""), std::string("1a"), std::string("_a"), std::string("a-b"),
        std::string("caf\xC3\xA9"), std::string("a\x80"), std::string("a\0b", 3)})
    EXPECT_EQ(outcome(elementBytes({PromptElement::message(bad, "")})),
              "Protocol error: invalid id")
        << bad;
  EXPECT_EQ(outcome(elementBytes({PromptElement::message("a", ""), PromptElement::check("b", "", 0),
                                  PromptElement::edit("a", "", true)})),
            "Protocol error: duplicate id 'a'");
}

TEST(UiForm, TextsWithBadUtf8AreRepairedAndEmptyOptionalsAreAbsent) {
  intText::UiForm form = readWhole(elementBytes({
      PromptElement::edit("e", "bad \xFF here", true, "", ""),
      PromptElement::check("c", "", false),
  }));
  const auto& edit = static_cast<const intText::UiEdit&>(*form.elements[0]);
  EXPECT_STREQ(edit.label(), "bad \xEF\xBF\xBD here");
  EXPECT_EQ(edit.placeholder(), nullptr);
  EXPECT_EQ(edit.enabledExpr(), nullptr);
  EXPECT_STREQ(edit.initialText(), "");
  EXPECT_STREQ(static_cast<const intText::UiCheck&>(*form.elements[1]).label(), "");
}

// What writeForm puts out is what the server's own writer does, with each
// text cut to its limit.
TEST(UiForm, WriterMatchesTheWireAndCutsTexts) {
  const Elements all = everyKind();
  intText::UiForm form = readWhole(elementBytes(all));
  rdr::MemOutStream out;
  intText::writeForm(form.elements, out);
  EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.length()), elementBytes(all));

  std::vector<intText::UiElementPtr> longOnes = {
      intText::UiElementPtr(new intText::UiEdit("e", nullptr, nullptr,
                                                std::string(2000, 'l').c_str(), true, nullptr,
                                                std::string(5000, 'i').c_str())),
      intText::UiElementPtr(new intText::UiMessage("m", std::string(9000, 'x').c_str(), nullptr,
                                                   std::string(20000, 't').c_str())),
  };
  rdr::MemOutStream cut;
  intText::writeForm(longOnes, cut);
  EXPECT_EQ(
      describe(readWhole(std::vector<uint8_t>(cut.data(), cut.data() + cut.length())).elements),
      describe(Elements{
          PromptElement::edit("e", std::string(1024, 'l'), true, "", std::string(4096, 'i')),
          PromptElement::message("m", std::string(10240, 't')).exprs(std::string(8192, 'x'), "")}));
}

TEST(UiForm, ClonesAreDeepCopies) {
  intText::UiForm form = readWhole(elementBytes(everyKind()));
  for (const auto& e : form.elements) {
    std::unique_ptr<intText::UiElement> copy = e->clone();
    EXPECT_NE(copy.get(), e.get());
    EXPECT_EQ(describe(*copy), describe(*e));
  }
}

// Two forms back to back, delivered in two pieces split at every byte, and
// a byte at a time: both read whole, the second right after the first.
TEST(UiForm, FormsSplitAtEveryByteReadTheSame) {
  const Elements first = everyKind();
  const Elements second = {PromptElement::list("l", "Rows", texts(3), 2),
                           PromptElement::message("bye", "")};
  std::vector<uint8_t> bytes = elementBytes(first);
  const std::vector<uint8_t> more = elementBytes(second);
  bytes.insert(bytes.end(), more.begin(), more.end());

  auto readBoth = [&](rdr::TrickleInStream& in, const std::function<void()>& onBlock) {
    std::vector<intText::UiForm> forms(2);
    for (intText::UiForm& form : forms) {
      for (;;) {
        try {
          if (intText::readForm(form, in)) break;
        } catch (const rdr::BlockException&) {
        }
        EXPECT_TRUE(form.reading() || form.elements.empty());
        onBlock();
      }
    }
    EXPECT_EQ(describe(forms[0].elements), describe(first));
    EXPECT_EQ(describe(forms[1].elements), describe(second));
  };

  for (size_t split = 0; split <= bytes.size(); split++) {
    SCOPED_TRACE(split);
    rdr::TrickleInStream in(bytes.data(), split, inttexttest::heldBack());
    bool fed = false;
    readBoth(in, [&] {
      ASSERT_FALSE(fed) << "blocked after all bytes were there";
      in.feed(bytes.data() + split, bytes.size() - split);
      fed = true;
    });
  }

  rdr::TrickleInStream in(bytes.data(), bytes.size(), inttexttest::byteAtATime());
  int blocks = 0;
  readBoth(in, [&] { blocks++; });
  EXPECT_EQ(blocks, static_cast<int>(bytes.size()));
}

// The element list of one prompt has a ceiling in bytes.
TEST(UiForm, PromptAboveTheCeilingIsRefusedBeforeItsTextArrives) {
  // Messages of 10 KiB up to exactly the ceiling: the last one fills it.
  Elements elements;
  int32_t total = 2;
  auto size = [](const PromptElement& m) {
    return int32_t(1 + 1 + m.id.size() + 4 + 4 + 4 + m.label.size());
  };
  for (int i = 0;; i++) {
    PromptElement m = PromptElement::message("m" + std::to_string(i), std::string(10240, 't'));
    if (total + size(m) > intText::kMaxPromptBytes) {
      m.label.resize(m.label.size() - (total + size(m) - intText::kMaxPromptBytes));
      elements.push_back(m);
      total += size(m);
      break;
    }
    elements.push_back(m);
    total += size(m);
  }
  ASSERT_EQ(total, intText::kMaxPromptBytes);
  std::vector<uint8_t> bytes = elementBytes(elements);
  ASSERT_EQ(bytes.size(), size_t(intText::kMaxPromptBytes));
  EXPECT_EQ(outcome(bytes), "ok");

  elements.back().label += "!";
  bytes = elementBytes(elements);
  EXPECT_EQ(outcome(bytes), "Protocol error: prompt too large");
  // Refused at the text's length: the bytes it announces never need to come.
  const size_t lengthEnd = bytes.size() - elements.back().label.size();
  bytes.resize(lengthEnd);
  EXPECT_EQ(outcome(bytes), "Protocol error: prompt too large");
}

TEST(UiForm, ResponsesAreCheckedAgainstEveryRule) {
  intText::UiForm form = readWhole(elementBytes({
      PromptElement::edit("e", "", false),
      PromptElement::choice("c", "", {"a", "b"}, false, 0),
      PromptElement::choice("ce", "", {"a"}, true, 0),
      PromptElement::list("l", "", {"a", "b", "c"}, 0),
      PromptElement::check("k", "", false),
      PromptElement::message("m", "text"),
  }));
  const intText::ElementsById byId = intText::indexById(form.elements);
  auto fitting = [] {
    return vars({{"e", str("pw")},
                 {"c", num(1)},
                 {"ce", str("typed")},
                 {"l", num(2)},
                 {"k", inttexttest::boolean(true)}});
  };
  struct Case {
    const char* what;
    std::function<void(qvexpr::VariableMap&)> change;
    const char* expected;
  };
  const Case cases[] = {
      {"all fit", [](auto&) {}, "ok"},
      {"an edit without answer", [](auto& m) { m.erase(plat::String("e")); },
       "Protocol error: missing response for 'e'"},
      {"an edit answered with a number", [](auto& m) { m[plat::String("e")] = num(1); },
       "Protocol error: wrong response type"},
      {"a choice at its count", [](auto& m) { m[plat::String("c")] = num(2); },
       "Protocol error: response value out of bounds"},
      {"a choice below zero", [](auto& m) { m[plat::String("c")] = num(-1); },
       "Protocol error: response value out of bounds"},
      {"a typed value for a fixed choice", [](auto& m) { m[plat::String("c")] = str("x"); },
       "Protocol error: wrong response type"},
      {"a bool for a choice", [](auto& m) { m[plat::String("ce")] = inttexttest::boolean(true); },
       "Protocol error: wrong response type"},
      {"an editable choice by index", [](auto& m) { m[plat::String("ce")] = num(0); }, "ok"},
      {"a list answered with a string", [](auto& m) { m[plat::String("l")] = str("a"); },
       "Protocol error: wrong response type"},
      {"a list at its count", [](auto& m) { m[plat::String("l")] = num(3); },
       "Protocol error: response value out of bounds"},
      {"a check answered with a number", [](auto& m) { m[plat::String("k")] = num(1); },
       "Protocol error: wrong response type"},
      {"a message answered", [](auto& m) { m[plat::String("m")] = str(""); },
       "Protocol error: unexpected response for 'm'"},
      {"an answer to nothing", [](auto& m) { m[plat::String("x")] = str(""); },
       "Protocol error: unexpected response 'x'"},
      // Elements come first, in id order: "c" before "e".
      {"two faults",
       [](auto& m) {
         m.erase(plat::String("e"));
         m[plat::String("c")] = num(9);
       },
       "Protocol error: response value out of bounds"},
  };
  for (const Case& c : cases) {
    qvexpr::VariableMap m = fitting();
    c.change(m);
    std::string got = "ok";
    try {
      intText::checkResponses(byId, m);
    } catch (const plat::ProtocolError& e) {
      got = e.msg();
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

}  // namespace
