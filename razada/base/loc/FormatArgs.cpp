#include "loc/FormatArgs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "plat/Utf8.h"

namespace loc {

namespace {

plat::LogSrc vlog("Localize");

// A number as strtol reads it in base 10, in 1..INT_MAX; null when there is
// none. `end` is set past it.
bool readNumber(const char* p, int32_t& value, const char*& end) {
  char* stop = nullptr;
  errno = 0;
  long v = std::strtol(p, &stop, 10);
  if (stop == p || errno == ERANGE || v < 1 || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  end = stop;
  return true;
}

const FmtArg* argAt(const FmtArg* args, int32_t n) {
  for (int32_t i = 1; args && i < n; i++) args = args->next;
  return args;
}

// Writes one conversion starting just after its "%"; answers the position
// after the conversion character, or null when it does not fit.
const char* convert(plat::DString& out, const char* p, const FmtArg* args) {
  bool plus = false;
  int32_t precision = 0;
  int32_t argNo = 0;
  for (;;) {
    int32_t n;
    const char* after;
    if (*p == '+' && !plus) {
      plus = true;
      p++;
    } else if (*p == '.' && precision == 0 && readNumber(p + 1, n, after)) {
      precision = n;
      p = after;
    } else if (argNo == 0 && readNumber(p, n, after) && *after == '$') {
      argNo = n;
      p = after + 1;
    } else {
      break;
    }
  }
  char conv = *p;
  if (conv != 'D' && conv != 'S' && conv != 'X') return nullptr;

  const FmtArg* arg;
  if (argNo) {
    arg = argAt(args, argNo);
  } else {
    arg = (args && !args->next) ? args : nullptr;
  }
  if (!arg) return nullptr;
  if (precision && (conv != 'S' || plus)) return nullptr;
  if (plus && (conv != 'D' || arg->kind != FmtArg::kSigned)) return nullptr;

  switch (conv) {
    case 'D':
      if (arg->kind == FmtArg::kSigned)
        out.appendf(plus ? "%+d" : "%d", arg->s);
      else if (arg->kind == FmtArg::kUnsigned)
        out.appendf("%u", arg->u);
      else
        return nullptr;
      break;
    case 'X':
      if (arg->kind != FmtArg::kUnsigned) return nullptr;
      out.appendf("%x", arg->u);
      break;
    default: {
      if (arg->kind != FmtArg::kText) return nullptr;
      const char* text = arg->text ? arg->text : "";
      if (!precision) {
        out.append(text);
        break;
      }
      // Any character that starts within the precision ends within 3 bytes
      // past it, so the rest of a long text need not be looked at.
      size_t len = strnlen(text, static_cast<size_t>(precision) + 3);
      out.append(plat::toValidUtf8(text, text + len, precision).get());
      break;
    }
  }
  return p + 1;
}

}  // namespace

FmtArg& FmtArgs::push() {
  PLAT_ASSERT(n_ < kMax);
  FmtArg& a = args_[n_];
  if (n_ > 0) args_[n_ - 1].next = &a;
  n_++;
  return a;
}

FmtArgs& FmtArgs::add(int32_t v) {
  FmtArg& a = push();
  a.kind = FmtArg::kSigned;
  a.s = v;
  return *this;
}

FmtArgs& FmtArgs::add(uint32_t v) {
  FmtArg& a = push();
  a.kind = FmtArg::kUnsigned;
  a.u = v;
  return *this;
}

FmtArgs& FmtArgs::add(const char* text) {
  FmtArg& a = push();
  a.kind = FmtArg::kText;
  a.text = text ? text : "";
  return *this;
}

bool formatArgsAppend(plat::DString& out, const char* fmt, const FmtArg* args) {
  if (!fmt) fmt = "";
  size_t fmtLen = std::strlen(fmt);
  out.reserve(static_cast<int32_t>(std::min<size_t>(fmtLen * 2 + 1, plat::DString::kMaxCapacity)));
  bool bad = false;
  const char* p = fmt;
  while (*p) {
    const char* pct = std::strchr(p, '%');
    if (!pct) {
      out.append(p);
      break;
    }
    out.append(p, static_cast<int>(pct - p));
    if (pct[1] == '%') {
      out.appendChar('%');
      p = pct + 2;
      continue;
    }
    const char* next = pct[1] ? convert(out, pct + 1, args) : nullptr;
    if (next) {
      p = next;
    } else {
      // Shown doubled so that the text stays safe to hand to a printf-style
      // formatter; the rest of the conversion follows as plain text.
      bad = true;
      out.append("%%");
      p = pct + 1;
    }
  }
  if (bad) {
    plat::DString line;
    line.append("Bad loc string for args - ");
    line.append(fmt);
    vlog.error("%s", line.c_str());
  }
  return !bad;
}

plat::String& formatArgs(plat::String& result, const char* fmt, const FmtArg* args) {
  plat::DString out;
  formatArgsAppend(out, fmt, args);
  result = out.get() ? out.take() : plat::String("");
  return result;
}

}  // namespace loc
