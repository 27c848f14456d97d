// The sign-in exchanges against the cloud double's authentication service:
// each exchange as a row (requests, bodies, answer, state, credentials,
// callback, log), the error table, second factors and device authorisation
// on the test's clock, and the secrets kept out of logs and files.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "SignInCloud.h"
#include "hosted/HostedException.h"
#include "hosted/HostedRequest.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/SignInOperations.h"
#include "http/native/NativeHttpClient.h"
#include "os/Folders.h"
#include "os/PersistentStore.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace {

using hosted::HostedException;
using hosted::test::ParamScope;
using namespace hostedremoteaccess;
using Factor = SecondFactorRequest::Factor;

// Recorded paths are reported relative to this prefix and the error rules are built from it, so
// "/auth/authentication/1.1/sessions" is written "/sessions" in the expected lists.
constexpr const char* kAuthPath = "/auth/authentication/1.1";

// Each report of the operations as one line of text.
struct Owner : SignInOpsCallback, SignInOpsSsoCallback {
  void accountLookedUp(const LookupResult& r) override {
    std::string t = "looked up " + std::string(r.id ? r.id.get() : "<none>") +
                    (r.partiallySignedUp ? " dormant" : "");
    for (const plat::String& p : r.products) t += std::string(" ") + p.c_str();
    add(t);
  }
  void signInSucceeded(const UserData* user, const plat::StringSet* products, int64_t) override {
    // A null user is a success without a user record, which sign-ins that skip the record,
    // accepted terms and updated settings all report as plain "signed in".
    if (!user) return add("signed in");
    add(std::string("signed in ") + user->email.c_str() + " " + user->firstName().c_str() + " " +
        user->lastName().c_str() + (user->unconfirmed ? " unconfirmed" : ""));
    // Kept because later steps send this very record back, including its etag. A success with a
    // null user leaves it untouched.
    lastUser = *user;
    // Whenever a user record is reported, the product set has to come with it.
    EXPECT_TRUE(products);
  }
  void secondFactorsRequired(const SecondFactorRequest& r) override {
    // Copied whole, since tests take the pre-authenticated token and the factors from it long
    // after this callback.
    request = r;
    add("factors " + std::to_string(r.factors.size()));
  }
  void signInFailed(const HostedException& e) override {
    add(std::string("failed ") + e.getErrorCode());
    lastError = e.msg();
  }
  // One provider lookup makes two reports, this one and then ssoProviderFound, so it adds two
  // entries to the list.
  void identityProviderFound() override { add("idp"); }
  void ssoProviderFound(const char* issuer) override { add(std::string("sso ") + issuer); }
  void signInSsoIdPFailed(const HostedException& e) override {
    add(std::string("sso failed ") + e.getErrorCode());
  }
  // All reports pass through here, which makes the state check apply to each of them: the
  // operations must have gone back to IDLE before they call their owner, so that the owner may
  // start the next operation from inside the callback.
  void add(const std::string& e) {
    // The operations are idle whenever their owner hears from them.
    if (ops) EXPECT_EQ(ops->state(), SignInOperations::IDLE) << e;
    events.push_back(e);
  }

  // Not owned. Null switches the state check off, which is needed before the operations exist and
  // once they are deleted.
  SignInOperations* ops = nullptr;
  std::vector<std::string> events;
  std::string lastError;
  SecondFactorRequest request;
  UserData lastUser;
};

// The facts behind the metadata checks: "1.2.3 (r4)" with the name "qtmconnect" must be sent as
// "qtmconnect/1.2.3", and the device name is left unset so that its absence from the body can be
// checked.
DeviceDescription testDevice() {
  DeviceFacts f;
  f.computerName = plat::String("Test Computer");
  f.hostName = plat::String("test-host");
  f.osVersion = plat::String("Debian 12");
  f.appName = plat::String("qtmconnect");
  f.productVersion = plat::String("1.2.3 (r4)");
  return DeviceDescription(f);
}

// A fixed id, so that the deviceId member of a request can be compared as text. A default
// plat::Uuid() is what tests pass to have that member left out.
plat::Uuid deviceId() {
  plat::Uuid id;
  plat::Uuid::parse(id, "00112233-4455-6677-8899-aabbccddeeff");
  return id;
}

std::string text(const plat::SharedPtr<plat::JsonValue>& v) { return v->asString().c_str(); }

// Whether the operations logged the line. An error's message starts with
// its kind: "Error looking up account: The email is invalid" matches
// "Error looking up account: Hosted Application error: The email is invalid".
bool logged(const plat::test::LogCapture& log, const std::string& text) {
  // Splits the expected line after its first ": ". With "Error looking up account: The email is
  // invalid" the head is "Error looking up account: " and the tail "The email is invalid", and
  // whatever lies between the two in the logged line is ignored.
  const size_t colon = text.find(": ");
  const std::string head = colon == std::string::npos ? text : text.substr(0, colon + 2);
  // Without a colon the tail is empty and the head is the whole text, so such an expectation also
  // matches a longer line that begins with it.
  const std::string tail = colon == std::string::npos ? "" : text.substr(colon + 2);
  // The length test comes first because the compare at the end subtracts the tail's size from the
  // line's. It also keeps head and tail from overlapping in a short line.
  for (const std::string& line : log.textsFrom("SignInOperations"))
    if (line == text ||
        (line.size() >= head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0))
      return true;
  return false;
}

// The member names of an object, in order.
std::string keys(const plat::JsonObject& object) {
  // The order is kept as sent, so an expected "email,password,product" fails if the members are
  // written in another order.
  std::string out;
  for (const plat::JsonMember& m : object.members())
    out += (out.empty() ? "" : ",") + std::string(m.name.c_str());
  return out;
}

// The member names of a recorded request's JSON body, or "-".
std::string bodyKeys(const plat::JsonObject& entry) {
  // A request without a body has no "body" member, and the "-" returned then cannot be confused
  // with an empty object, which gives an empty string.
  plat::SharedPtr<plat::JsonValue> body = entry.find("body");
  return body ? keys(body->asObject()) : "-";
}

