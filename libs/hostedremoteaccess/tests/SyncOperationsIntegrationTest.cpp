// The cloud address book's exchanges against the double's stateful address
// book: writes and deletions with their tags, the one conflict read after a
// 412 (local changes laid over the other client's version), 404 after it,
// answers the exchange must refuse, and listings over pages; every write
// body the double received is checked member by member, and none carries a
// password.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CloudCapsFixture.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/SyncOperations.h"
#include "plat/Base64.h"
#include "plat/Json.h"
#include "vwr/ServerRec.h"

namespace {

using hostedremoteaccess::SyncOperations;
using hostedremoteaccess::SyncOpsServerRec;

constexpr const char* kToken = "ann-sync-token";
constexpr const char* kId = "00000000-0000-4000-8000-000000000001";
// Both the path that the double's rules match and the one under which header() looks up received
// requests.
const std::string kPath = std::string("/directory/directory/1.0/addressbook/") + kId;

// Renders a record as "Host=h Sequence=\"4\"", in the order the field map iterates, which the
// expected strings rely on. The Uuid is left out, in whatever case it is written: the comparison
// gives zero on a match.
std::string fieldsText(const vwr::Syncable& r) {
  vwr::FieldMap fields;
  r.getFields(fields);
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!plat::strCompareNoCase(name.c_str(), "Uuid")) continue;
    out += (out.empty() ? "" : " ") + std::string(name.c_str()) + "=" + value.c_str();
  }
  return out;
}

// Turns each callback into one line of text, so that a test can compare a whole exchange, order
// included, with a single string.
struct Events : hostedremoteaccess::SyncOpsCallback {
  std::vector<std::string> seen;
  std::vector<vwr::SyncablePtr> records;
  // Set by the reports that end an exchange; run() waits on it.
  bool ended = false;
  void opSucceeded(const vwr::SyncablePtr& r, bool retried) override {
    seen.push_back(std::string("succeeded ") + (r ? fieldsText(*r) : "null") +
                   (retried ? " retried" : ""));
    ended = true;
  }
  // Leaves ended unset: the exchange goes on after this report, and run() has to keep waiting for
  // the final one.
  void otherClientChanged() override { seen.push_back("otherClientChanged"); }
  void listed(const std::vector<vwr::SyncablePtr>& r, const char* tag, const char* next) override {
    records.insert(records.end(), r.begin(), r.end());
    seen.push_back("listed " + std::to_string(r.size()) +
                   (next ? std::string(" next ") + next : ""));
    (void)tag;
    ended = true;
  }
  void listUnchanged() override {
    seen.push_back("listUnchanged");
    ended = true;
  }
  // The message is added for the code "JSON" alone, where it tells which part of the answer was
  // refused; other failures are compared by code.
  void opFailed(const hosted::HostedException& e, const vwr::SyncablePtr&) override {
    seen.push_back(std::string("failed ") + e.getErrorCode() +
                   (std::string(e.getErrorCode()) == "JSON" ? std::string(" ") + e.msg() : ""));
    ended = true;
  }
  std::string joined() const {
    std::string out;
    for (const std::string& s : seen) out += (out.empty() ? "" : " | ") + s;
    return out;
  }
};

