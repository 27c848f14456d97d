#include "plat/CommandLine.h"

#include <cstring>

namespace plat {

void splitCommandLine(std::vector<String>& args, const char* text) {
  if (!text) return;
  DString current;
  bool started = false;
  bool quoted = false;
  const char* p = text;
  while (*p) {
    if (*p == '\\') {
      int n = 0;
      while (*p == '\\') {
        ++n;
        ++p;
      }
      if (*p == '"') {
        for (int i = 0; i < n / 2; ++i) current.appendChar('\\');
        started = true;
        if (n % 2) {
          current.appendChar('"');
        } else {
          quoted = !quoted;
        }
        ++p;
      } else {
        for (int i = 0; i < n; ++i) current.appendChar('\\');
        started = true;
      }
      continue;
    }
    if (*p == '"') {
      quoted = !quoted;
      started = true;
      ++p;
      continue;
    }
    if (!quoted && (*p == ' ' || *p == '\t')) {
      if (started) {
        args.emplace_back(current.c_str());
        current.clear();
        started = false;
      }
      ++p;
      continue;
    }
    current.appendChar(*p++);
    started = true;
  }
  if (started) args.emplace_back(current.c_str());
}

void quoteCommandArg(DString& out, const char* arg) {
  if (!arg) arg = "";
  if (!out.empty()) out.appendChar(' ');
  if (*arg && !std::strpbrk(arg, " \t\n\"")) {
    out.append(arg);
    return;
  }
  out.appendChar('"');
  const char* p = arg;
  for (;;) {
    int n = 0;
    while (*p == '\\') {
      ++n;
      ++p;
    }
    if (!*p) {
      for (int i = 0; i < 2 * n; ++i) out.appendChar('\\');
      break;
    }
    if (*p == '"') {
      for (int i = 0; i < 2 * n + 1; ++i) out.appendChar('\\');
    } else {
      for (int i = 0; i < n; ++i) out.appendChar('\\');
    }
    out.appendChar(*p++);
  }
  out.appendChar('"');
}

}  // namespace plat