std::string header(const plat::JsonObject& entry, const char* name) {
  // The double records headers as a list of [name, value] pairs. Names are compared without regard
  // to case, as HTTP requires, and the first match wins; a header that was not sent gives an empty
  // string.
  const plat::JsonArray& headers = entry.get("headers")->asArray();
  for (int i = 0; i < headers.size(); i++) {
    const plat::JsonArray& pair = headers.get(i)->asArray();
    if (strcasecmp(pair.get(0)->asString().c_str(), name) == 0) return text(pair.get(1));
  }
  return "";
}

// SignInCloud supplies the double, the HTTP client, the capabilities client, the credentials and
// the clock. GoogleTest builds a new fixture for each test, so stored sessions and recorded
// requests pass from row to row within a test but not between tests.
class SignInTest : public ::testing::Test, protected hratest::SignInCloud {
 protected:
  void SetUp() override {
    // Has to come first, because the operations are built on the credentials it sets up.
    startCloud();
    ops = std::make_unique<SignInOperations>(*creds, &owner, testDevice());
    ops->setSsoCallback(&owner);
    // Set last, once the object exists; from here on each report is checked against the IDLE
    // state.
    owner.ops = ops.get();
  }
  // The operations were built on *creds, so they are destroyed before the credentials.
  void TearDown() override {
    ops.reset();
    creds.reset();
    caps.reset();
  }

  void control(const std::string& json) { cloud.control(json); }
  // Turns the loop until the owner has heard n reports in all and the
  // credentials' own session deletions have ended. The test's clock stands
  // still: timers fire only when the test moves it.
  void waitForEvents(size_t n) {
    // n is a total since the list was last cleared, not a number of new reports. Waiting for the
    // deletions too lets a following sent() see the "DELETE /sessions/me" of a replaced session. A
    // failed ASSERT here leaves this helper, not the calling test.
    ASSERT_TRUE(client->runUntil([&] {
      return owner.events.size() >= n && creds->pendingDeletions() == 0;
    })) << "waited for "
        << n << " reports, heard: " << joined(owner.events);
  }
  // Returns as soon as the state is reached, with the rest of the exchange still open, so that a
  // test can cancel, re-send or move the clock in the middle of it.
  void waitForState(SignInOperations::State s) {
    ASSERT_TRUE(client->runUntil([&] { return ops->state() == s; }))
        << "waited for state " << s << ", in " << ops->state();
  }
  static std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " | ") + s;
    return out;
  }
  // The authentication requests since the last call, as "METHOD path".
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // Entry i of this list is the full record behind line i of the returned texts. Each call
    // replaces it, so headers and bodies must be read before the next call.
    last.clear();
    // Reading also clears the double's record. Tests use this to throw away the requests of their
    // preparation by calling sent() and ignoring the result.
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"requests","clear":true})");
    plat::SharedPtr<plat::JsonArray> list = reply->getArray("requests");
    for (int i = 0; i < list->size(); i++) {
      plat::SharedPtr<plat::JsonObject> e = plat::JsonValue::objectPtr(list->get(i));
      std::string raw = text(e->get("rawPath"));
      // Requests outside the authentication service are left out and so do not disturb the
      // expected lists.
      if (raw.compare(0, 5, "/auth") != 0) continue;
      // The raw path keeps its query and percent-encoding, which is how the rows can tell
      // "nobody%2Bx%40example.com" from an address whose plus sign was sent unescaped.
      out.push_back(text(e->get("method")) + " " + raw.substr(strlen(kAuthPath)));
      last.push_back(e);
    }
    return out;
  }
  // Signs in the user with factors and chooses device approval: the
  // message is sent and the first poll waits for the clock.
  void startDeviceApproval() {
    // waitForEvents counts from the last clearing, so reports heard earlier have to be added in.
    const size_t before = owner.events.size();
    ops->signIn("factors@example.com", "factor pass", true, deviceId());
    waitForEvents(before + 1);
    // A copy, because the owner's request is overwritten by the next report of factors.
    const SecondFactorRequest r = owner.request;
    // Element 2 is the device factor in the double's answer for this user. It takes no code, hence
    // the null, and the operations then go on by themselves to sending the message.
    ops->signInContinue(nullptr, r.preAuthenticatedToken.get(), r.factors[2], nullptr, true,
                        deviceId());
    waitForState(SignInOperations::WAITING_TO_POLL);
  }
  void signInAnn(bool readUser = true) {
    ops->signIn("ann@example.com", "correct horse", readUser, deviceId());
    // The size is read after signIn has returned, so this relies on the report arriving from the
    // loop and not from within signIn.
    waitForEvents(owner.events.size() + 1);
    // Drops the sign-in's own requests, so that the test's first sent() starts with what it did
    // itself.
    sent();
  }

  Owner owner;
  std::unique_ptr<SignInOperations> ops;
  std::vector<plat::SharedPtr<plat::JsonObject>> last;
};