// One exchange object against one double. Tests start an exchange through run(), then ask the
// double what it holds and which headers it received.
struct SyncOps : testing::Test, hratest::CloudCaps {
  void SetUp() override {
    startCloud();
    creds.token = plat::SecureString(plat::String(kToken));
    cloud.control(R"({"op":"addressbook","reset":true})");
    // ops keeps working with the addresses of creds and events, so both must stay in place for as
    // long as it exists.
    ops = std::make_unique<SyncOpsServerRec>(*caps, &creds, &events);
  }
  void TearDown() override {
    // ops was built over *caps, so it goes first.
    ops.reset();
    caps.reset();
  }
  // Runs the exchange to its end; its events.
  std::string run(const std::function<void()>& start) {
    // Assigned in place rather than replaced, so the pointer given to ops stays valid while the
    // reports of the run before are dropped.
    events = Events();
    start();
    EXPECT_TRUE(client->runUntil([&] { return events.ended; }, 20000))
        << "waited for the exchange's report, seen: " << events.joined();
    // The final report must leave the object idle, since the tests start the next exchange on the
    // same one.
    EXPECT_EQ(ops->state(), SyncOperations::IDLE);
    return events.joined();
  }
  // The double's entry, "(none)" when absent: its data and tag.
  std::string cloudEntry(const char* id = kId) {
    // A control message with nothing but the op changes nothing and returns the double's state.
    // Its books are keyed by token and kind, here "ann-sync-token/SERVER".
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
    plat::SharedPtr<plat::JsonValue> book =
        reply->get("books")->asObject().find((std::string(kToken) + "/SERVER").c_str());
    // A book that does not exist and a book without the entry both read as "(none)", so a case
    // need not care whether a write ever created the book.
    if (!book) return "(none)";
    plat::SharedPtr<plat::JsonValue> e = book->asObject().get("entries")->asObject().find(id);
    if (!e) return "(none)";
    std::string out;
    for (const plat::JsonMember& m : e->asObject().get("data")->asObject().members())
      out += (out.empty() ? "" : " ") + std::string(m.name.c_str()) + "=" +
             m.value->asString().c_str();
    return out;
  }
  // Unlike cloudEntry(), this has no answer for an absent entry: call it after a seed or a
  // successful write.
  std::string cloudTag(const char* id = kId) {
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
    return reply->get("books")
        ->asObject()
        .get((std::string(kToken) + "/SERVER").c_str())
        ->asObject()
        .get("entries")
        ->asObject()
        .get(id)
        ->asObject()
        .get("etag")
        ->asString()
        .c_str();
  }
  // Puts one entry under kId straight into the double, without an exchange. data is the JSON
  // object text of its fields, such as {"Host":"h"}.
  void seed(const std::string& data) {
    cloud.control(std::string(R"({"op":"addressbook","entries":{")") + kToken + R"(/SERVER":{")" +
                  kId + "\":" + data + "}}}");
  }
  // A header of the latest request to the path.
  std::string header(const std::string& path, const char* name) {
    // The requests are in order of arrival, so the last element is the latest. "(no request)" and
    // "(none)" keep a request that was not sent apart from one sent without the header.
    plat::SharedPtr<plat::JsonArray> all = cloud.requests(path);
    if (all->size() == 0) return "(no request)";
    // Headers are kept as [name, value] pairs. The reference points into the tree that all owns,
    // so all must stay in scope; names are compared without regard to case, as HTTP requires.
    plat::JsonArray& headers = all->get(all->size() - 1)->asObject().get("headers")->asArray();
    for (int i = 0; i < headers.size(); i++) {
      plat::JsonArray& pair = headers.get(i)->asArray();
      if (!plat::strCompareNoCase(pair.get(0)->asString().c_str(), name))
        return pair.get(1)->asString().c_str();
    }
    return "(none)";
  }
  // Builds a record with the uuid kId from "Name=value" pairs separated by single spaces, so a
  // value cannot hold a space. An empty string gives a record with the uuid alone; a null sequence
  // gives one without a tag, which putEntry takes as not yet in the cloud.
  vwr::SyncablePtr record(const std::string& fields, const char* sequence = nullptr) {
    auto* r = new vwr::ServerRec;
    vwr::SyncablePtr p(r);
    plat::Uuid::parse(r->uuid, kId);
    size_t at = 0;
    // For "FriendlyName=a Host=h" the first pass takes characters 0 to 13 and moves to 15; the
    // second finds no further space, takes the rest up to 21 and sets at to 22, which ends the
    // loop.
    while (at < fields.size()) {
      size_t end = fields.find(' ', at);
      if (end == std::string::npos) end = fields.size();
      const std::string f = fields.substr(at, end - at);
      r->setField(f.substr(0, f.find('=')).c_str(), f.substr(f.find('=') + 1).c_str());
      at = end + 1;
    }
    if (sequence) r->setField("Sequence", sequence);
    return p;
  }

