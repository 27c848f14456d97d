#pragma once

#include <cstdarg>

#include "plat/Compiler.h"

namespace plat {

// Base of every error the system throws. Both texts live in fixed buffers and
// are cut on a UTF-8 character boundary, so an exception never allocates.
class Exception {
 public:
  static constexpr int kMsgSize = 256;
  static constexpr int kTypeSize = 64;

  explicit Exception(const char* text = nullptr);
  // The marker only selects the printf form; callers pass 1.
  Exception(int marker, const char* fmt, ...) PLAT_PRINTF(3, 4);
  virtual ~Exception();

  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  Exception& appendf(const char* fmt, ...) PLAT_PRINTF(2, 3);
  Exception& appendv(const char* fmt, va_list ap) PLAT_VPRINTF(2);
  Exception& append(const char* text);

  const char* msg() const { return msg_; }
  const char* type() const { return type_; }

 protected:
  void clear();
  void setType(const char* type);
  void setTypef(const char* fmt, ...) PLAT_PRINTF(2, 3);

  char msg_[kMsgSize];
  char type_[kTypeSize];
};

class ExceptionFmt : public Exception {
 public:
  explicit ExceptionFmt(const char* fmt, ...) PLAT_PRINTF(2, 3);
  ~ExceptionFmt() override;
};

// Fills buf with "[type] message", or the fallback when the message is empty.
char* exceptionText(char (&buf)[Exception::kMsgSize], const Exception& e, const char* fallback);

class SystemException : public Exception {
 public:
  SystemException(const char* context, int err);
  ~SystemException() override;

  // Stores the number and completes the type name and message.
  void setError(int err);
  int err() const { return err_; }

 protected:
  SystemException() = default;
  int err_ = 0;
};

class SystemExceptionFmt : public SystemException {
 public:
  SystemExceptionFmt(const char* fmt, int err, ...) PLAT_PRINTF(2, 4);
  ~SystemExceptionFmt() override;
};

// The error of a standard stream call; the number is errno at construction.
class StdlibException : public SystemException {
 public:
  explicit StdlibException(const char* fmt, ...) PLAT_PRINTF(2, 3);
  ~StdlibException() override;
};

// Returns the result of a system call when it is 0 or more, else throws with errno.
long checkSysCall(long result, const char* fmt, ...) PLAT_PRINTF(2, 3);

class ProtocolError : public Exception {
 public:
  explicit ProtocolError(const char* text, bool withPrefix = true);
  ~ProtocolError() override;
  ProtocolError& appendf(const char* fmt, ...) PLAT_PRINTF(2, 3);
};

class TimedOut : public Exception {
 public:
  explicit TimedOut(const char* text);
  ~TimedOut() override;
};

class DynamicFnLoadFailed : public Exception {
 public:
  DynamicFnLoadFailed(const char* library, const char* function);
  ~DynamicFnLoadFailed() override;
};

}  // namespace plat

namespace rdr {

// The peer closed the stream, or the data ended first.
class EndOfStream : public plat::Exception {
 public:
  explicit EndOfStream(const char* text = "End of stream");
  ~EndOfStream() override;
};

}  // namespace rdr

// A protocol error with a formatted text: "Protocol error: " and the text.
#define PLAT_PROTOCOL_ERROR(...) (::plat::ProtocolError(nullptr, true).appendf(__VA_ARGS__))
