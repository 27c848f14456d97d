// Differential check of the parser against xmllint on generated well-formed
// documents: both sides are brought to canonical XML (xmllint --c14n) and compared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "XmlTestSupport.h"
#include "xml/Parser.h"

namespace {

// Builds a random well-formed document by recursive descent, appending to one string. All choices
// draw from rng_, so a fixed seed repeats the same documents with the same toolchain, and adding
// or removing a single draw changes everything generated after it.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string document() {
    std::string s;
    if (chance(2)) s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (chance(5)) s += "<!DOCTYPE root>\n";
    element(s, 0);
    if (chance(3)) s += "\n";
    return s;
  }

 private:
  bool chance(int oneIn) { return pick(oneIn) == 0; }
  // The distribution's bounds are inclusive, hence n - 1; n must be at least 1. pick(4) yields 0
  // to 3, so chance(4) is true one time in four.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string name() {
    static const char* first[] = {"a",     "b", "B", "item", "x_y", "_u", "\xC3\xA9l\xC3\xA9ment",
                                  "Config"};
    static const char* rest[] = {"", "1", ".v", "-w", "Z", "\xE2\x82\xAC"};
    // The bounds 8 and 6 are the array lengths and must change with them.
    return std::string(first[pick(8)]) + rest[pick(6)];
  }

  // One character of character data in UTF-8 form, escaped when it must be.
  std::string textChar(bool inAttribute, char quote) {
    // Cases 0 to 9 come up once in 16 each; the remaining six values give a plain letter, so
    // ordinary text stays the most frequent.
    switch (pick(16)) {
      case 0:
        return "&amp;";
      case 1:
        return "&lt;";
      case 2:
        // A bare > is legal in text because no ] is generated here, so the forbidden sequence ]]>
        // cannot arise.
        return inAttribute ? "&gt;" : ">";
      case 3:
        // Only the quote that delimits the attribute needs escaping. Text passes 0 as the quote,
        // so both kinds stay literal there.
        return quote == '"' ? "&quot;" : "\"";
      case 4:
        return quote == '\'' ? "&apos;" : "'";
      case 5: {
        static const char* refs[] = {"&#233;", "&#x20AC;", "&#x1F600;",  "&#9;",  "&#10;",
                                     "&#xD;",  "&#65;",    "&#x10FFFD;", "&#x7F;"};
        return refs[pick(9)];
      }
      case 6:
        // Literal tabs and newlines are kept out of attributes, where a parser turns them into
        // spaces; there they occur only as character references.
        return inAttribute ? " " : (chance(2) ? "\n" : "\t");
      case 7: {
        static const char* mb[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE6\x97\xA5"};
        return mb[pick(4)];
      }
      case 8:
        return "=";
      case 9:
        return "/";
      default:
        return std::string(1, static_cast<char>('a' + pick(26)));
    }
  }

  std::string text(bool inAttribute, char quote, int maxLength) {
    std::string s;
    for (int n = pick(maxLength); n > 0; --n) s += textChar(inAttribute, quote);
    return s;
  }

  // An element at depth 5 closes itself at once, which bounds the recursion to six nested levels.
  void element(std::string& s, int depth) {
    std::string n = name();
    s += "<" + n;
    std::vector<std::string> used;
    for (int k = pick(4); k > 0; --k) {
      std::string a = name();
      // A repeated attribute name would make the document ill-formed, so the draw is dropped and
      // the element gets fewer attributes.
      if (std::find(used.begin(), used.end(), a) != used.end()) continue;
      used.push_back(a);
      // The quote is chosen before the value because text() has to know which one to escape.
      char q = chance(2) ? '"' : '\'';
      s += (chance(3) ? "\n  " : " ") + a + (chance(4) ? " = " : "=") + q + text(true, q, 8) + q;
    }
    if (chance(4)) s += " ";
    if (depth >= 5 || chance(5)) {
      s += "/>";
      return;
    }
    s += ">";
    for (int k = pick(6); k > 0; --k) {
      switch (pick(6)) {
        case 0:
          s += "<!--" + std::string(chance(2) ? " note " : "x-y") + "-->";
          break;
        case 1:
          // The space in "]] >" keeps the section from ending early. The other variant is an empty
          // section, which must add nothing to the canonical text.
          s += "<![CDATA[" + std::string(chance(2) ? "<raw> & ]] >" : "") + "]]>";
          break;
        case 2:
        case 3:
          element(s, depth + 1);
          break;
        default:
          s += text(false, 0, 12);
          break;
      }
    }
    s += "</" + n + (chance(4) ? " >" : ">");
  }

  std::mt19937 rng_;
};

