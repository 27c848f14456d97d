/*
 * Feeds each line of the input to one configuration as a setting and aborts if a stored value
 * breaks its parameter's rules. After every line, taken or refused, it checks the ranges, the
 * UTF-8 of the text value and the printed forms, then sets two values again from their own text.
 * The line also goes through the wildcard matcher.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "plat/Utf8.h"

namespace {

const char* const kNames[] = {"System", "Light", "Dark", nullptr};

struct Params {
  plat::Configuration cfg{"Fuzz"};
  plat::BoolParameter b{"B", "b", false, false, &cfg};
  plat::IntParameter i{"I", "i", 0, false, &cfg, -100, 100};
  plat::EnumParameter e{"E", "e", "Dark", kNames, false, &cfg};
  plat::StringParameter s{"S", "s", "", false, &cfg};
  plat::S64Parameter l{"L", "l", 0, false, &cfg};
  plat::BinaryParameter x{"X", "x", 0, nullptr, false, &cfg};
  plat::ParameterAlias alias{"I", "B", "X"};
  Params() {
    cfg.setLogChanges(false);
    cfg.addCanonicalizer("A", &alias);
  }
};

}  // namespace

// Settings text as it comes from command lines and settings files: each line
// is one argument. Values that are stored must read back in their own form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole run, so values set by one input are still there for the next.
  static Params* p = new Params;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  // With <= an empty input, or one ending in a line break, still gives a last empty argument.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string arg = text.substr(start, end - start);
    start = end + 1;
    try {
      p->cfg.setFromArg(arg.c_str(), 10);
    } catch (const plat::BadUtf8&) {
    }
    if (p->i.getInt() < -100 || p->i.getInt() > 100) std::abort();
    // The three names in kNames have the indexes 0 to 2.
    if (p->e.getInt() < 0 || p->e.getInt() > 2) std::abort();
    if (!plat::isValidUtf8(p->s.get())) std::abort();
    if (std::strlen(p->l.getValueStr().get()) != 22) std::abort();
    plat::String hex = p->x.getValueStr();
    // Each byte prints as two hex digits.
    if (static_cast<int>(std::strlen(hex.get())) != 2 * p->x.getLength()) std::abort();
    if (!p->x.setParam(hex.get(), 10) || !p->l.setParam(p->l.getValueStr().get(), 10)) std::abort();
    // A pattern matches itself when it has no "*".
    if (!std::strchr(arg.c_str(), '*') && !plat::wildcardMatch(arg.c_str(), arg.c_str(), true))
      std::abort();
    plat::wildcardMatch(arg.c_str(), text.c_str(), false);
  }
  return 0;
}
