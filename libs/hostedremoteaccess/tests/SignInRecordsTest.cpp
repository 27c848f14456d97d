// The readers of the sign-in answers: the 202 factor list and the user
// record, and the account texts' checks.
#include <gtest/gtest.h>

#include <string>

#include "JsonHelpers.h"
#include "hostedremoteaccess/SecondFactorRequest.h"
#include "hostedremoteaccess/SignInOperations.h"
#include "hostedremoteaccess/UserData.h"
#include "plat/Exception.h"
#include "plat/Time.h"

namespace {

using hostedremoteaccess::SecondFactorRequest;
using hostedremoteaccess::SignInOperations;
using hostedremoteaccess::UserData;
using hratest::object;
using Factor = SecondFactorRequest::Factor;

std::string answer(const std::string& factors) {
  return R"({"preAuthenticatedToken":"pre","expiresAt":"2026-01-02T03:04:05Z","secondFactors":[)" +
         factors + "]}";
}

// Each factor list as a row: the factors read ("" when the answer fails).
TEST(SecondFactorRequestTest, FactorListsAsATable) {
  struct Row {
    const char* name;
    std::string factors;
    std::string read;  // "type:id:detail ..."; "error" when refused
  } rows[] = {
      {"TOTP with its name", R"({"type":"TOTP","id":"t","factorName":"Phone"})", "0:t:Phone"},
      {"backup codes",
       R"({"type":"BACKUP_CODES","id":"b","codesCreatedAt":"2025-01-01T00:00:00Z","codeDigits":8})",
       "1:b:8"},
      {"device approval", R"({"type":"DEVICE_AUTH","id":"d","factorName":"a@b.c"})", "2:d:a@b.c"},
      {"all types unknown", R"({"type":"SMS","id":"s"},{"type":"U2F","id":"u","x":1})", ""},
      {"unknown ones skipped",
       R"({"type":"SMS","id":"s"},{"type":"TOTP","id":"t","factorName":"P"})", "0:t:P"},
      {"codeDigits 0",
       R"({"type":"BACKUP_CODES","id":"b","codesCreatedAt":"2025-01-01T00:00:00Z","codeDigits":0})",
       "error"},
      {"codeDigits 101",
       R"({"type":"BACKUP_CODES","id":"b","codesCreatedAt":"2025-01-01T00:00:00Z","codeDigits":101})",
       "error"},
      {"codeDigits 100",
       R"({"type":"BACKUP_CODES","id":"b","codesCreatedAt":"2025-01-01T00:00:00Z","codeDigits":100})",
       "1:b:100"},
      {"backup without its time", R"({"type":"BACKUP_CODES","id":"b","codeDigits":8})", "error"},
      {"TOTP without a name", R"({"type":"TOTP","id":"t"})", "error"},
      {"no id", R"({"type":"TOTP","factorName":"P"})", "error"},
      {"an element that is not an object", R"("TOTP")", "error"},
      {"no type", R"({"id":"t"})", "error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string read;
    try {
      SecondFactorRequest r = SecondFactorRequest::fromJson(*object(answer(row.factors)), 0);
      for (const Factor& f : r.factors) {
        if (!read.empty()) read += " ";
        read += std::to_string(f.type) + ":" + f.id.c_str() + ":";
        if (f.type == Factor::TOTP) read += f.totpName.c_str();
        if (f.type == Factor::BACKUP) read += std::to_string(f.backupDigits);
        if (f.type == Factor::DEVICE_AUTH) read += f.emailAddress.c_str();
        if (f.type != Factor::BACKUP) EXPECT_EQ(f.backupDigits, -1);
        if (f.type != Factor::BACKUP) EXPECT_EQ(f.backupGeneratedAt, -1);
      }
      EXPECT_STREQ(r.preAuthenticatedToken.get(), "pre");
    } catch (const plat::Exception&) {
      read = "error";
    }
    EXPECT_EQ(read, row.read);
  }
  for (const char* body :
       {R"({"expiresAt":"2026-01-02T03:04:05Z","secondFactors":[]})",
        R"({"preAuthenticatedToken":"p","secondFactors":[]})",
        R"({"preAuthenticatedToken":"p","expiresAt":"2026-01-02T03:04:05Z"})",
        R"({"preAuthenticatedToken":7,"expiresAt":"2026-01-02T03:04:05Z","secondFactors":[]})"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(SecondFactorRequest::fromJson(*object(body), 0), plat::Exception);
  }
}

// With the server's clock 60 s behind, the request ends 60 s later on ours.
TEST(SecondFactorRequestTest, ExpiryIsOnTheLocalClock) {
  const int64_t offset = 60 * plat::kTicksPerSecond;
  SecondFactorRequest r = SecondFactorRequest::fromJson(*object(answer("")), offset);
  EXPECT_EQ(r.expiresAt, plat::makeTime(2026, 1, 2, 3, 4, 5) + offset);
  SecondFactorRequest copy = r;
  EXPECT_STREQ(copy.preAuthenticatedToken.get(), "pre");
  EXPECT_NE(copy.preAuthenticatedToken.get(), r.preAuthenticatedToken.get()) << "a copy of its own";
}

TEST(UserDataTest, RecordsAsATable) {
  struct Row {
    const char* name;
    const char* body;
    const char* displayName;
    std::string read;  // "email first last flags"; "error" when refused
  } rows[] = {
      {"whole",
       R"({"id":"u","primaryEmail":"a@b.c","emails":[{"confirmed":true}],"contactData":{"firstName":"A","lastName":"B","phone":"1"},"settings":{"x":1},"products":["enterprise"]})",
       "", "a@b.c A B enterprise"},
      {"no primaryEmail: the login name", R"({"id":"u","emails":[]})", "", "login@x.y   "},
      {"no emails", R"({"id":"u","primaryEmail":"a@b.c"})", "", "error"},
      {"no id", R"({"primaryEmail":"a@b.c","emails":[]})", "", "error"},
      {"primaryEmail not a text", R"({"id":"u","primaryEmail":3,"emails":[]})", "", "error"},
      {"an address unconfirmed", R"({"id":"u","emails":[{"confirmed":true},{"confirmed":"yes"}]})",
       "", "login@x.y   unconfirmed"},
      {"confirmed missing", R"({"id":"u","emails":[{}]})", "", "login@x.y   unconfirmed"},
      {"display name of three words", R"({"id":"u","emails":[]})", "Ann Maria Smith",
       "login@x.y Ann Maria "},
      {"display name of one word", R"({"id":"u","emails":[]})", "Ann", "login@x.y Ann  "},
      {"display name with a name in the contact data",
       R"({"id":"u","emails":[],"contactData":{"lastName":"Own"}})", "Ann Smith",
       "login@x.y  Own "},
      {"contact member not a text", R"({"id":"u","emails":[],"contactData":{"firstName":5}})", "",
       "login@x.y   "},
      {"products not texts", R"({"id":"u","emails":[],"products":[1]})", "", "error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string read;
    try {
      UserData u = UserData::fromJson(*object(row.body), "\"e1\"", "login@x.y", row.displayName);
      read = std::string(u.email.c_str()) + " " + u.firstName().c_str() + " " +
             u.lastName().c_str() + " ";
      for (const plat::String& p : u.products) read += p.c_str();
      if (u.unconfirmed) read += "unconfirmed";
      EXPECT_STREQ(u.etag.c_str(), "\"e1\"");
    } catch (const plat::Exception&) {
      read = "error";
    }
    EXPECT_EQ(read, row.read);
  }
}

TEST(UserDataTest, CopiesShareTheContactData) {
  UserData a = UserData::fromJson(*object(R"({"id":"u","emails":[]})"), nullptr, "l@x.y", "");
  EXPECT_TRUE(a.phone().isNull());
  a.setPhone("123");
  UserData b = a;
  b.setCountry("NZ");
  EXPECT_STREQ(a.country().c_str(), "NZ");
  EXPECT_STREQ(b.phone().c_str(), "123");
}

TEST(SignInChecksTest, SlugsAndAddresses) {
  for (const char* good : {"abc", "a-b_c", "ABC123", "012345678901234567890123456789"})
    EXPECT_TRUE(SignInOperations::isValidSlug(good)) << good;
  for (const char* bad : {"ab", "a b c", "abc/..", "0123456789012345678901234567890", "", "ab.c"})
    EXPECT_FALSE(SignInOperations::isValidSlug(bad)) << bad;
  for (const char* good : {"a@b.c", "x@y@z.org", "a.b@c.d"})
    EXPECT_TRUE(SignInOperations::isValidEmail(good)) << good;
  for (const char* bad : {"@b.c", "abc", "a@bc", "a.b@c", ""})
    EXPECT_FALSE(SignInOperations::isValidEmail(bad)) << bad;
}

}  // namespace
