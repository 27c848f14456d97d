#pragma once

#include "plat/Json.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace hostedremoteaccess {

// The account's user record ("/authentication/1.1/credentials/me"). Copies
// share the contact data and settings objects.
struct UserData {
  plat::String id;
  plat::String email;
  // The answer's "ETag", sent back as "If-Match" when the details change.
  plat::String etag;
  // Some address of the account is not confirmed yet.
  bool unconfirmed = false;
  // "firstName", "lastName", "phone", "country"; may be null.
  plat::SharedPtr<plat::JsonObject> contactData;
  plat::SharedPtr<plat::JsonObject> settings;
  plat::StringSet products;

  // A contact member's text, or null when there is none.
  plat::String firstName() const { return contact("firstName"); }
  plat::String lastName() const { return contact("lastName"); }
  plat::String phone() const { return contact("phone"); }
  plat::String country() const { return contact("country"); }
  void setFirstName(const char* text) { setContact("firstName", text); }
  void setLastName(const char* text) { setContact("lastName", text); }
  void setPhone(const char* text) { setContact("phone", text); }
  void setCountry(const char* text) { setContact("country", text); }

  plat::String contact(const char* name) const;
  // Makes the contact data when there is none.
  void setContact(const char* name, const char* text);

  // Reads the answer's body: "id" and "emails" are required; without
  // "primaryEmail" the e-mail is loginName. With no first or last name in
  // the contact data, a display name gives its first two words. A missing
  // required member or one of another kind throws plat::Exception.
  static UserData fromJson(const plat::JsonObject& body, const char* etag, const char* loginName,
                           const char* displayName);
};

}  // namespace hostedremoteaccess
