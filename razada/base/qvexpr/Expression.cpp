/*
 * Parses a filter expression by recursive descent, one method per precedence level, into a tree of
 * nodes that can then be run over different variables. The methods share one cursor, p_: each
 * starts at its first character and leaves it just after the text it took. A level asks the next
 * tighter one for its operands and returns a lone operand unwrapped, so only written operators and
 * operands get nodes. Errors leave the constructor as exceptions.
 */
#include "qvexpr/Expression.h"

#include <cstring>

#include "plat/Exception.h"
#include "plat/NumParse.h"
#include "plat/Regex.h"
#include "rdr/MemOutStream.h"

namespace qvexpr {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

// Counts one level of nesting for as long as it lives.
class Nesting {
 public:
  // Throws before counting, so a refused level needs no undoing; its destructor never runs.
  explicit Nesting(uint32_t& depth) : depth_(depth) {
    if (depth_ >= Expression::kMaxDepth) throw plat::Exception("recursion too deep");
    ++depth_;
  }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  uint32_t& depth_;
};

}  // namespace

bool isValidId(const char* text) {
  if (!text || !isLetter(*text)) return false;
  for (const char* p = text + 1; *p; ++p)
    if (!isNameChar(*p)) return false;
  return true;
}

// Null is parsed as empty text, which fails as truncated. Parsing stops at the first character
// that no level can use, so anything left is an error: "a b" stops at the space.
Expression::Expression(const char* text) : p_(text ? text : "") {
  root_ = conditional();
  if (*p_) throw plat::ExceptionFmt("trailing characters: \"%s\"", p_);
}

Expression::~Expression() = default;

Node Expression::conditional() {
  Nesting level(depth_);
  Node cond = logical();
  if (*p_ != '?') return cond;
  ++p_;
  // The full conditional() here lets an inner ?: take the nearest colon: a?b?c:d:e groups as
  // a?(b?c:d):e.
  Node then = conditional();
  if (*p_ != ':') throw plat::Exception("expected \":\"");
  ++p_;
  Node otherwise = conditional();
  return Node(new TernaryRunnable(std::move(cond), std::move(then), std::move(otherwise)));
}

Node Expression::logical() {
  Node first = equality();
  OperandPairs rest;
  while (*p_ == '&' || *p_ == '|') {
    uint32_t op = *p_++ == '&' ? LogicalRunnable::kAnd : LogicalRunnable::kOr;
    rest.emplace_back(op, equality());
  }
  if (rest.empty()) return first;
  return Node(new LogicalRunnable(std::move(first), std::move(rest)));
}

Node Expression::equality() {
  Node first = relation();
  std::vector<Node> rest;
  while (*p_ == '=') {
    ++p_;
    rest.push_back(relation());
  }
  if (rest.empty()) return first;
  return Node(new EqualsRunnable(std::move(first), std::move(rest)));
}

Node Expression::relation() {
  Node first = unary();
  OperandPairs rest;
  while (*p_ == '<' || *p_ == '~') {
    uint32_t op = *p_++ == '<' ? RelationRunnable::kLess : RelationRunnable::kMatches;
    rest.emplace_back(op, unary());
  }
  if (rest.empty()) return first;
  return Node(new RelationRunnable(std::move(first), std::move(rest)));
}

Node Expression::unary() {
  Nesting level(depth_);
  if (*p_ != '!') return primary();
  ++p_;
  return Node(new NegationRunnable(unary()));
}

Node Expression::primary() {
  char c = *p_;
  if (c == '(') {
    ++p_;
    Node inner = conditional();
    if (*p_ != ')') throw plat::Exception("expected \")\"");
    ++p_;
    return inner;
  }
  if (c == '\0') throw plat::Exception("truncated expression");
  // A minus counts as a sign only right before a digit. p_ moves only when the number fits, so
  // 2147483648 is tried again as a name and refused for its leading digit.
  if (isDigit(c) || (c == '-' && isDigit(p_[1]))) {
    const char* q = p_;
    int32_t v = 0;
    if (plat::parseInt(v, q)) {
      p_ = q;
      return Node(new ConstantRunnable(Value(new ExpressionNum(v))));
    }
    // Too large for a number: it fails below as a name.
  }
  if (c == '\'') return stringLiteral();
  if (c == '/') {
    const char* q = p_;
    plat::Regex check(q);  // only checked here; each evaluation compiles it again
    plat::String text(p_, static_cast<int>(q - p_));
    p_ = q;
    return Node(new ConstantRunnable(Value(new ExpressionRegex(std::move(text)))));
  }
  const char* q = p_;
  while (isNameChar(*q)) ++q;
  plat::String name(p_, static_cast<int>(q - p_));
  if (!isValidId(name.get())) throw plat::Exception("expected token");
  p_ = q;
  // Compared after the whole name is read, so trueish stays a variable.
  if (std::strcmp(name.get(), "true") == 0) return Node(new ConstantRunnable(trueValue()));
  if (std::strcmp(name.get(), "false") == 0) return Node(new ConstantRunnable(falseValue()));
  return Node(new VariableRunnable(std::move(name)));
}

Node Expression::stringLiteral() {
  rdr::MemOutStream out;
  const char* q = p_ + 1;
  for (;;) {
    char c = *q;
    if (c == '\0') throw plat::Exception("truncated string");
    if (c == '\'') break;
    if (c == '\\') {
      // e may be the final NUL, which is neither allowed character, so a trailing backslash throws
      // before q can pass the end.
      char e = q[1];
      if (e != '\'' && e != '\\') throw plat::Exception("expected \"'\" or \"\\\"");
      c = e;
      ++q;
    }
    out.writeU8(static_cast<uint8_t>(c));
    ++q;
  }
  p_ = q + 1;
  plat::String text;
  out.releaseString(text);
  return Node(new ConstantRunnable(Value(new ExpressionStr(std::move(text)))));
}

}  // namespace qvexpr
