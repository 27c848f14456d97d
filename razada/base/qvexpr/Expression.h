#pragma once

#include <cstdint>

#include "qvexpr/ExpressionType.h"
#include "qvexpr/Runnable.h"

namespace qvexpr {

// One parsed filter expression. The text has no white space; from lowest
// precedence: c?a:b (right-associative), & and |, =, < and ~, then ! and the
// operands: (x), numbers, 'strings', /regex/flags and names.
class Expression {
 public:
  static constexpr uint32_t kMaxDepth = 32;

  // Parses the whole text; failures throw plat::Exception.
  explicit Expression(const char* text);
  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  Value run(const VariableMap& vars) const { return root_->run(vars); }
  const Node& root() const { return root_; }

 private:
  Node conditional();
  Node logical();
  Node equality();
  Node relation();
  Node unary();
  Node primary();
  Node stringLiteral();

  uint32_t depth_ = 0;
  Node root_;
  const char* p_ = nullptr;
};

// A letter, then letters, digits and '_' (ASCII).
bool isValidId(const char* text);

}  // namespace qvexpr
