#include "intText/FormExpressions.h"

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvexpr/Expression.h"

namespace intText {

namespace {

void logFailure(plat::LogSrc& log, const char* text, const plat::Exception& e) {
  log.error("Error evaluating expression \"%s\": %s", text, e.msg());
}

}  // namespace

void FormExpressions::Compiled::compile(const char* source, plat::LogSrc& log) {
  expr.reset();
  text = source && *source ? plat::String(source) : plat::String();
  if (!text) return;
  try {
    expr = std::make_unique<qvexpr::Expression>(text.get());
  } catch (const plat::Exception& e) {
    // Logged once here; every evaluation then counts it as true.
    logFailure(log, text.get(), e);
  }
}

bool FormExpressions::Compiled::eval(const qvexpr::VariableMap& vars, plat::LogSrc& log) const {
  if (!expr) return true;
  try {
    return expr->run(vars)->asBool();
  } catch (const plat::Exception& e) {
    logFailure(log, text.get(), e);
    return true;
  }
}

FormExpressions::FormExpressions(plat::LogSrc& log) : log_(log) {}

FormExpressions::~FormExpressions() = default;

void FormExpressions::compile(const std::vector<UiElementPtr>& elements, const char* okExpr) {
  clear();
  ok_.compile(okExpr, log_);
  elements_ = elements;
  byElement_.reserve(elements.size());
  for (const UiElementPtr& e : elements) {
    ElementExprs& exprs = byElement_[e.get()];
    exprs.enabled.compile(e->enabledExpr(), log_);
    exprs.shown.compile(e->shownExpr(), log_);
  }
}

void FormExpressions::clear() {
  ok_ = Compiled();
  byElement_.clear();
  elements_.clear();
}

bool FormExpressions::okEnabled(const qvexpr::VariableMap& responses) const {
  return ok_.eval(responses, log_);
}

bool FormExpressions::enabled(const UiElement& element,
                              const qvexpr::VariableMap& responses) const {
  return evalElement(element, false, responses);
}

bool FormExpressions::shown(const UiElement& element, const qvexpr::VariableMap& responses) const {
  return evalElement(element, true, responses);
}

bool FormExpressions::evalElement(const UiElement& element, bool shown,
                                  const qvexpr::VariableMap& responses) const {
  auto it = byElement_.find(&element);
  if (it != byElement_.end())
    return (shown ? it->second.shown : it->second.enabled).eval(responses, log_);
  Compiled once;
  once.compile(shown ? element.shownExpr() : element.enabledExpr(), log_);
  return once.eval(responses, log_);
}

}  // namespace intText