// Each exchange as a row: what reaches the service, in order (the first
// request's body members in order), what the owner hears, the log line and
// what the credentials hold afterwards.
TEST_F(SignInTest, EachExchangeAsARow) {
  // Registers the tokens and providers that the later rows present. The double recognises a token
  // by its text and maps it to an account.
  control(R"({"op":"auth","partialTokens":{"partial-1":"ann@example.com"},
      "ssoTokens":{"sso-1":"ann@example.com"},
      "identityProviders":{"email:ann@example.com":{"issuerUri":"https://idp.example/ann",
          "type":"OIDC","clientId":"client-1","scopes":["email","groups"],"products":["enterprise"]},
        "slug:front-office":{"issuerUri":"https://idp.example/fo","type":"OIDC","clientId":"c2"}}})");
  struct Row {
    const char* name;
    // Runs when its turn comes, not when the table is built, so it sees whatever the rows before
    // it have left behind.
    std::function<void()> start;
    // The complete list in order: an extra request fails the row just as a missing one does.
    std::vector<std::string> requests;
    std::string bodyKeys;
    std::string event;
    std::string log;
    std::string storedEmail;  // "-": nothing stored
  };
  // The client description as it appears with a device id. The row that passes an empty Uuid
  // spells its members out, because deviceId is then missing.
  const std::string description = "extended,deviceId,supportedFactors,scope,metadata";
  UserData update;
  // The order of the rows matters, since they share one set of credentials. The first password
  // sign-in finds nothing stored and deletes nothing; the next one replaces that session and ends
  // with "DELETE /sessions/me". A renewal keeps the session and deletes nothing, and the
  // registration follows the sign-out, so its sign-in has nothing to replace either.
  const std::vector<Row> rows = {
      {"lookup",
       [&] { ops->lookup("ann@example.com"); },
       {"GET /credentials?email=ann%40example.com"},
       "-",
       "looked up u-ann enterprise",
       "Looked up account, is Tolmar Rezuroz",
       "-"},
      {"lookup of a dormant account",
       [&] { ops->lookup("dormant@example.com"); },
       {"GET /credentials?email=dormant%40example.com"},
       "-",
       "looked up u-dormant dormant",
       "Looked up account, is dormant",
       "-"},
      {"lookup without an account (204)",
       [&] { ops->lookup("nobody+x@example.com"); },
       {"GET /credentials?email=nobody%2Bx%40example.com"},
       "-",
       "looked up <none>",
       "No account exists",
       "-"},
      {"password sign-in, no user record",
       [&] { ops->signIn("ann@example.com", "correct horse", false, plat::Uuid()); },
       {"POST /sessions"},
       "email,extended,supportedFactors,scope,metadata,password",
       "signed in",
       "Authenticated user successfully",
       "ann@example.com"},
      {"password sign-in with the user record",
       [&] { ops->signIn("ann@example.com", "correct horse", true, deviceId()); },
       {"POST /sessions", "GET /credentials/me", "DELETE /sessions/me"},
       "email," + description + ",password",
       "signed in ann@example.com Ann Smith",
       "User data read",
       "ann@example.com"},
      {"the stored session's user record",
       [&] { ops->readUser(); },
       {"GET /credentials/me"},
       "-",
       "signed in ann@example.com Ann Smith",
       "Reading user data...",
       "ann@example.com"},
      {"terms",
       [&] { ops->acceptTerms("u-ann"); },
       {"POST /credentials/u-ann/acceptTerms"},
       "product",
       "signed in",
       "Accepted terms",
       "ann@example.com"},
      {"contact details",
       [&] {
         // Uses the record that an earlier row read; the terms row in between reported a null user
         // and left it alone. The copy lives outside the table because the closure refers to it.
         update = owner.lastUser;
         update.setPhone("+64 21 000");
         ops->updateSettings(update);
       },
       {"PUT /credentials/u-ann/details"},
       "contactData,settings",
       "signed in",
       "Updated user settings",
       "ann@example.com"},
      {"partial token",
       [&] { ops->signInWithPartialToken("partial-1", deviceId()); },
       {"POST /sessions", "GET /credentials/me", "DELETE /sessions/me"},
       "partialToken," + description,
       "signed in ann@example.com Ann Smith",
       "User data read",
       "ann@example.com"},
      {"identity provider by e-mail",
       [&] { ops->lookupIdentityProvider("ann@example.com", true); },
       {"GET /identityProvidersByEmail/ann%40example.com"},
       "-",
       "idp | sso https://idp.example/ann",
       "Requesting SSO information with email 'ann@example.com' ...",
       "ann@example.com"},
      {"identity provider by slug",
       [&] { ops->lookupIdentityProvider("front-office", false); },
       {"GET /identityProvidersBySlug/front-office"},
       "-",
       "idp | sso https://idp.example/fo",
       "Requesting SSO information with slug 'front-office' ...",
       "ann@example.com"},
      {"SSO session",
       [&] { ops->createSsoSession("sso-1"); },
       {"POST /sessions", "GET /credentials/me", "DELETE /sessions/me"},
       "extended,scope,metadata,ssoAccessToken",
       "signed in ann@example.com Ann Smith",
       "Creating SSO session...",
       "ann@example.com"},
      {"SSO renewal",
       [&] { ops->renewSsoSession("sso-1"); },
       {"POST /sessions/me", "GET /credentials/me"},
       "ssoAccessToken",
       "signed in ann@example.com Ann Smith",
       "Refresh credentials...",
       "ann@example.com"},
      {"sign-out", [&] { ops->signOut(); }, {"DELETE /sessions/me"}, "-", "", "Signed out", "-"},
      {"registration, then its sign-in",
       [&] {
         // The first name is what puts contactData into the body. The sign-in that follows is
         // started by signUp itself, and the owner hears one report for both requests.
         UserData user;
         user.email = plat::String("new@example.com");
         user.setFirstName("New");
         ops->signUp(user, "a long password");
       },
       {"POST /credentials", "POST /sessions"},
       "email,password,product,contactData",
       "signed in",
       "Signed up",
       "new@example.com"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Makes waitForEvents(1) below count this row's report alone.
    owner.events.clear();
    // A new capture for each row, so that a line logged by an earlier row cannot satisfy this one.
    plat::test::LogCapture log("SignInOperations");
    row.start();
    if (row.event.empty()) {
      // Sign-out reports nothing: it is over when the session is deleted.
      ASSERT_TRUE(client->runUntil([&] { return creds->pendingDeletions() == 0; }));
      EXPECT_TRUE(owner.events.empty()) << joined(owner.events);
    } else {
      // A provider lookup is expected to give "idp | sso ..." although one report is awaited, so
      // both reports must be made before the loop looks at the condition again.
      waitForEvents(1);
      EXPECT_EQ(joined(owner.events), row.event);
    }
    EXPECT_EQ(ops->state(), SignInOperations::IDLE);
    // Must run before the body check, because it is this call that fills last.
    EXPECT_EQ(sent(), row.requests);
    if (!last.empty()) EXPECT_EQ(bodyKeys(*last[0]), row.bodyKeys);
    EXPECT_TRUE(logged(log, row.log)) << joined(log.textsFrom("SignInOperations"));
    const CredentialsRecord& stored = creds->get();
    // A missing e-mail stands for empty credentials. When there is one, the session and its token
    // must be there as well.
    EXPECT_EQ(stored.email ? std::string(stored.email.get()) : "-", row.storedEmail);
    if (stored.email) {
      EXPECT_FALSE(stored.sessionToken.isNull());
      EXPECT_TRUE(stored.session);
    }
  }
}

