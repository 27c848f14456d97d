// Differential check of the JSON parser against python3's json module: a
// generated corpus of valid, near-valid and broken texts goes through python
// once; every text python accepts must parse to the same values here unless it
// falls under this dialect's own refusals (fractions, numbers beyond 64 bits,
// "-0", duplicate names, deep nesting, U+0000, surrogates, non-characters),
// and every text python refuses must be refused here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plat/Json.h"

namespace {

// Reads one hex-coded text a line and writes one answer a line: R if python refuses it, A and a
// canonical form if both sides should accept it, X and the form if a flag marks something this
// dialect refuses. For example [1,"a"] becomes "A [i1s61;]". Objects load as lists of pairs, since
// a dict would lose duplicate names. The outermost value has depth 0 and containers are flagged
// above 32, so 33 nested ones pass and the 34th is flagged.
const char* const kScript = R"PY(
import json, sys

class Obj(list):
    pass

def dialect_refuses(s):
    for ch in s:
        c = ord(ch)
        if c == 0 or 0xD800 <= c <= 0xDFFF or 0xFDD0 <= c <= 0xFDEF or (c & 0xFFFE) == 0xFFFE:
            return True
    return False

def canon(v, depth, flags):
    if depth > 32 and isinstance(v, (list, dict)):
        flags.append('depth')
    if depth > 33:
        flags.append('depth')
    if isinstance(v, bool):
        return 'T' if v else 'F'
    if v is None:
        return 'N'
    if isinstance(v, int):
        if not -2**63 <= v < 2**63:
            flags.append('range')
        return 'i%d' % v
    if isinstance(v, float):
        flags.append('float')
        return 'f'
    if isinstance(v, str):
        if dialect_refuses(v):
            flags.append('string')
        return 's' + v.encode('utf-8', 'surrogatepass').hex() + ';'
    if not isinstance(v, Obj):
        return '[' + ''.join(canon(e, depth + 1, flags) for e in v) + ']'
    out = '{'
    names = set()
    for k, e in v:
        if k in names:
            flags.append('duplicate')
        names.add(k)
        out += canon(k, depth + 1, flags) + canon(e, depth + 1, flags)
    return out + '}'

def parse_int(t, flags):
    if t.startswith('-0'):
        flags.append('minus zero')
    return int(t)

def refuse_constant(t):
    raise ValueError(t)

with open(sys.argv[1]) as f, open(sys.argv[2], 'w') as out:
    for line in f:
        data = bytes.fromhex(line.strip())
        flags = []
        try:
            text = data.decode('utf-8')
            v = json.loads(text, object_pairs_hook=Obj,
                           parse_int=lambda t: parse_int(t, flags),
                           parse_constant=refuse_constant)
            c = canon(v, 0, flags)
        except (ValueError, RecursionError):
            out.write('R\n')
            continue
        out.write(('X ' if flags else 'A ') + c + '\n')
)PY";

