#include "plat/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plat/LogSrc.h"
#include "plat/unix/StackTrace.h"

namespace plat {

namespace {

LogSrc assertLog("Assertion");

std::atomic<bool> gReporting{false};
std::atomic<const char*> gLastText{nullptr};

// Source paths are shown relative to the tree and without their extension.
const char* treePath(const char* file) {
  while (file[0] == '.' && (file[1] == '/' || (file[1] == '.' && file[2] == '/')))
    file += file[1] == '/' ? 2 : 3;
  return file;
}

int pathLength(const char* file) {
  const char* slash = std::strrchr(file, '/');
  const char* dot = std::strrchr(slash ? slash : file, '.');
  return static_cast<int>(dot ? dot - file : std::strlen(file));
}

}  // namespace

AssertionFail::AssertionFail(const char* expr, const char* file, int line)
    : expr_(expr ? expr : ""), file_(treePath(file ? file : "")), line_(line) {
  setType("AssertionFail");
  Exception::appendf("Assertion '%s' failed at %.*s:%d", expr_, pathLength(file_), file_, line_);
}

AssertionFail::~AssertionFail() = default;

AssertionFail& AssertionFail::appendf(const char* fmt, ...) {
  append(": ");
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  return *this;
}

void assertionFailed(const AssertionFail& failure) {
  // A second failure, on any thread, while one is reported ends the process at once.
  if (gReporting.exchange(true)) {
    gLastText = failure.msg();
    std::abort();
  }
  try {
    std::fprintf(stderr, "%s\n", failure.msg());
    std::fflush(stderr);
    assertLog.error("%s", failure.msg());
    std::vector<String> lines;
    os::getStackTrace(lines);
    for (const String& l : lines) assertLog.error("stacktrace: %s", l.c_str());
    flushIpcLog();
  } catch (...) {
  }
  gLastText = failure.msg();
  std::abort();
}

void logWarning(const AssertionFail& failure) noexcept {
  try {
    assertLog.error("Warning: %s", failure.msg());
  } catch (...) {
  }
}

const char* lastAssertionText() { return gLastText.load(); }

}  // namespace plat