// Text and attribute values escape differently: > only in text, the double quote, tab and newline
// only in attributes. A carriage return becomes a reference in both, since a literal one would be
// read back as a newline.
void escapeInto(std::string& out, const char* s, bool attribute) {
  for (; *s; ++s) {
    switch (*s) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += attribute ? ">" : "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\r':
        out += "&#xD;";
        break;
      case '\t':
        out += attribute ? "&#x9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#xA;" : "\n";
        break;
      default:
        out += *s;
    }
  }
}

// Canonical XML of a parsed element, in the form xmllint --c14n writes.
void canonical(std::string& out, const xml::Node& n) {
  out += "<";
  out += n.name();
  std::vector<std::pair<std::string, std::string>> attributes;
  for (int i = 0; i < n.attributeCount(); ++i)
    attributes.emplace_back(n.attributeName(i), n.attributeValue(i) ? n.attributeValue(i) : "");
  // Canonical XML orders attributes by name. Byte order is enough because the generated names have
  // no namespaces and UTF-8 sorts like its code points.
  std::sort(attributes.begin(), attributes.end());
  for (auto& [name, value] : attributes) {
    out += " " + name + "=\"";
    escapeInto(out, value.c_str(), true);
    out += "\"";
  }
  out += ">";
  // The entry list begins with the attributes, already written above, so content starts at
  // attributeCount(). An element without content still gets separate start and end tags.
  for (int i = n.attributeCount(); i < n.entryCount(); ++i) {
    xml::Node::Entry e = n.entry(i);
    if (e.kind == xml::kEntryText) {
      escapeInto(out, e.text, false);
    } else if (e.kind == xml::kEntryChild) {
      canonical(out, e.child);
    } else if (std::string(e.rawSection.openTag) == "<!--") {
      out += std::string("<!--") + e.rawSection.value + "-->";
    } else if (std::string(e.rawSection.openTag) == "<![CDATA[") {
      // Canonical XML has no CDATA sections; their content becomes escaped text, so "a & b" would
      // turn into "a &amp; b".
      escapeInto(out, e.rawSection.value, false);
    }
  }
  out += "</";
  out += n.name();
  out += ">";
}

std::string canonicalDocument(const xml::Node& top) {
  // The declaration or the document root holds the document element.
  if (top.name() && !top.isDeclaration()) {
    std::string out;
    canonical(out, top);
    return out;
  }
  std::string out;
  // Writes child elements only, as the declaration has no place in canonical XML.
  for (int i = 0; i < top.childCount(); ++i) canonical(out, top.child(i));
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool haveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

TEST(XmlParserXmllint, AgreesOnGeneratedWellFormedDocuments) {
  if (!haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
  xmltest::OptionsGuard guard;
  // Whitespace dropping and merging around comments are switched off because canonical XML keeps
  // each whitespace character of the content and the position of each comment.
  xml::setGlobalOptions(xml::kEncodingUtf8, true, false, false);

  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/xmllintdiffXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  const int kDocuments = 1000;
  Generator gen(20261216);
  std::vector<std::string> docs;
  std::string files;
  for (int i = 0; i < kDocuments; ++i) {
    docs.push_back(gen.document());
    std::string name = std::to_string(i) + ".xml";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // xmllint reads it.
    std::ofstream(dir + "/" + name, std::ios::binary) << docs.back();
    // Names relative to the directory keep the command line short: 10 * 6 + 90 * 7 + 900 * 8 =
    // 7890 characters for all 1000 files.
    files += " " + name;
  }
  // One xmllint run writes the canonical forms of all files one after another.
  std::string cmd = "cd " + dir + " && xmllint --c14n" + files + " >all.c14n";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "xmllint refused a generated document";
  std::string expected = readFile(dir + "/all.c14n");

  // Offset in the joined output where the next document's form begins. It grows only by lengths
  // that matched, so it cannot pass the end of expected, where compare would throw.
  size_t at = 0;
  for (int i = 0; i < kDocuments; ++i) {
    xml::ParseResult r;
    xml::Node top = xml::parseText(docs[i].c_str(), nullptr, &r);
    EXPECT_EQ(r.code, 0) << docs[i];
    std::string ours = canonicalDocument(top);
    if (expected.compare(at, ours.size(), ours) != 0) {
      ADD_FAILURE() << "document " << i << ":\n"
                    << docs[i] << "\nours:    " << ours
                    << "\nxmllint: " << expected.substr(at, ours.size() + 40);
      // After a mismatch the start of the next document in expected is unknown, so further
      // comparisons would mean nothing.
      break;
    }
    at += ours.size();
  }
  // Catches output left over after the last document.
  EXPECT_EQ(at, expected.size());
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
