#pragma once

#include "plat/Exception.h"

namespace plat {

// A failed internal check: expression, source path and line.
class AssertionFail : public Exception {
 public:
  AssertionFail(const char* expr, const char* file, int line);
  ~AssertionFail() override;

  // Appends ": " and the detail.
  AssertionFail& appendf(const char* fmt, ...) PLAT_PRINTF(2, 3);

  const char* expr() const { return expr_; }
  const char* file() const { return file_; }
  int line() const { return line_; }

 private:
  const char* expr_;
  const char* file_;
  int line_;
};

// Reports the failure on standard error and the log, then aborts.
[[noreturn]] void assertionFailed(const AssertionFail& failure);

// Logs "Warning: <message>" on the Assertion source and returns.
void logWarning(const AssertionFail& failure) noexcept;

// The message of the failure that ended the process, for crash reports.
const char* lastAssertionText();

}  // namespace plat

// Aborting check: the common kind.
#define PLAT_ASSERT(expr)                                               \
  do {                                                                  \
    if (!(expr)) [[unlikely]]                                           \
      ::plat::assertionFailed(::plat::AssertionFail(#expr, __FILE__, __LINE__)); \
  } while (0)

#define PLAT_ASSERTF(expr, ...)                                                      \
  do {                                                                               \
    if (!(expr)) [[unlikely]]                                                        \
      ::plat::assertionFailed(                                                       \
          ::plat::AssertionFail(#expr, __FILE__, __LINE__).appendf(__VA_ARGS__));    \
  } while (0)

// Throwing check: any handler of plat::Exception catches it.
#define PLAT_ASSERT_THROW(expr)                                   \
  do {                                                            \
    if (!(expr)) [[unlikely]]                                     \
      throw ::plat::AssertionFail(#expr, __FILE__, __LINE__);     \
  } while (0)

#define PLAT_ASSERT_THROWF(expr, ...)                                                \
  do {                                                                               \
    if (!(expr)) [[unlikely]]                                                        \
      throw ::plat::AssertionFail(#expr, __FILE__, __LINE__).appendf(__VA_ARGS__);   \
  } while (0)

// Warning check: logs and carries on.
#define PLAT_ASSERT_WARN(expr)                                                  \
  do {                                                                          \
    if (!(expr)) [[unlikely]]                                                   \
      ::plat::logWarning(::plat::AssertionFail(#expr, __FILE__, __LINE__));     \
  } while (0)
