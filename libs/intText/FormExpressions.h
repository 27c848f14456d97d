#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "intText/UiElement.h"
#include "plat/String.h"
#include "qvexpr/ExpressionType.h"

namespace plat {
class LogSrc;
}
namespace qvexpr {
class Expression;
}

namespace intText {

// The expressions of the form on show, compiled once when it arrives and
// evaluated at every change of the answers. An expression that does not
// compile, or fails when evaluated (a name with no answer, such as a
// message's id), is logged and counts as true; an absent one is true.
class FormExpressions {
 public:
  explicit FormExpressions(plat::LogSrc& log);
  ~FormExpressions();
  FormExpressions(const FormExpressions&) = delete;
  FormExpressions& operator=(const FormExpressions&) = delete;

  // Replaces the earlier form's expressions; okExpr null or empty: always.
  void compile(const std::vector<UiElementPtr>& elements, const char* okExpr);
  void clear();

  bool okEnabled(const qvexpr::VariableMap& responses) const;
  // An element of another form is compiled for the one call.
  bool enabled(const UiElement& element, const qvexpr::VariableMap& responses) const;
  bool shown(const UiElement& element, const qvexpr::VariableMap& responses) const;

 private:
  struct Compiled {
    plat::String text;                         // null: absent
    std::unique_ptr<qvexpr::Expression> expr;  // null: absent, or did not compile
    void compile(const char* source, plat::LogSrc& log);
    bool eval(const qvexpr::VariableMap& vars, plat::LogSrc& log) const;
  };
  struct ElementExprs {
    Compiled enabled;
    Compiled shown;
  };

  bool evalElement(const UiElement& element, bool shown,
                   const qvexpr::VariableMap& responses) const;

  plat::LogSrc& log_;
  Compiled ok_;
  // Keyed by the shared elements, which are held so that no key is reused.
  std::vector<UiElementPtr> elements_;
  std::unordered_map<const UiElement*, ElementExprs> byElement_;
};

}  // namespace intText