// Makes random JSON texts by recursive descent, each method appending to the same string. valid()
// gives well-formed JSON that may still hold things the dialect refuses, such as fractions or lone
// surrogates.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string valid() {
    std::string s;
    ws(s);
    value(s, 0);
    ws(s);
    return s;
  }

  // A valid text with a few random edits.
  std::string mutated() {
    std::string s = valid();
    static const char kBytes[] = "{}[],:\"\\-0123456789.eE+ \n\tabcdefnrtu\x01\x7f\xc3\xa9\xed\xff";
    // One to three edits. A cut at position 0 empties the text, and the loop must then stop
    // because pick() needs at least one choice.
    for (int edits = 1 + pick(3); edits > 0 && !s.empty(); --edits) {
      size_t at = static_cast<size_t>(pick(static_cast<int>(s.size())));
      switch (pick(4)) {
        case 0:
          s.erase(at, 1);
          break;
        case 1:
          // The minus one leaves out the literal's closing zero byte.
          s.insert(at, 1, kBytes[pick(sizeof kBytes - 1)]);
          break;
        case 2:
          s[at] = kBytes[pick(sizeof kBytes - 1)];
          break;
        default:
          s.resize(at);
          break;
      }
    }
    return s;
  }

 private:
  // Gives 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int oneIn) { return pick(oneIn) == 0; }

  void ws(std::string& s) {
    // The empty entry stands twice to make no space at all the likeliest pick, two in six.
    static const char* kWs[] = {"", "", " ", "\n", "\t", "\r\n  "};
    s += kWs[pick(6)];
  }

  void number(std::string& s) {
    // Holds both ends of the signed 64-bit range and the first value past each, beside forms only
    // python takes.
    static const char* kSpecial[] = {"0",
                                     "-1",
                                     "9223372036854775807",
                                     "-9223372036854775808",
                                     "9223372036854775808",
                                     "-9223372036854775809",
                                     "-0",
                                     "1.5",
                                     "2e3",
                                     "0.0",
                                     "123456789012345678901234"};
    if (chance(4)) {
      s += kSpecial[pick(11)];
      return;
    }
    std::uniform_int_distribution<long long> d(-1000000000000LL, 1000000000000LL);
    // The shift of 0 to 39 bits spreads the sizes: 1000000000000 shifted by 39 is 1, so short
    // numbers turn up as well as long ones.
    s += std::to_string(d(rng_) >> pick(40));
  }

  void string(std::string& s) {
    s += '"';
    for (int n = pick(10); n > 0; --n) {
      switch (pick(12)) {
        case 0: {
          static const char* kEsc[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"};
          s += kEsc[pick(8)];
          break;
        }
        case 1: {
          static const char* kU[] = {"\\u00e9", "\\u20AC", "\\ud83d\\ude00", "\\u0001",
                                     "\\u001F", "\\u0000", "\\ufffe",        "\\uFDD0",
                                     "\\udc00", "\\ud800", "\\uDBFF\\uDFFF", "\\u007f"};
          s += kU[pick(12)];
          break;
        }
        case 2: {
          // Raw UTF-8, with U+FFFE and U+FDD0 as non-characters. The last entry is U+10FFFD, the
          // highest code point the script does not flag.
          static const char* kRaw[] = {"\xc3\xa9",        "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                       "\xef\xbf\xbe",    "\xef\xb7\x90", "\x7f",
                                       "\xf4\x8f\xbf\xbd"};
          s += kRaw[pick(7)];
          break;
        }
        default:
          // Brackets, colons and commas inside a string must not be taken for structure.
          s += static_cast<char>(" aZ'{}[]:,09"[pick(12)]);
          break;
      }
    }
    s += '"';
  }

  void value(std::string& s, int depth) {
    // Past depth 36 only kinds 0 to 3 are left, none of which recurses, so the text must end. Kind
    // 7 is a second array case, open only at depths 0 to 2.
    int kind = depth > 36 ? pick(4) : pick(depth < 3 ? 8 : 7);
    switch (kind) {
      case 0:
        number(s);
        break;
      case 1:
        string(s);
        break;
      case 2: {
        static const char* kLit[] = {"true", "false", "null"};
        s += kLit[pick(3)];
        break;
      }
      case 3:
        s += chance(2) ? "[]" : "{}";
        break;
      case 4:
      case 7: {
        s += '[';
        int n = deep() ? 1 : pick(4);
        for (int i = 0; i < n; ++i) {
          if (i) s += ',';
          ws(s);
          value(s, depth + 1);
          ws(s);
        }
        s += ']';
        break;
      }
      default: {
        s += '{';
        int n = deep() ? 1 : pick(4);
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) {
          if (i) s += ',';
          ws(s);
          std::string name;
          // One name in eight repeats an earlier one, to produce duplicates. The stored names
          // include their quotes.
          if (!names.empty() && chance(8)) {
            name = names[static_cast<size_t>(pick(static_cast<int>(names.size())))];
          } else {
            string(name);
          }
          names.push_back(name);
          s += name;
          ws(s);
          s += ':';
          ws(s);
          value(s, depth + 1);
        }
        s += '}';
        break;
      }
    }
  }

  // Some texts are chains of single containers reaching past the depth limit.
  bool deep() { return deepChain_ || (deepChain_ = chance(40)); }

  std::mt19937 rng_;
  // Set by the first winning draw in deep() and then kept, so containers begun after that get a
  // single child.
  bool deepChain_ = false;

 public:
  void reset() { deepChain_ = false; }
};