// What the rows above leave to the details: headers, values and flags.
TEST_F(SignInTest, RequestsCarryTheirTokensHeadersAndValues) {
  // The session is made without reading the user, so the GET that follows belongs to readUser
  // alone.
  signInAnn(false);
  const std::string token = creds->get().sessionToken.get();
  ops->readUser();
  waitForEvents(2);
  ASSERT_EQ(sent(), std::vector<std::string>{"GET /credentials/me"});
  EXPECT_EQ(header(*last[0], "Authorization"), "Bearer " + token);
  // The quotes are part of the etag and have to survive unchanged, since the same text is expected
  // in If-Match.
  EXPECT_STREQ(owner.lastUser.etag.c_str(), "\"u-ann-1\"");
  EXPECT_STREQ(owner.lastUser.id.c_str(), "u-ann");
  EXPECT_FALSE(creds->get().requiresTerms);

  // The record's etag goes back as If-Match; a stale one is refused.
  UserData user = owner.lastUser;
  // The first update succeeds and changes the record at the service, so its etag moves on. The
  // second sends the same copy with the old etag and is refused, which shows that updateSettings
  // does not refresh the caller's record.
  ops->updateSettings(user);
  waitForEvents(3);
  sent();
  EXPECT_EQ(header(*last[0], "If-Match"), "\"u-ann-1\"");
  ops->updateSettings(user);
  waitForEvents(4);
  EXPECT_EQ(owner.events.back(), "failed HTTPPreconditionFailed");
  sent();

  // The client description: the device id, the factors and the metadata.
  ops->signIn("ann@example.com", "correct horse", false, deviceId());
  waitForEvents(5);
  sent();
  const plat::JsonObject& body = last[0]->get("body")->asObject();
  EXPECT_EQ(text(body.get("deviceId")), "00112233-4455-6677-8899-aabbccddeeff");
  // Each name is followed by a space, so the expected text ends with one. The order in which the
  // factors are offered is checked too.
  std::string factors;
  for (const plat::String& f : body.get("supportedFactors")->asArray().toStrings())
    factors += std::string(f.c_str()) + " ";
  EXPECT_EQ(factors, "TOTP BACKUP_CODES DEVICE_AUTH ");
  const plat::JsonObject& meta = body.get("metadata")->asObject();
  EXPECT_EQ(text(meta.get("appName")), "qtmconnect/1.2.3");
  EXPECT_EQ(text(meta.get("machineName")), "test-host");
  EXPECT_EQ(text(meta.get("osName")), "Debian 12");
  EXPECT_FALSE(meta.find("deviceName")) << "unknown texts are left out";

  // A user of another product must accept the terms; an unconfirmed
  // address is reported.
  ops->signIn("other@example.com", "other pass", true, plat::Uuid());
  waitForEvents(6);
  // Three spaces: one before each of the two empty names and one that belongs to " unconfirmed".
  EXPECT_EQ(owner.events.back(), "signed in other@example.com   unconfirmed");
  EXPECT_TRUE(creds->get().requiresTerms);
  sent();

  // Registration with _SendVerificationEmail off says so.
  ParamScope noMail(sendVerificationEmailParam(), "0");
  UserData fresh;
  fresh.email = plat::String("quiet@example.com");
  ops->signUp(fresh, "a long password");
  waitForEvents(7);
  sent();
  ASSERT_FALSE(last.empty());
  // No contactData this time, because no name was given, while the switched-off mail adds a member
  // of its own.
  EXPECT_EQ(bodyKeys(*last[0]), "email,password,product,sendVerificationEmail");
  EXPECT_EQ(bodyKeys(*last[1]), "email,extended,supportedFactors,scope,metadata,password")
      << "the sign-in after registration sends no device id";

  // The provider's answer.
  control(R"({"op":"auth","identityProviders":{"slug:abc":{"issuerUri":"https://idp/x",
      "type":"OIDC","clientId":"id-x"}}})");
  ops->lookupIdentityProvider("abc", false);
  // Nine and not eight, because the lookup reports twice: entry 7 is "idp" and entry 8 the issuer.
  waitForEvents(9);
  EXPECT_EQ(owner.events[7], "idp");
  EXPECT_EQ(owner.events[8], "sso https://idp/x");
  EXPECT_STREQ(ops->issuerUri(), "https://idp/x");
  EXPECT_STREQ(ops->clientId(), "id-x");
  // The provider's answer had no scopes, which reads as an empty string and not as null.
  EXPECT_STREQ(ops->scopes(), "");

  // Before any lookup the issuer is OidcIdentityProviderUrl's.
  ParamScope issuer(oidcIdentityProviderUrlParam(), "https://idp.example/configured");
  // A second object on the same credentials, needed because ops already holds the issuer of the
  // lookup above.
  SignInOperations configured(*creds, &owner, testDevice());
  EXPECT_STREQ(configured.issuerUri(), "https://idp.example/configured");
}

