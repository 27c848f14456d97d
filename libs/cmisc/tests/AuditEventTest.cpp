/*
 * Checks who receives an audit event, in what order, and what the event carries. Handlers are
 * registered for a source, which is just an address, so local variables serve as sources here.
 * Recorders turn each delivery into a log entry, and the tests compare the whole log, which shows
 * missing, extra and misordered calls alike.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmisc/AuditEvent.h"

namespace cmisc {
namespace {

// The log is held by reference, so it has to outlive its recorders. The entry is written before
// onEvent runs, so a callback that changes registrations still leaves its own delivery on record.
struct Recorder : AuditHandler {
  Recorder(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
  void handleAuditEvent(const AuditEvent& e) override {
    log.push_back(name + ":" + e.type());
    if (onEvent) onEvent();
  }
  std::vector<std::string>& log;
  std::string name;
  std::function<void()> onEvent;
};

TEST(AuditEvent, DeliveredInRegistrationOrderToItsSourceOnly) {
  int sessionA = 0, sessionB = 0;
  std::vector<std::string> log;
  Recorder first(log, "first"), second(log, "second"), other(log, "other");
  // Registering second before first tells registration order from declaration order. The repeated
  // registration below neither adds a delivery nor moves second to the end.
  AuditEvent::setHandler(&second, &sessionA, true);
  AuditEvent::setHandler(&first, &sessionA, true);
  AuditEvent::setHandler(&second, &sessionA, true);  // once only
  AuditEvent::setHandler(&other, &sessionB, true);

  AuditEvent e("ElevationAttempt", "sessionlog", {{plat::String("user"), plat::String("bob")}});
  AuditEvent::send(e, &sessionA);
  EXPECT_EQ(log, (std::vector<std::string>{"second:ElevationAttempt", "first:ElevationAttempt"}));

  log.clear();
  AuditEvent::setHandler(&second, &sessionA, false);
  AuditEvent::send(e, &sessionA);
  AuditEvent::send(e, nullptr);  // nobody listens there
  EXPECT_EQ(log, (std::vector<std::string>{"first:ElevationAttempt"}));

  AuditEvent::setHandler(&first, &sessionA, false);
  AuditEvent::setHandler(&other, &sessionB, false);
  EXPECT_EQ(AuditEvent::handlerCount(&sessionA), 0u);
}

TEST(AuditEvent, HandlersMayLeaveDuringDelivery) {
  int session = 0;
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  // The callback of a removes b before its turn, so the send already under way must skip b.
  a.onEvent = [&] { AuditEvent::setHandler(&b, &session, false); };
  AuditEvent::setHandler(&a, &session, true);
  AuditEvent::setHandler(&b, &session, true);
  AuditEvent::send(AuditEvent("X", "sessionlog", {}), &session);
  EXPECT_EQ(log, (std::vector<std::string>{"a:X"}));
  {
    Recorder gone(log, "gone");
    AuditEvent::setHandler(&gone, &session, true);
  }
  log.clear();
  // By now gone has been destroyed while registered, and this send must not reach it.
  a.onEvent = nullptr;
  AuditEvent::send(AuditEvent("Y", "sessionlog", {}), &session);
  EXPECT_EQ(log, (std::vector<std::string>{"a:Y"}));
  AuditEvent::setHandler(&a, &session, false);
}

TEST(AuditEvent, ContentOfAnEvent) {
  AuditEvent e("FileTransfer",
               {{plat::String("b"), plat::String("2")}, {plat::String("a"), plat::String("1")}},
               "local", "peer", {plat::String("sessionlog"), plat::String("chat2")});
  EXPECT_STREQ(e.type(), "FileTransfer");
  EXPECT_STREQ(e.fields().begin()->first.get(), "a");  // key order
  EXPECT_STREQ(e.field("b"), "2");
  EXPECT_EQ(e.field("c"), nullptr);
  EXPECT_STREQ(e.localText(), "local");
  EXPECT_STREQ(e.peerText(), "peer");
  EXPECT_TRUE(e.isFor("chat2"));
  EXPECT_FALSE(e.isFor("other"));

  AuditEvent simple("RequestReboot", "sessionlog", {});
  EXPECT_STREQ(simple.localText(), "");
  EXPECT_TRUE(simple.isFor("sessionlog"));
}

TEST(AuditEvent, PeerNames) {
  struct Case {
    const char* record;
    const char* name;
  };
  // The name ends at the first slash; null or nothing before the slash gives "unknown".
  const Case cases[] = {
      {nullptr, "unknown"}, {"", "unknown"},           {"/rest", "unknown"},
      {"alice", "alice"},   {"alice/host/x", "alice"},
  };
  for (const Case& c : cases) EXPECT_STREQ(AuditEvent::peerName(c.record).get(), c.name);
}

TEST(AuditEvent, PeerTextFallsBackToEnglish) {
  // A missing key comes back as itself, so a text that differs from the id proves the key exists.
  const char* id = "cmisc_reboot_audit_rebooting";
  const char* en = AuditEvent::peerText(id, nullptr);
  EXPECT_STRNE(en, id);
  EXPECT_STREQ(AuditEvent::peerText(id, "en_US"), en);
  EXPECT_STREQ(AuditEvent::peerText(id, "xx_YY"), en);
  EXPECT_STRNE(AuditEvent::peerText(id, "de_DE"), en);
  EXPECT_STREQ(AuditEvent::peerText("no_such_key", "de"), "no_such_key");
}

}  // namespace
}  // namespace cmisc
