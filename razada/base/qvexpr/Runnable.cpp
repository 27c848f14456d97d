/*
 * Evaluates a parsed expression by walking its nodes: operators run their operands with the same
 * variables and combine the results. Chains fold from the left, keeping one running result in a
 * local, so a run changes neither nodes nor variables. Failures such as an undeclared name surface
 * only when evaluation reaches that node.
 */
#include "qvexpr/Runnable.h"

#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/Regex.h"

namespace qvexpr {

Runnable::~Runnable() = default;
TernaryRunnable::~TernaryRunnable() = default;
LogicalRunnable::~LogicalRunnable() = default;
EqualsRunnable::~EqualsRunnable() = default;
RelationRunnable::~RelationRunnable() = default;
NegationRunnable::~NegationRunnable() = default;
ConstantRunnable::~ConstantRunnable() = default;
VariableRunnable::~VariableRunnable() = default;

Value TernaryRunnable::run(const VariableMap& vars) const {
  return cond_->run(vars)->asBool() ? then_->run(vars) : else_->run(vars);
}

Value LogicalRunnable::run(const VariableMap& vars) const {
  bool v = first_->run(vars)->asBool();
  // Skipping must not end the loop, as a later operator can still change the result: in
  // true|x&false, x is skipped and & then gives false.
  for (const auto& [op, operand] : rest_) {
    if (op == kOr ? v : !v) continue;  // decided: the operand is not evaluated
    v = operand->run(vars)->asBool();
  }
  return boolValue(v);
}

Value EqualsRunnable::run(const VariableMap& vars) const {
  Value r = first_->run(vars);
  for (const Node& operand : rest_) {
    Value v = operand->run(vars);
    // From the second step on, the left side is a boolean: 0=0=0 becomes true=0, which is false.
    r = boolValue(r->equals(*v));
  }
  return r;
}

Value RelationRunnable::run(const VariableMap& vars) const {
  Value r = first_->run(vars);
  for (const auto& [op, operand] : rest_) {
    if (op == kLess) {
      int32_t a = r->asInt();
      int32_t b = operand->run(vars)->asInt();
      r = boolValue(a < b);
      continue;
    }
    // Evaluated before the left type is checked, so an undeclared name on the right is reported
    // first.
    Value v = operand->run(vars);
    if (r->typeCode() != kTypeStr) throw plat::Exception("string expected before \"~\"'");
    if (v->typeCode() != kTypeRegex) throw plat::Exception("regex expected after \"~\"");
    const char* cursor = static_cast<const ExpressionRegex&>(*v).text();
    // Compiled anew each time: expressions keep only the literal's text.
    plat::Regex re(cursor);
    r = boolValue(re.search(static_cast<const ExpressionStr&>(*r).text()));
  }
  return r;
}

Value NegationRunnable::run(const VariableMap& vars) const {
  return boolValue(!operand_->run(vars)->asBool());
}

Value ConstantRunnable::run(const VariableMap&) const { return value_; }

Value VariableRunnable::run(const VariableMap& vars) const {
  auto it = vars.find(name_);
  if (it == vars.end()) throw plat::ExceptionFmt("undeclared variable \"%s\"", name_.c_str());
  return it->second;
}

}  // namespace qvexpr