  // Declared before ops, so that they are destroyed after it.
  hostedremoteaccess::CapsRequest::DummyCapsCredProvider creds;
  Events events;
  std::unique_ptr<SyncOpsServerRec> ops;
};

// Writes: made (201, "If-None-Match: *"), changed (204 and 200, "If-Match"),
// refused answers, the conflict read and its merge, a second conflict, and
// 404 after the conflict (made again with "*").
TEST_F(SyncOps, WritesCarryTheirTagsAndSettleOneConflict) {
  struct Case {
    const char* what;
    // Null leaves the book empty after the reset.
    std::function<void(SyncOps&)> before;
    std::string fields;
    const char* sequence;  // "cloud": the double's current tag
    std::string origFields;
    std::string events;
    std::string cloudAfter;
  } cases[] = {
      {"made", nullptr, "FriendlyName=a Host=h", nullptr, "",
       "succeeded FriendlyName=a Host=h Sequence=\"2\"", "FriendlyName=a Host=h"},
      {"changed with its tag, 204", [](SyncOps& t) { t.seed(R"({"Host":"h"})"); }, "Host=k",
       "cloud", "Host=h", "succeeded Host=k Sequence=\"4\"", "Host=k"},
      {"changed, 200",
       [](SyncOps& t) {
         t.seed(R"({"Host":"h"})");
         // Makes the double answer a change with 200 instead of 204; the report must be the same
         // for both.
         t.cloud.control(R"({"op":"addressbook","updateStatus":200})");
       },
       "Host=k", "cloud", "Host=h", "succeeded Host=k Sequence=\"4\"", "Host=k"},
      {"an answer without ETag",
       [](SyncOps& t) {
         // The rule answers in place of the address book, so nothing is stored. The 201 alone is
         // not enough: without an ETag the record would have no tag for its next write.
         t.cloud.control(std::string(R"({"op":"rule","path":")") + kPath +
                         R"(","method":"PUT","status":201,"times":1})");
       },
       "Host=h", nullptr, "", "failed JSON Hosted Application error: ETag header missing", "(none)"},
      {"304 to a write",
       [](SyncOps& t) {
         // 304 belongs to conditional reads; as the answer to a write it must count as a failure.
         t.cloud.control(std::string(R"({"op":"rule","path":")") + kPath +
                         R"(","method":"PUT","status":304,"times":1})");
       },
       "Host=h", nullptr, "", "failed HTTPNotModified", "(none)"},
      {"413",
       [](SyncOps& t) {
         t.cloud.control(std::string(R"({"op":"rule","path":")") + kPath +
                         R"(","method":"PUT","status":413,"times":1})");
       },
       "Host=h", nullptr, "", "failed HTTPRequestTooLarge", "(none)"},
      {"412: the other client's version with my change laid over it",
       [](SyncOps& t) { t.seed(R"({"FriendlyName":"theirs","Host":"h"})"); },
       "FriendlyName=a Host=mine", "\"stale\"", "FriendlyName=a Host=h",
       "otherClientChanged | succeeded FriendlyName=theirs Host=mine Sequence=\"4\" retried",
       "FriendlyName=theirs Host=mine"},
      {"a second 412 is reported",
       [](SyncOps& t) {
         // The seed gives the read between the two writes something to find. The rule matches PUT
         // alone, so that read reaches the book, and times 2 covers the first write and its one
         // repeat.
         t.seed(R"({"Host":"h"})");
         t.cloud.control(std::string(R"({"op":"rule","path":")") + kPath +
                         R"(","method":"PUT","status":412,"times":2})");
       },
       "Host=k", "cloud", "Host=h", "otherClientChanged | failed HTTPPreconditionFailed", "Host=h"},
      {"412, then 404: made again with \"*\"", nullptr, "Host=k", "\"gone\"", "Host=h",
       "otherClientChanged | succeeded Host=k Sequence=\"2\"", "Host=k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset also restarts the tag numbers, which is why the expected tags are fixed: "2" for a
    // record made in an empty book, "4" for a change to a seeded one.
    cloud.control(R"({"op":"addressbook","reset":true})");
    // Removes what a case before may have left of its rules.
    cloud.control(R"({"op":"clearRules"})");
    if (c.before) c.before(*this);
    std::string tag = c.sequence ? c.sequence : "";
    // Read after before() has run, because the seed is what gives the entry its tag.
    if (c.sequence && std::string(c.sequence) == "cloud") tag = cloudTag();
    vwr::SyncablePtr entry = record(c.fields, c.sequence ? tag.c_str() : nullptr);
    // The base for the merge after a 412. With base "FriendlyName=a Host=h" and entry
    // "FriendlyName=a Host=mine", only Host differs, so Host=mine is laid over the other client's
    // version and their FriendlyName=theirs stays.
    vwr::SyncablePtr orig = record(c.origFields);
    // The base goes in without a uuid, so the path must come from the entry.
    orig->uuid = plat::Uuid();
    // In the last case the read answers 404, so there is nothing to merge: the record is made
    // anew, gets the tag "2", and the success is not marked as retried.
    EXPECT_EQ(run([&] { ops->putEntry(entry, orig); }), c.events);
    EXPECT_EQ(cloudEntry(), c.cloudAfter);
  }
  // The first write of a record sends "If-None-Match: *", a later one its tag.
  cloud.control(R"({"op":"addressbook","reset":true})");
  run([&] { ops->putEntry(record("Host=h"), record("")); });
  EXPECT_EQ(header(kPath, "If-None-Match"), "*");
  const std::string tag = cloudTag();
  run([&] { ops->putEntry(record("Host=k", tag.c_str()), record("Host=h")); });
  EXPECT_EQ(header(kPath, "If-Match"), tag);
  // A change must carry one condition; "*" beside the tag would demand that the entry both exists
  // and does not.
  EXPECT_EQ(header(kPath, "If-None-Match"), "(none)");
}

