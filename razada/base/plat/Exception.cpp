#include "plat/Exception.h"

#include <cerrno>
#include <cstring>

#include "plat/StrUtil.h"

namespace plat {

Exception::Exception(const char* text) {
  clear();
  append(text);
}

Exception::Exception(int, const char* fmt, ...) {
  clear();
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
}

Exception::~Exception() = default;

void Exception::clear() {
  msg_[0] = 0;
  type_[0] = 0;
}

Exception& Exception::append(const char* text) {
  strAppend(msg_, sizeof msg_, text);
  return *this;
}

Exception& Exception::appendf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  return *this;
}

Exception& Exception::appendv(const char* fmt, va_list ap) {
  strAppendv(msg_, sizeof msg_, fmt, ap);
  return *this;
}

void Exception::setType(const char* type) {
  type_[0] = 0;
  strAppend(type_, sizeof type_, type);
}

void Exception::setTypef(const char* fmt, ...) {
  type_[0] = 0;
  va_list ap;
  va_start(ap, fmt);
  strAppendv(type_, sizeof type_, fmt, ap);
  va_end(ap);
}

ExceptionFmt::ExceptionFmt(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
}

ExceptionFmt::~ExceptionFmt() = default;

char* exceptionText(char (&buf)[Exception::kMsgSize], const Exception& e, const char* fallback) {
  buf[0] = 0;
  if (e.type()[0]) strAppendf(buf, sizeof buf, "[%s] ", e.type());
  strAppend(buf, sizeof buf, e.msg()[0] ? e.msg() : fallback);
  return buf;
}

SystemException::SystemException(const char* context, int err) : Exception(context) { setError(err); }

SystemException::~SystemException() = default;

void SystemException::setError(int err) {
  err_ = err;
  setTypef("System-%d", err);
  if (msg_[0]) append(": ");
  if (err == 0) {
    append("Success");
  } else {
    const char* text = strerrordesc_np(err);
    append(text ? text : "Unknown error");
  }
  appendf(" (%d)", err);
}

SystemExceptionFmt::SystemExceptionFmt(const char* fmt, int err, ...) {
  va_list ap;
  va_start(ap, err);
  appendv(fmt, ap);
  va_end(ap);
  setError(err);
}

SystemExceptionFmt::~SystemExceptionFmt() = default;

StdlibException::StdlibException(const char* fmt, ...) {
  int err = errno;
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  setError(err);
}

StdlibException::~StdlibException() = default;

long checkSysCall(long result, const char* fmt, ...) {
  if (result >= 0) return result;
  int err = errno;
  char context[Exception::kMsgSize] = {};
  va_list ap;
  va_start(ap, fmt);
  strAppendv(context, sizeof context, fmt, ap);
  va_end(ap);
  throw SystemException(context, err);
}

ProtocolError::ProtocolError(const char* text, bool withPrefix) {
  setType("ProtocolError");
  if (withPrefix) append("Protocol error: ");
  append(text);
}

ProtocolError::~ProtocolError() = default;

ProtocolError& ProtocolError::appendf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  return *this;
}

TimedOut::TimedOut(const char* text) : Exception(text) { setType("TimedOut"); }

TimedOut::~TimedOut() = default;

DynamicFnLoadFailed::DynamicFnLoadFailed(const char* library, const char* function) {
  setType("DynamicFnLoadFailed");
  appendf("Function %s not found in %s library", function ? function : "(null)",
          library ? library : "(null)");
}

DynamicFnLoadFailed::~DynamicFnLoadFailed() = default;

}  // namespace plat

namespace rdr {

EndOfStream::EndOfStream(const char* text) : plat::Exception(text) { setType("EndOfStream"); }

EndOfStream::~EndOfStream() = default;

}  // namespace rdr