// The error table: each failure reaches the owner with its code.
TEST_F(SignInTest, FailuresAsRows) {
  // Accounts that produce failures without a rule: one whose record has no e-mail addresses, and
  // one whose SSO sign-in runs into a conflict with an existing account.
  control(R"({"op":"auth","users":{"noemails@example.com":{"password":"pw pw pw pw",
      "id":"u-ne","products":["enterprise"],"noEmails":true}},
      "ssoTokens":{"sso-taken":"taken@example.com"}})");
  control(R"({"op":"auth","users":{"taken@example.com":{"password":null,"id":"u-t",
      "ssoConflict":true}}})");
  const std::string sessions = std::string(kAuthPath) + "/sessions";
  // Failures of one node are the caller's at once.
  ParamScope one(hostedCapsMaxAttemptsParam(), "1");
  // A row with a rule makes the double give a prepared answer; a row without one relies on the
  // double's own checks. An empty log text means that the log is not checked.
  struct Row {
    const char* name;
    std::string rule;  // a rule of the double for this row, or empty
    std::function<void()> start;
    std::string event;
    std::string log;
  };
  // Some rows fix how an answer is read. The code PasswordIncorrect counts for nothing with status
  // 500, which stays HTTPInternalServerError. With two invalid fields, password listed first and
  // email second, the result is still AUTHInvalidEmail. A 201 without the token header is a failed
  // sign-in, reported as JSON.
  const std::vector<Row> rows = {
      {"wrong e-mail", "", [&] { ops->signIn("nobody@example.com", "x", true, deviceId()); },
       "failed AUTHForbiddenEmail", "Error authenticating user: No account with that email exists"},
      {"wrong password", "", [&] { ops->signIn("ann@example.com", "wrong", true, deviceId()); },
       "failed AUTHForbiddenPasswd", "Error authenticating user: Password incorrect"},
      {"disabled user", "",
       [&] { ops->signIn("disabled@example.com", "disabled pass", true, deviceId()); },
       "failed AUTHUserDisabled", "Error authenticating user: The user account has been disabled"},
      {"PasswordIncorrect with 500",
       R"({"op":"rule","path":")" + sessions +
           R"(","status":500,"json":{"errors":[{"code":"PasswordIncorrect"}]},"times":1})",
       [&] { ops->signIn("ann@example.com", "correct horse", true, deviceId()); },
       "failed HTTPInternalServerError", ""},
      {"field email before password",
       R"({"op":"rule","path":")" + sessions +
           R"(","status":400,"json":{"errors":[{"code":"Invalid","field":"password"},{"code":"Invalid","field":"email"}]},"times":1})",
       [&] { ops->signIn("ann@example.com", "correct horse", true, deviceId()); },
       "failed AUTHInvalidEmail", "Error authenticating user: The email is invalid"},
      {"field password",
       R"({"op":"rule","path":")" + sessions +
           R"(","status":400,"json":{"errors":[{"code":"Invalid","field":"password"}]},"times":1})",
       [&] { ops->signIn("ann@example.com", "correct horse", true, deviceId()); },
       "failed AUTHInvalidPasswd", ""},
      {"no token header",
       R"({"op":"rule","path":")" + sessions + R"(","status":201,"json":{"id":"s"},"times":1})",
       [&] { ops->signIn("ann@example.com", "correct horse", true, deviceId()); }, "failed JSON",
       "Error processing response: Expected token in sign-in response"},
      {"user record without emails", "",
       [&] { ops->signIn("noemails@example.com", "pw pw pw pw", true, deviceId()); }, "failed JSON",
       ""},
      {"lookup: bad e-mail", "", [&] { ops->lookup("not-an-email"); }, "failed AUTHInvalidEmail",
       "Error looking up account: The email is invalid"},
      {"lookup: no users",
       R"({"op":"rule","path":")" + std::string(kAuthPath) +
           R"(/credentials","status":200,"json":{"users":[]},"times":1})",
       [&] { ops->lookup("ann@example.com"); }, "failed JSON", ""},
      {"registration: e-mail taken", "",
       [&] {
         // Ann already exists in the double, so the address is refused while the password is long
         // enough; the next registration row turns this round with a free address.
         UserData u;
         u.email = plat::String("ann@example.com");
         ops->signUp(u, "a long password");
       },
       "failed AUTHEmailTaken",
       "Error registering account: The email address is already registered"},
      {"registration: short password", "",
       [&] {
         UserData u;
         u.email = plat::String("short@example.com");
         ops->signUp(u, "short");
       },
       "failed AUTHInvalidPasswd", ""},
      {"SSO: e-mail taken", "", [&] { ops->createSsoSession("sso-taken"); },
       "failed AUTHEmailTaken",
       "Failed to sign in with SSO access token: The email address is already registered"},
      {"partial token refused", "", [&] { ops->signInWithPartialToken("nope", deviceId()); },
       "failed HTTPUnauthorized", ""},
      {"expired pre-authenticated token", "",
       [&] {
         // Built by hand, as no password step came before. The service does not know the token,
         // and the owner must hear that as a timeout.
         Factor totp;
         totp.type = Factor::TOTP;
         totp.id = plat::String("f-totp");
         ops->signInContinue("factors@example.com", "preauth-unknown", totp, "000000", true,
                             deviceId());
       },
       "failed AUTHTimedOut",
       "Error authenticating user's second factor: Timed out sending verification code"},
      {"terms without a session", "", [&] { ops->acceptTerms("u-ann"); }, "failed CAPSNoCreds",
       "Error updating data: " + std::string(CapsException("CAPSNoCreds").msg())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    owner.events.clear();
    // The rule is in place before the operation starts and answers once.
    if (!row.rule.empty()) control(row.rule);
    plat::test::LogCapture log("SignInOperations");
    row.start();
    waitForEvents(1);
    EXPECT_EQ(joined(owner.events), row.event);
    EXPECT_EQ(ops->state(), SignInOperations::IDLE);
    if (!row.log.empty()) {
      EXPECT_TRUE(logged(log, row.log)) << joined(log.textsFrom("SignInOperations"));
    }
    // Holds from row to row, and the last row depends on it: accepting terms must fail with
    // CAPSNoCreds because no session was left behind.
    EXPECT_FALSE(creds->get().email) << "nothing is stored after a failure";
    // Removes a rule that a row did not use up, which would otherwise answer a request of the next
    // row.
    control(R"({"op":"clearRules"})");
  }
  // The session made for the record that could not be read was deleted.
  sent();
  ops->signIn("noemails@example.com", "pw pw pw pw", true, deviceId());
  // Removes the report of the last row. This may follow signIn because its own report comes later,
  // from the loop.
  owner.events.clear();
  waitForEvents(1);
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /sessions", "GET /credentials/me",
                                              "DELETE /sessions/me"}));
  // The deletion must carry the token that the failed read used, which is the new session's, as
  // that one is not in the credentials.
  EXPECT_EQ(header(*last[2], "Authorization"), header(*last[1], "Authorization"));
}