// A thumbnail goes as "Thumb" in Base64; a password never goes. Every body
// the double took passed its member-by-member check.
TEST_F(SyncOps, AThumbnailTravelsInBase64AndAPasswordNever) {
  vwr::SyncablePtr entry = record("FriendlyName=pic Host=h");
  auto* server = static_cast<vwr::ServerRec*>(entry.get());
  const uint8_t thumb[] = {0, 0, 0, 2, 0, 0, 0, 2, 9, 9, 9};
  server->setThumbnail(thumb, sizeof thumb);
  const char secret[] = "hunter2-secret";
  // The length leaves out the string's closing zero.
  server->setPassword(reinterpret_cast<const uint8_t*>(secret), sizeof secret - 1);
  EXPECT_EQ(run([&] { ops->putEntry(entry, record("")); }),
            "succeeded FriendlyName=pic Host=h Sequence=\"2\"");
  const std::string b64 = plat::base64Encode(sizeof thumb, thumb).c_str();
  EXPECT_EQ(cloudEntry(), "FriendlyName=pic Host=h Thumb=" + b64);
  plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
  plat::JsonArray& bodies = reply->get("bodies")->asArray();
  // One write since the reset, so one body; the assertion guards the index below.
  ASSERT_EQ(bodies.size(), 1);
  // Searches the raw body text, so it does not matter under which member the password might
  // appear.
  EXPECT_EQ(std::string(bodies.get(0)->asString().c_str()).find("hunter2"), std::string::npos);
  EXPECT_EQ(run([&] { ops->list(nullptr, nullptr); }), "listed 1");
  ASSERT_EQ(events.records.size(), 1u);
  // Points into events.records, so it is valid until the next run() clears them.
  auto* listed = static_cast<vwr::ServerRec*>(events.records[0].get());
  EXPECT_EQ(listed->thumbnail().size(), static_cast<int32_t>(sizeof thumb));
  // "Thumb" must be turned back into the thumbnail and not also stay behind as an ordinary field.
  EXPECT_FALSE(listed->hasField("Thumb"));
}

