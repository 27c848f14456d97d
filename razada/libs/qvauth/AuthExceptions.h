#pragma once

#include "rfb/ConnClose.h"

namespace qvauth {

// The user cancelled an authentication prompt.
class AuthCancelled : public rfb::ConnClose {
 public:
  AuthCancelled();
  ~AuthCancelled() override;
};

// The credentials were refused.
class AuthFailure : public rfb::ConnClose {
 public:
  explicit AuthFailure(const char* text);
  ~AuthFailure() override;
};

// Authentication could not be carried out.
class AuthError : public rfb::ConnClose {
 public:
  explicit AuthError(const char* text);
  ~AuthError() override;
};

// Authenticated, but without any access right.
class AuthDenied : public rfb::ConnClose {
 public:
  explicit AuthDenied(const char* text);
  ~AuthDenied() override;
};

class TooManySecFail : public rfb::ConnClose {
 public:
  explicit TooManySecFail(const char* text);
  ~TooManySecFail() override;
};

// None of the methods the server offered is one this client may use.
class NoMatchingAuthMethods : public rfb::ConnClose {
 public:
  NoMatchingAuthMethods();
  ~NoMatchingAuthMethods() override;
};

}  // namespace qvauth