// A refused session and a closed port reach the owner as they are.
TEST_F(SignInTest, ARevokedSessionAndAClosedPort) {
  signInAnn(false);
  // Answers one request only, so the sign-in further down does not meet it.
  control(R"({"op":"rule","path":"/auth/authentication/1.1/credentials/me","status":401,
      "json":{"errors":[{"code":"TokenRevoked"}]},"times":1})");
  ops->readUser();
  waitForEvents(2);
  EXPECT_EQ(owner.events.back(), "failed HTTPUnauthorized");
  // A refused session is of no further use, so the stored e-mail has to go with it.
  EXPECT_FALSE(creds->get().email) << "a revoked session is wiped";

  // A port where nothing listens (kept-alive connections to the double
  // would outlive closing its own).
  ParamScope one(hostedCapsMaxAttemptsParam(), "1");
  // Replaces the address that the client had recorded for the service, so that the next sign-in
  // tries to connect to a port that refuses.
  caps->recordUri(0, "https://127.0.0.1:1/auth", 300, CapsParams());
  ops->signIn("ann@example.com", "correct horse", true, deviceId());
  waitForEvents(3);
  EXPECT_EQ(owner.events.back(), "failed Network");
}

// A password, then a TOTP code: the 202 answer becomes the owner's request.
TEST_F(SignInTest, APasswordThenACodeSignsIn) {
  ops->signIn("factors@example.com", "factor pass", true, deviceId());
  waitForEvents(1);
  ASSERT_EQ(owner.events.back(), "factors 3");
  // A reference to the owner's field, not a copy. It stays valid through the refused code below,
  // because a failure report does not touch the request.
  const SecondFactorRequest& r = owner.request;
  EXPECT_EQ(r.factors[0].type, Factor::TOTP);
  EXPECT_STREQ(r.factors[0].totpName.c_str(), "Phone");
  EXPECT_EQ(r.factors[1].type, Factor::BACKUP);
  EXPECT_EQ(r.factors[1].backupDigits, 8);
  EXPECT_EQ(r.factors[1].backupGeneratedAt, plat::makeTime(2025, 2, 3, 4, 5, 6));
  EXPECT_EQ(r.factors[2].type, Factor::DEVICE_AUTH);
  EXPECT_STREQ(r.factors[2].emailAddress.c_str(), "factors@example.com");
  // Times are in ticks. The token is expected to last about 600 seconds, and ten seconds on either
  // side allow for the time the test takes.
  const int64_t left = r.expiresAt - plat::timeNow();
  EXPECT_GT(left, 590 * plat::kTicksPerSecond);
  EXPECT_LT(left, 610 * plat::kTicksPerSecond);
  sent();

  const std::string token = r.preAuthenticatedToken.get();
  // A wrong code does not end the attempt: the same token is used again below with the backup code
  // and is accepted.
  ops->signInContinue(nullptr, token.c_str(), r.factors[0], "111111", true, deviceId());
  waitForEvents(2);
  EXPECT_EQ(owner.events.back(), "failed AUTHForbiddenCode");
  ops->signInContinue("factors@example.com", token.c_str(), r.factors[1], "87654321", true,
                      deviceId());
  waitForEvents(3);
  EXPECT_EQ(owner.events.back(), "signed in factors@example.com  ");
  EXPECT_STREQ(creds->get().email.c_str(), "factors@example.com");
  std::vector<std::string> requests = sent();
  // The refused code, the accepted one and the user record. The accepted request is therefore
  // entry 1, and there is no deletion because no session was stored before.
  ASSERT_EQ(requests.size(), 3u);
  const plat::JsonObject& body = last[1]->get("body")->asObject();
  EXPECT_EQ(bodyKeys(*last[1]),
            "email,extended,deviceId,supportedFactors,scope,metadata,"
            "preAuthenticatedToken,secondFactor");
  EXPECT_EQ(text(body.get("preAuthenticatedToken")), token);
  EXPECT_EQ(text(body.get("secondFactor")->asObject().get("code")), "87654321");
}

// Device authorisation on the test's clock: the message, polls after 5 s or
// after Retry-After when longer, approval after three polls, a re-send while
// waiting.
TEST_F(SignInTest, DeviceApprovalPollsOnTheClockAndCompletesTheSignIn) {
  // The first value is put into the command as JSON text, so "12" goes in with its quotes and null
  // stands for no header. The wait is the longer of 5 seconds and Retry-After: 12 gives 12000 ms,
  // while 3 stays at 5000 ms.
  for (const auto& [retryAfter, waitMs] : std::vector<std::pair<std::string, int32_t>>{
           {"\"12\"", 12000}, {"\"3\"", 5000}, {"null", 5000}}) {
    SCOPED_TRACE("Retry-After " + retryAfter);
    control(R"({"op":"auth","pollsUntilActive":3,"retryAfter":)" + retryAfter + "}");
    owner.events.clear();
    // Forgets the session of the previous turn. If it were still stored, the sign-in would replace
    // it and add a deletion to the expected requests.
    creds->wipe(false);
    ops->signIn("factors@example.com", "factor pass", true, deviceId());
    waitForEvents(1);
    const SecondFactorRequest r = owner.request;
    const std::string token = r.preAuthenticatedToken.get();
    sent();
    ops->signInContinue(nullptr, token.c_str(), r.factors[2], nullptr, true, deviceId());
    waitForState(SignInOperations::WAITING_TO_POLL);
    ASSERT_EQ(sent(), std::vector<std::string>{"POST /credentials/me/secondFactors/f-device/send"});
    EXPECT_EQ(bodyKeys(*last[0]), "preAuthenticatedToken");

    // A re-send while waiting: two calls, one request, the state unchanged.
    ops->resendDeviceAuth("f-device", token.c_str());
    ops->resendDeviceAuth("f-device", token.c_str());
    ASSERT_TRUE(client->runUntil([&] { return !ops->resendRunning(); }));
    EXPECT_EQ(sent(), std::vector<std::string>{"POST /credentials/me/secondFactors/f-device/send"});
    EXPECT_EQ(ops->state(), SignInOperations::WAITING_TO_POLL);

    // The first wait is 5 seconds in each turn, as no poll has been answered yet and there is no
    // Retry-After to follow.
    int32_t nextWait = 5000;
    for (int poll = 1; poll <= 3; poll++) {
      SCOPED_TRACE("poll " + std::to_string(poll));
      // Stops one millisecond short and then adds it, for instance 11999 and 1, which pins the
      // wait exactly: a timer that is early fails the first check and one that is late fails the
      // second.
      clock.advanceMs(nextWait - 1);
      client->runTimers();
      EXPECT_EQ(ops->state(), SignInOperations::WAITING_TO_POLL) << "polled early";
      clock.advanceMs(1);
      client->runTimers();
      EXPECT_EQ(ops->state(), SignInOperations::POLLING);
      // The first two polls are answered as pending and the timer is set again. The third is
      // approved and goes straight on to the sign-in, so there is no waiting state to look for.
      if (poll < 3) {
        waitForState(SignInOperations::WAITING_TO_POLL);
        ASSERT_EQ(sent(), std::vector<std::string>{"GET /credentials/me/devices/me/status"});
        // No session exists yet, so the poll identifies itself with the pre-authenticated token.
        EXPECT_EQ(header(*last[0], "Authorization"), "Bearer " + token);
        nextWait = waitMs;
      }
    }
    waitForEvents(2);
    EXPECT_EQ(owner.events.back(), "signed in factors@example.com  ");
    // The last poll is included because sent() was last called after the second one.
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /credentials/me/devices/me/status",
                                                "POST /sessions", "GET /credentials/me"}));
    EXPECT_EQ(keys(last[1]->get("body")->asObject().get("secondFactor")->asObject()), "id")
        << "approval submits the factor with only its id";
    EXPECT_FALSE(ops->pollTimerRunning());
  }
}

