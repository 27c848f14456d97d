/*
 * Checks the exception classes: the size limits on message and type, the text made from a system
 * error number, and the form exceptionText gives for display. Overlong text is cut between
 * characters, so the cut leaves no partial UTF-8 sequence. Expected system texts mostly come from
 * strerror() at run time, since their wording belongs to the C library.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "plat/Exception.h"

using plat::Exception;

namespace {

TEST(Exception, MessageIsCutAt255BytesOnCharacterBoundary) {
  std::string ascii(300, 'x');
  EXPECT_EQ(std::strlen(Exception(ascii.c_str()).msg()), 255u);

  // Byte 255 (0-based 254) falls inside a three-byte character: the character goes.
  for (size_t prefix : {253u, 254u}) {
    // With 253 letters two bytes of the character would still fit, with 254 only one. Both times
    // the partial character is dropped, so the length falls back to the prefix.
    std::string text(prefix, 'a');
    text += "\xE2\x82\xAC";  // U+20AC, 3 bytes
    text += "tail";
    Exception e(text.c_str());
    EXPECT_EQ(std::strlen(e.msg()), prefix) << prefix;
  }
}

class NamedError : public Exception {
 public:
  explicit NamedError(const char* type) { setType(type); }
};

TEST(Exception, TypeNameIsCutAt63Bytes) {
  // 62 letters and a two-byte character make 64 bytes, one over the limit, so only the letters
  // remain.
  std::string type(62, 't');
  type += "\xC3\xA9";  // é would straddle the limit
  NamedError e(type.c_str());
  EXPECT_EQ(std::string(e.type()), std::string(62, 't'));
}

TEST(Exception, PrintfFormsAndAppend) {
  Exception e(1, "%s=%d", "n", 42);
  e.appendf(", more %u", 7u);
  EXPECT_STREQ(e.msg(), "n=42, more 7");
  EXPECT_STREQ(e.type(), "");
  EXPECT_STREQ(plat::ExceptionFmt("%05d", 12).msg(), "00012");
  EXPECT_STREQ(Exception(nullptr).msg(), "");
}

TEST(SystemException, BuildsTypeAndMessageFromErrorNumber) {
  plat::SystemException e("fileRemove(/tmp/a)", ENOENT);
  EXPECT_EQ(std::string(e.msg()), "fileRemove(/tmp/a): " + std::string(strerror(ENOENT)) + " (" +
                                      std::to_string(ENOENT) + ")");
  EXPECT_EQ(std::string(e.type()), "System-" + std::to_string(ENOENT));
  EXPECT_EQ(e.err(), ENOENT);

  plat::SystemException zero("getcwd", 0);
  EXPECT_STREQ(zero.msg(), "getcwd: Success (0)");
  EXPECT_STREQ(zero.type(), "System-0");

  plat::SystemException noContext("", EACCES);
  // rfind with position 0 matches only at the start, so this proves that an empty context leaves
  // no ": " in front.
  EXPECT_EQ(std::string(noContext.msg()).rfind(strerror(EACCES), 0), 0u);

  plat::SystemException unknown("x", 99999);
  // The number appears once, in the brackets, and is not repeated inside the text for an unknown
  // error.
  EXPECT_STREQ(unknown.msg(), "x: Unknown error (99999)");
  // The first dash is the separator and the second is the minus sign.
  EXPECT_STREQ(plat::SystemException("x", -3).type(), "System--3");
}

TEST(SystemException, FmtAndStdlibForms) {
  plat::SystemExceptionFmt f("mkDir(%s)", EEXIST, "/a");
  EXPECT_EQ(std::string(f.msg()).rfind("mkDir(/a): ", 0), 0u);
  EXPECT_EQ(f.err(), EEXIST);

  // Set directly before the constructor, which takes its error number from errno; a library call
  // in between could change it.
  errno = EBADF;
  plat::StdlibException s("fclose");
  EXPECT_EQ(s.err(), EBADF);
  EXPECT_EQ(std::string(s.msg()).rfind("fclose: ", 0), 0u);
}

TEST(SystemException, CheckSysCallPassesResultsAndThrowsOnFailure) {
  // A result other than the failure value is handed back unchanged, so the check can wrap a call
  // in place.
  EXPECT_EQ(plat::checkSysCall(5, "open(%s)", "x"), 5);
  errno = ENOTDIR;
  try {
    plat::checkSysCall(-1, "open(%s)", "/f");
    FAIL();
  } catch (const plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOTDIR);
    EXPECT_EQ(std::string(e.msg()).rfind("open(/f): ", 0), 0u);
  }
}

TEST(Exception, CaughtByReferenceToBaseKeepsSubclassFields) {
  try {
    throw plat::SystemException("op", EPERM);
  } catch (const Exception& e) {
    // The cast works only because the handler catches by reference; catching by value would slice
    // off the error number.
    auto* sys = dynamic_cast<const plat::SystemException*>(&e);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->err(), EPERM);
  }
}

TEST(ExceptionText, TypePrefixAndFallback) {
  char buf[Exception::kMsgSize];
  // The fallback stands in for an empty message. Otherwise the type goes in front in brackets,
  // unless it is empty as for a plain Exception.
  EXPECT_STREQ(plat::exceptionText(buf, Exception(), "fallback"), "fallback");
  EXPECT_STREQ(plat::exceptionText(buf, plat::TimedOut("x"), "fb"), "[TimedOut] x");
  EXPECT_STREQ(plat::exceptionText(buf, Exception("plain"), "fb"), "plain");
}

TEST(ProtocolError, PrefixAndFormattedForm) {
  EXPECT_STREQ(plat::ProtocolError("bad").msg(), "Protocol error: bad");
  EXPECT_STREQ(plat::ProtocolError("bad", false).msg(), "bad");
  EXPECT_STREQ(plat::ProtocolError(nullptr, true).msg(), "Protocol error: ");
  auto e = PLAT_PROTOCOL_ERROR("Invalid fops server version %d", 3);
  EXPECT_STREQ(e.msg(), "Protocol error: Invalid fops server version 3");
  EXPECT_STREQ(e.type(), "ProtocolError");
}

TEST(Exception, FixedTypeNames) {
  plat::DynamicFnLoadFailed d("libpam.so.0", "pam_start");
  EXPECT_STREQ(d.msg(), "Function pam_start not found in libpam.so.0 library");
  EXPECT_STREQ(d.type(), "DynamicFnLoadFailed");
  rdr::EndOfStream eos("End of file");
  EXPECT_STREQ(eos.msg(), "End of file");
  EXPECT_STREQ(eos.type(), "EndOfStream");
}

}  // namespace
