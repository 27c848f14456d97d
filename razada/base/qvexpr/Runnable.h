#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "qvexpr/ExpressionType.h"

namespace qvexpr {

// A node of a parsed expression; evaluating it over the variables gives a value.
class Runnable {
 public:
  virtual ~Runnable();
  virtual Value run(const VariableMap& vars) const = 0;
};

using Node = plat::SharedPtr<Runnable>;

// c ? a : b. Only the chosen branch is evaluated, and its value is the result.
class TernaryRunnable : public Runnable {
 public:
  TernaryRunnable(Node cond, Node then, Node otherwise)
      : cond_(std::move(cond)), then_(std::move(then)), else_(std::move(otherwise)) {}
  ~TernaryRunnable() override;
  Value run(const VariableMap& vars) const override;

  const Node& condition() const { return cond_; }
  const Node& thenNode() const { return then_; }
  const Node& elseNode() const { return else_; }

 private:
  Node cond_, then_, else_;
};

// The (operator, operand) pairs that follow the first operand of a chain.
using OperandPairs = std::vector<std::pair<uint32_t, Node>>;

// & and | (operators 0 and 1) with one precedence, left to right, skipping
// operands whose value cannot change the result.
class LogicalRunnable : public Runnable {
 public:
  enum Op : uint32_t { kAnd = 0, kOr = 1 };
  LogicalRunnable(Node first, OperandPairs rest)
      : first_(std::move(first)), rest_(std::move(rest)) {}
  ~LogicalRunnable() override;
  Value run(const VariableMap& vars) const override;

  const Node& first() const { return first_; }
  const OperandPairs& rest() const { return rest_; }

 private:
  Node first_;
  OperandPairs rest_;
};

// A chain of =: each operand is compared with the result so far.
class EqualsRunnable : public Runnable {
 public:
  EqualsRunnable(Node first, std::vector<Node> rest)
      : first_(std::move(first)), rest_(std::move(rest)) {}
  ~EqualsRunnable() override;
  Value run(const VariableMap& vars) const override;

  const Node& first() const { return first_; }
  const std::vector<Node>& rest() const { return rest_; }

 private:
  Node first_;
  std::vector<Node> rest_;
};

// < on numbers and ~ (a string searched with a regular expression), operators
// 0 and 1, with one precedence, left to right.
class RelationRunnable : public Runnable {
 public:
  enum Op : uint32_t { kLess = 0, kMatches = 1 };
  RelationRunnable(Node first, OperandPairs rest)
      : first_(std::move(first)), rest_(std::move(rest)) {}
  ~RelationRunnable() override;
  Value run(const VariableMap& vars) const override;

  const Node& first() const { return first_; }
  const OperandPairs& rest() const { return rest_; }

 private:
  Node first_;
  OperandPairs rest_;
};

class NegationRunnable : public Runnable {
 public:
  explicit NegationRunnable(Node operand) : operand_(std::move(operand)) {}
  ~NegationRunnable() override;
  Value run(const VariableMap& vars) const override;
  const Node& operand() const { return operand_; }

 private:
  Node operand_;
};

class ConstantRunnable : public Runnable {
 public:
  explicit ConstantRunnable(Value value) : value_(std::move(value)) {}
  ~ConstantRunnable() override;
  Value run(const VariableMap& vars) const override;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

class VariableRunnable : public Runnable {
 public:
  explicit VariableRunnable(plat::String name) : name_(std::move(name)) {}
  ~VariableRunnable() override;
  Value run(const VariableMap& vars) const override;
  const char* name() const { return name_.c_str(); }

 private:
  plat::String name_;
};

}  // namespace qvexpr