// 401, 403 and 404 to a poll, and a state other than the two known, end the
// attempt as timed out; a 500 is passed on.
TEST_F(SignInTest, PollFailuresEndTheAttempt) {
  const std::string status = std::string(kAuthPath) + "/credentials/me/devices/me/status";
  ParamScope one(hostedCapsMaxAttemptsParam(), "1");
  // Each pair holds the status and body that are joined into the rule below, and the report
  // expected for them. An answer without any state is malformed and gives JSON, unlike the unknown
  // state EXPIRED, which ends the attempt.
  for (const auto& [rule, event] : std::vector<std::pair<std::string, std::string>>{
           {R"("status":404,"json":{"errors":[{"code":"NotFound"}]})", "failed AUTHTimedOut"},
           {R"("status":403,"json":{})", "failed AUTHTimedOut"},
           {R"("status":401,"json":{})", "failed AUTHTimedOut"},
           {R"("status":500,"json":{})", "failed HTTPInternalServerError"},
           {R"("status":200,"json":{"state":"EXPIRED"})", "failed AUTHTimedOut"},
           {R"("status":200,"json":{})", "failed JSON"}}) {
    SCOPED_TRACE(rule);
    owner.events.clear();
    startDeviceApproval();
    // Set after the message has gone out, so that the first poll is the request it meets.
    control(R"({"op":"rule","path":")" + status + "\"," + rule + R"(,"times":1})");
    clock.advanceMs(SignInOperations::kPollMs);
    client->runTimers();
    waitForEvents(2);
    EXPECT_EQ(owner.events.back(), event);
    // After each of these failures the timer must be stopped, or it would go on polling for an
    // attempt that the owner believes is over.
    EXPECT_FALSE(ops->pollTimerRunning());
  }
}

// Cancelling while waiting to poll and while a poll is under way stops the
// timer: nothing more reaches the service, and the owner hears nothing.
TEST_F(SignInTest, CancelAndDeletionStopThePolling) {
  for (const char* when : {"waiting", "polling", "deleted"}) {
    SCOPED_TRACE(when);
    owner.events.clear();
    if (!ops) {
      ops = std::make_unique<SignInOperations>(*creds, &owner, testDevice());
      owner.ops = ops.get();
    }
    startDeviceApproval();
    // Removes the report of the factors, so that the list must be empty at the end.
    owner.events.clear();
    // Moves the clock by one poll interval, so that the remaining two cases act while a poll is
    // open and its answer can still come in.
    if (std::string(when) != "waiting") {
      clock.advanceMs(SignInOperations::kPollMs);
      client->runTimers();
      ASSERT_EQ(ops->state(), SignInOperations::POLLING);
    }
    sent();
    if (std::string(when) == "deleted") {
      // Cleared before the object is deleted, because a late report would otherwise make add()
      // read the state of a destroyed object.
      owner.ops = nullptr;
      ops.reset();
    } else {
      ops->cancel();
      EXPECT_EQ(ops->state(), SignInOperations::IDLE);
      EXPECT_FALSE(ops->pollTimerRunning());
    }
    // Goes through four more poll intervals; a timer that survived would fire here and show up in
    // sent().
    for (int i = 0; i < 4; i++) {
      clock.advanceMs(SignInOperations::kPollMs);
      client->runTimers();
    }
    // Long enough for an answer on loopback to have arrived.
    client->runUntil([] { return false; }, 300);
    std::vector<std::string> after = sent();
    if (std::string(when) == "waiting")
      EXPECT_TRUE(after.empty()) << joined(after);
    else
      EXPECT_LE(after.size(), 1u) << "at most the poll already sent: " << joined(after);
    EXPECT_TRUE(owner.events.empty()) << joined(owner.events);
  }
}

// Cancelled while the new session's user record is read: the session is
// deleted at the service, nothing is stored and the owner hears nothing.
TEST_F(SignInTest, CancelAfterTheSessionWasMadeDeletesIt) {
  // The delayed answer holds the operations in READING_NEW_USER, when the service already has the
  // session but the credentials do not.
  control(R"({"op":"rule","path":"/auth/authentication/1.1/credentials/me","delayMs":3000,
      "times":1})");
  ops->signIn("ann@example.com", "correct horse", true, deviceId());
  waitForState(SignInOperations::READING_NEW_USER);
  ops->cancel();
  EXPECT_EQ(ops->state(), SignInOperations::IDLE);
  // Checked before the loop turns again: cancel itself must start the deletion, as nobody else
  // knows about the new session.
  EXPECT_EQ(creds->pendingDeletions(), 1u) << "the new session is being deleted";
  // The usual wait for a report would not do here, since a cancelled sign-in makes none.
  ASSERT_TRUE(client->runUntil([&] { return creds->pendingDeletions() == 0; }))
      << "waited for the session's deletion to end";
  std::vector<std::string> requests = sent();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "DELETE /sessions/me"), requests.end())
      << joined(requests);
  EXPECT_FALSE(creds->get().email);
  EXPECT_TRUE(owner.events.empty()) << joined(owner.events);
}