// Deletions: with the tag (204), a 201 refused, a stale tag settled by the
// read (sent again with the tag read), and a read that finds it gone.
TEST_F(SyncOps, DeletionsCarryTheirTagAndSettleOneConflict) {
  struct Case {
    const char* what;
    std::function<void(SyncOps&)> before;
    const char* tag;  // "cloud": the double's
    std::string events;
    std::string cloudAfter;
  } cases[] = {
      {"with its tag", [](SyncOps& t) { t.seed(R"({"Host":"h"})"); }, "cloud", "succeeded null",
       "(none)"},
      {"answered 201",
       [](SyncOps& t) {
         t.seed(R"({"Host":"h"})");
         // The rule answers instead of the book, so the entry is still there afterwards; a DELETE
         // does not accept 201 as success.
         t.cloud.control(std::string(R"({"op":"rule","path":")") + kPath +
                         R"(","method":"DELETE","status":201,"times":1})");
       },
       "cloud", "failed HTTPCreated", "Host=h"},
      {"a stale tag: sent again with the tag read", [](SyncOps& t) { t.seed(R"({"Host":"h"})"); },
       "\"stale\"", "otherClientChanged | succeeded null retried", "(none)"},
      {"a stale tag, the entry gone", nullptr, "\"stale\"", "succeeded null", "(none)"},
      {"the read answered 204",
       [](SyncOps& t) {
         t.seed(R"({"Host":"h"})");
         // Matches GET alone: the DELETE reaches the book, fails on its stale tag, and the read
         // that follows gets the 204, which brings no entry and so no tag to send again.
         t.cloud.control(std::string(R"({"op":"rule","path":")") + kPath +
                         R"(","method":"GET","status":204,"times":1})");
       },
       "\"stale\"", "failed HTTPNoContent", "Host=h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.control(R"({"op":"addressbook","reset":true})");
    cloud.control(R"({"op":"clearRules"})");
    if (c.before) c.before(*this);
    std::string tag = c.tag;
    if (tag == "cloud") tag = cloudTag();
    plat::Uuid uuid;
    plat::Uuid::parse(uuid, kId);
    // otherClientChanged is expected here only where the read returned an entry. If the entry is
    // gone the deletion has reached its goal and succeeds without it, whereas putEntry reports the
    // conflict in that case too.
    EXPECT_EQ(run([&] { ops->deleteEntry(uuid, tag.c_str()); }), c.events);
    EXPECT_EQ(cloudEntry(), c.cloudAfter);
  }
}

