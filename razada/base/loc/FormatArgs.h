#pragma once

#include <cstdint>

#include "plat/DString.h"
#include "plat/String.h"

namespace loc {

// One argument of a translated text. Lists are linked through `next` and live
// in the caller's storage for the duration of the call.
struct FmtArg {
  enum Kind : uint32_t { kSigned = 0, kUnsigned = 1, kText = 2 };

  uint32_t kind = kText;
  int32_t s = 0;
  uint32_t u = 0;
  const char* text = "";
  const FmtArg* next = nullptr;
};

// Up to kMax arguments on the caller's stack, linked in order:
//   loc::FmtArgs args("file.txt", 3u);
//   plat::DString text(plat::DString::LocFmt{}, LOC_RAW("x_copy_fmt"), args.head());
class FmtArgs {
 public:
  static constexpr int kMax = 8;

  FmtArgs() = default;
  template <typename... T>
  explicit FmtArgs(const T&... values) {
    static_assert(sizeof...(T) <= kMax, "too many arguments");
    (add(values), ...);
  }
  FmtArgs(const FmtArgs&) = delete;
  FmtArgs& operator=(const FmtArgs&) = delete;

  FmtArgs& add(int32_t v);
  FmtArgs& add(uint32_t v);
  // A null text is given as the empty text.
  FmtArgs& add(const char* text);
  FmtArgs& add(const plat::String& text) { return add(text.get()); }
  FmtArgs& add(const plat::DString& text) { return add(text.get()); }

  const FmtArg* head() const { return n_ ? &args_[0] : nullptr; }
  int size() const { return n_; }

 private:
  FmtArg& push();

  FmtArg args_[kMax];
  int n_ = 0;
};

// Formats a translated text against its arguments. Conversions are "%S",
// "%D" and "%X" with the optional "+", ".<precision>" and "<n>$"; "%%" is a
// per-cent sign. Never fails: a conversion that does not fit the arguments is
// written as "%%" followed by its characters, and the text is reported once
// on the log source "Localize".
plat::String& formatArgs(plat::String& result, const char* fmt, const FmtArg* args);
// The same, appending to `out`; true when every conversion fitted.
bool formatArgsAppend(plat::DString& out, const char* fmt, const FmtArg* args);

}  // namespace loc
