#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/Exception.h"
#include "qvexpr/Expression.h"

// Parsing either builds an expression or throws from the platform's family;
// evaluating one over a small map does the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  static const qvexpr::VariableMap* vars = [] {
    auto* m = new qvexpr::VariableMap;
    m->emplace(plat::String("a"), qvexpr::trueValue());
    m->emplace(plat::String("n"), qvexpr::Value(new qvexpr::ExpressionNum(42)));
    m->emplace(plat::String("s"), qvexpr::Value(new qvexpr::ExpressionStr(plat::String("Hello"))));
    m->emplace(plat::String("r"),
               qvexpr::Value(new qvexpr::ExpressionRegex(plat::String("/l+/i"))));
    return m;
  }();
  try {
    qvexpr::Expression e(text.c_str());
    qvexpr::Value v = e.run(*vars);
    v->asBool();
    v->asInt();
  } catch (const plat::Exception&) {
  }
  return 0;
}