// A renewed session whose user record cannot be read stays the account's:
// the failure is reported, and a later cancel deletes nothing.
TEST_F(SignInTest, ARenewalWhoseRecordFailsKeepsTheSession) {
  control(R"({"op":"auth","ssoTokens":{"sso-1":"ann@example.com"}})");
  signInAnn(false);
  ParamScope one(hostedCapsMaxAttemptsParam(), "1");
  control(R"({"op":"rule","path":"/auth/authentication/1.1/credentials/me","status":500,
      "json":{},"times":1})");
  // Unlike a new sign-in, a renewal continues a session that the account already holds, so a
  // failed read must not lead to its deletion.
  ops->renewSsoSession("sso-1");
  waitForEvents(2);
  EXPECT_EQ(owner.events.back(), "failed HTTPInternalServerError");
  // Copied after the failure, to be compared with what is stored once the operations have been
  // cancelled and destroyed.
  const std::string renewed = creds->get().sessionToken.c_str();
  ops->cancel();
  ops.reset();
  EXPECT_EQ(creds->pendingDeletions(), 0u);
  // The list shows no deletion after cancel and destruction, the two events that could have
  // started one.
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /sessions/me", "GET /credentials/me"}));
  EXPECT_STREQ(creds->get().email.c_str(), "ann@example.com");
  EXPECT_STREQ(creds->get().sessionToken.c_str(), renewed.c_str());
}

// A 202 whose factors are all of other kinds is refused here.
TEST_F(SignInTest, UnknownFactorsOnlyAreUnsupported) {
  // The password is accepted and only the factor kinds, SMS and U2F, are unknown to the client.
  // The refusal is therefore its own and not an error sent by the service.
  control(R"({"op":"auth","users":{"odd@example.com":{"password":"odd pass odd","id":"u-odd",
      "products":["enterprise"],"rawFactors":[{"type":"SMS","id":"s1"},{"type":"U2F","id":"u1"}]}}})");
  ops->signIn("odd@example.com", "odd pass odd", true, deviceId());
  waitForEvents(1);
  EXPECT_EQ(owner.events.back(), "failed AUTHUnsupportedSecondFactors");
  // The owner gets the exception's own message; the search below also fixes its wording, so
  // changing the text in one place does not go unnoticed.
  EXPECT_EQ(owner.lastError, CCredentialsException("AUTHUnsupportedSecondFactors").msg());
  EXPECT_NE(owner.lastError.find("2-step verification is enabled for the account, but no methods "
                                 "are supported"),
            std::string::npos);
}

// Passwords, codes and tokens reach the service and nothing else: not the
// log (with every request dumped), not the HTTP archive, not a file.
TEST_F(SignInTest, SecretsStayOutOfLogsArchivesAndFiles) {
  // Both dumps are switched on, so that the places most likely to write a secret really do write.
  // With them off, the search below would prove little.
  ParamScope har(http::httpHarDumpParam(), "1");
  ParamScope dump(hosted::hostedRequestDumpParam(), "2");
  plat::test::LogCapture log("*", 1000);
  ops->signIn("factors@example.com", "factor pass", true, deviceId());
  waitForEvents(1);
  // Secrets are copied as they appear, because the next sign-in replaces the stored token and the
  // earlier one could no longer be looked for.
  const std::string preauth = owner.request.preAuthenticatedToken.get();
  ops->signInContinue(nullptr, preauth.c_str(), owner.request.factors[0], "123456", true,
                      deviceId());
  waitForEvents(2);
  ASSERT_EQ(owner.events.back(), "signed in factors@example.com  ");
  const std::string session = creds->get().sessionToken.get();
  UserData fresh;
  fresh.email = plat::String("secret@example.com");
  ops->signUp(fresh, "registration secret");
  waitForEvents(3);
  ASSERT_EQ(owner.events.back(), "signed in");
  const std::string session2 = creds->get().sessionToken.get();
  control(R"({"op":"auth","partialTokens":{"partial-secret-token":"ann@example.com"}})");
  ops->signInWithPartialToken("partial-secret-token", deviceId());
  waitForEvents(4);
  ASSERT_EQ(owner.events.back(), "signed in ann@example.com Ann Smith");
  const std::string session3 = creds->get().sessionToken.get();
  // Each token is looked for whole.
  const std::vector<std::string> secrets = {
      "factor pass",         "123456", preauth, session, session2, session3, "registration secret",
      "partial-secret-token"};
  for (const std::string& line : log.lines())
    for (const std::string& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << line;
  // Must be an ASSERT that stops the test, since a std::string is built from this pointer just
  // below and null is not allowed there.
  ASSERT_TRUE(os::getUserConfigDDir()) << "the test program's profile is set before main";
  bool harSeen = false;
  // Searches the program's profile directory and the test's own directory, with all their
  // subdirectories.
  for (const std::string& root : {std::string(os::getUserConfigDDir()), dir.path()})
    for (const auto& f : std::filesystem::recursive_directory_iterator(root)) {
      if (!f.is_regular_file()) continue;
      // Remembers that the archive was among the files searched; without it, a test that found no
      // archive would pass for want of anything to read.
      harSeen |= f.path().filename() == "httpRequests.har";
      std::ifstream in(f.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Session tokens are looked for in the log lines above but are not part of this list, which
      // holds passwords, the code and the tokens used for signing in.
      for (const std::string& s :
           {std::string("factor pass"), std::string("123456"), preauth,
            std::string("registration secret"), std::string("partial-secret-token")})
        EXPECT_EQ(bytes.find(s), std::string::npos) << f.path() << " holds " << s;
    }
  EXPECT_TRUE(harSeen) << "no HTTP archive was written";
}

}  // namespace