// Listings: over pages (the key percent-encoded in "from", the tag only on
// the first page), unchanged (304), and elements that are dropped (an "id"
// that is no UUID) or skipped and counted (no "etag").
TEST_F(SyncOps, ListingsRunOverPagesAndDropWhatIsNoEntry) {
  // Two to a page and three entries: the first page holds two and names the third's key as the
  // next one.
  cloud.control(R"({"op":"addressbook","pageSize":2})");
  std::string entries;
  for (int i = 1; i <= 3; i++)
    entries += std::string(i > 1 ? "," : "") + "\"00000000-0000-4000-8000-00000000000" +
               std::to_string(i) + "\":{\"Host\":\"h" + std::to_string(i) + "\"}";
  cloud.control(std::string(R"({"op":"addressbook","entries":{")") + kToken + R"(/SERVER":{)" +
                entries + "}}}");
  const std::string list = "/directory/directory/1.0/addressbook";
  // A tag that does not match the book's must bring the full page.
  EXPECT_EQ(run([&] { ops->list(nullptr, "\"old\""); }),
            "listed 2 next 00000000-0000-4000-8000-000000000003");
  EXPECT_EQ(header(list, "If-None-Match"), "\"old\"");
  // The next-page key is inclusive: the page starts with the entry it names.
  EXPECT_EQ(run([&] { ops->list("00000000-0000-4000-8000-000000000003", nullptr); }), "listed 1");
  EXPECT_EQ(header(list, "If-None-Match"), "(none)");
  ASSERT_EQ(events.records.size(), 1u);
  EXPECT_EQ(fieldsText(*events.records[0]), "Host=h3 Sequence=\"6\"");
  EXPECT_EQ(events.records[0]->uuid.toString(true),
            plat::String("00000000-0000-4000-8000-000000000003"));
  plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
  // The tag of the whole book, not of an entry; a listing that sends the current one is answered
  // 304.
  const std::string tag = reply->get("books")
                              ->asObject()
                              .get((std::string(kToken) + "/SERVER").c_str())
                              ->asObject()
                              .get("tag")
                              ->asString()
                              .c_str();
  EXPECT_EQ(run([&] { ops->list(nullptr, tag.c_str()); }), "listUnchanged");

  // A page the double is told to give: odd elements and a next-page key
  // that must be encoded.
  cloud.control(
      std::string(R"({"op":"rule","path":")") + list +
      R"(","method":"GET","status":200,"times":1,"headers":{"ETag":"\"p\"","Link":"</x?type=SERVER&from=a%20b%2Fc>; rel=\"next\""},)"
      R"("json":{"entries":[{"id":"not-a-uuid","data":{},"etag":"\"1\""},)"
      R"({"id":"00000000-0000-4000-8000-000000000009","data":{"Host":"x"}},)"
      R"({"id":"00000000000040008000000000000008","data":{"Host":"y","Thumb":"!!"},"etag":"\"8\""}]}})");
  // Of the three elements one is left: the first has no valid id and the second no etag. The third
  // is kept although its id has no hyphens and its "Thumb" is not Base64. The key arrives decoded,
  // "a%20b%2Fc" as "a b/c".
  EXPECT_EQ(run([&] { ops->list(nullptr, nullptr); }), "listed 1 next a b/c");
  ASSERT_EQ(events.records.size(), 1u);
  EXPECT_EQ(fieldsText(*events.records[0]), "Host=y Sequence=\"8\"");
  // An unreadable thumbnail costs the record its picture, not its place in the listing.
  EXPECT_FALSE(static_cast<vwr::ServerRec*>(events.records[0].get())->hasThumbnail());
  // Empties the double's record of requests, so that the next call returns the following listing's
  // request alone.
  takeRequests();
  run([&] { ops->list("a b/c", nullptr); });
  const std::vector<std::string> sent = takeRequests("/directory/directory/1.0/addressbook");
  ASSERT_EQ(sent.size(), 1u);
  // The decoded key must be encoded again on its way out; a bare space or slash would change the
  // request.
  EXPECT_EQ(sent[0], list + "?type=SERVER&from=a%20b%2Fc");
  // An element without a string "id" fails the whole listing.
  cloud.control(
      std::string(R"({"op":"rule","path":")") + list +
      R"(","method":"GET","status":200,"times":1,"headers":{"ETag":"\"p\""},"json":{"entries":[{"data":{}}]}})");
  // rfind from position 0 tests for a prefix, which leaves the wording of the message open.
  EXPECT_EQ(run([&] { ops->list(nullptr, nullptr); }).rfind("failed JSON", 0), 0u);
}

// Cancel and deletion end an exchange without a report.
TEST_F(SyncOps, ACancelledExchangeReportsNothing) {
  // run() cannot be used here, as it waits for a report that must not come.
  events = Events();
  ops->list(nullptr, nullptr);
  ops->cancel();
  EXPECT_EQ(ops->state(), SyncOperations::IDLE);
  // The condition is never true, so each call runs for its whole time and a late answer has the
  // chance to show up in events.
  for (int i = 0; i < 20; i++) client->runUntil([] { return false; }, 10);
  EXPECT_EQ(events.joined(), "");
  ops->putEntry(record("Host=h"), record(""));
  // Destroyed in mid-exchange. events outlives it, so a report made after this point would still
  // be seen.
  ops.reset();
  for (int i = 0; i < 20; i++) client->runUntil([] { return false; }, 10);
  EXPECT_EQ(events.joined(), "");
}

}  // namespace