void appendHex(std::string& out, const char* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    // char may be signed; without the cast a byte such as 0xc3 would be negative and index outside
    // the table.
    uint8_t b = static_cast<uint8_t>(p[i]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

std::string canon(const plat::JsonValue& v);

// Reads up to the first zero byte, which is the whole string as long as the parser refuses U+0000.
std::string canonString(const char* s) {
  std::string out = "s";
  appendHex(out, s, std::strlen(s));
  return out + ";";
}

// Must spell values exactly as the script's canon does, since the two results are compared as
// text. {"a":[1,null]} gives {s61;[i1N]} on both sides, with members in their order of appearance.
std::string canon(const plat::JsonValue& v) {
  switch (v.kind()) {
    case plat::JsonKind::kNumber:
      return "i" + std::to_string(static_cast<const plat::JsonNumber&>(v).value());
    case plat::JsonKind::kBool:
      return static_cast<const plat::JsonBool&>(v).value() ? "T" : "F";
    case plat::JsonKind::kNull:
      return "N";
    case plat::JsonKind::kString:
      return canonString(static_cast<const plat::JsonString&>(v).c_str());
    case plat::JsonKind::kArray: {
      std::string out = "[";
      for (const auto& e : static_cast<const plat::JsonArray&>(v).elements()) out += canon(*e);
      return out + "]";
    }
    case plat::JsonKind::kObject: {
      std::string out = "{";
      for (const auto& m : static_cast<const plat::JsonObject&>(v).members())
        out += canonString(m.name.c_str()) + canon(*m.value);
      return out + "}";
    }
  }
  // The script's forms hold no question mark, so a kind not handled above would show as a
  // mismatch.
  return "?";
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(JsonPython, AgreesWithPythonsJsonModule) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed";
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/jsonpythondiffXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;

  // The fixed seed repeats the same corpus from run to run with the same standard library.
  Generator gen(20261216);
  std::vector<std::string> corpus;
  for (int i = 0; i < 4000; ++i) {
    // Without this, one deep chain would make every later text a chain too.
    gen.reset();
    corpus.push_back(i % 2 ? gen.mutated() : gen.valid());
  }
  std::string lines;
  for (const std::string& s : corpus) {
    // Hex keeps line breaks and broken UTF-8 inside the texts from upsetting the line format. An
    // empty text becomes an empty line and still gets its answer.
    appendHex(lines, s.data(), s.size());
    lines += '\n';
  }
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // python starts.
  std::ofstream(dir + "/in.txt") << lines;
  std::ofstream(dir + "/check.py") << kScript;
  std::string cmd = "python3 " + dir + "/check.py " + dir + "/in.txt " + dir + "/out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::istringstream answers(readFile(dir + "/out.txt"));

  int accepted = 0;
  int dialectRefused = 0;
  int refused = 0;
  for (const std::string& text : corpus) {
    std::string answer;
    ASSERT_TRUE(std::getline(answers, answer));
    // Stays empty if the parser throws. A canonical form has at least one character, so empty can
    // only mean refused.
    std::string ours;
    try {
      plat::JsonReader reader(text.data(), static_cast<int32_t>(text.size()));
      ours = canon(*plat::JsonValue::parse(reader));
    } catch (plat::JsonException&) {
    }
    if (answer[0] == 'A') {
      ++accepted;
      EXPECT_EQ(ours, answer.substr(2)) << "python accepts: " << text;
    } else if (answer[0] == 'X') {
      ++dialectRefused;
      EXPECT_EQ(ours, "") << "outside the dialect, yet accepted: " << text;
    } else {
      ++refused;
      EXPECT_EQ(ours, "") << "python refuses, yet accepted: " << text;
    }
  }
  // The corpus exercises all three outcomes.
  EXPECT_GT(accepted, 500);
  // These floors keep the test from passing on a corpus that hardly reaches one of the branches
  // above.
  EXPECT_GT(dialectRefused, 200);
  EXPECT_GT(refused, 500);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
