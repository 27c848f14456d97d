#include "qvauth/AuthExceptions.h"

#include "loc/Localize.h"
#include "qvauth/QvauthStrings.h"

namespace qvauth {

namespace {

RegisterStrings gRegister;

constexpr const char* kCancelled = "Authentication cancelled";

}  // namespace

AuthCancelled::AuthCancelled() : ConnClose(kCancelled, "AuthCancelled", 0, kCancelled) {}
AuthCancelled::~AuthCancelled() = default;

AuthFailure::AuthFailure(const char* text) : ConnClose(text, "AuthFailure", kAuth) {}
AuthFailure::~AuthFailure() = default;

AuthError::AuthError(const char* text) : ConnClose(text, "AuthError", kAuth) {}
AuthError::~AuthError() = default;

AuthDenied::AuthDenied(const char* text) : ConnClose(text, "AuthDenied", kAuth) {}
AuthDenied::~AuthDenied() = default;

TooManySecFail::TooManySecFail(const char* text) : ConnClose(text, "TooManySecFail", kAuth) {}
TooManySecFail::~TooManySecFail() = default;

NoMatchingAuthMethods::NoMatchingAuthMethods()
    : ConnClose(LOC_TEXT("qvauth_no_matching_auth_methods"), "NoMatchingAuthMethods", kConfig) {}
NoMatchingAuthMethods::~NoMatchingAuthMethods() = default;

}  // namespace qvauth
