#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "rfb/ElevateExtensions.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ClientFixture;
using Vec = std::vector<uint8_t>;

// Every callback of the three extensions as one line each.
struct Heard : rfbext::CElevateExtension::Callback,
               rfbext::CElevatedExtension::Callback,
               rfbext::CRebootExtension::Callback {
  void elevateResult(bool ok, const char* reason) override {
    lines.push_back(std::string("result ") + (ok ? "ok" : "failed") + " '" + reason + "'");
  }
  void elevatedChanged(bool elevated) override {
    lines.push_back(std::string("elevated ") + (elevated ? "1" : "0"));
  }
  void rebootNeedsElevation(bool needs) override {
    lines.push_back(std::string("needs ") + (needs ? "1" : "0"));
  }
  void rebootFailed(const char* reason) override {
    lines.push_back(std::string("reboot failed '") + reason + "'");
  }
  void rebootOfferChanged() override { lines.push_back("offer"); }
  std::vector<std::string> lines;
};

// A 4.1 client with the three extensions registered.
struct Client : ClientFixture {
  Heard heard;
  rfbext::CElevateExtension elevate{&heard};
  rfbext::CElevatedExtension elevated{&heard};
  rfbext::CRebootExtension reboot{&heard};
  Client() {
    start();
    conn->enableExtension(&elevate, true);
    conn->enableExtension(&elevated, true);
    conn->enableExtension(&reboot, true);
    connect("RFB 004.001\n");
    cb.events.clear();
  }
  ~Client() {
    conn->enableExtension(&reboot, false);
    conn->enableExtension(&elevated, false);
    conn->enableExtension(&elevate, false);
  }
};

Vec ext(const char* name, const Bytes& body) {
  return Bytes().u16(18).str8(name).raw(body.data()).framed().data();
}

// Each server message, fed whole and split at every byte, gives its lines;
// a bell after it must still arrive.
TEST(ElevateExtensions, ServerMessagesSplitAtEveryByte) {
  struct Case {
    const char* what;
    Vec msg;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"success", ext("Elevate", Bytes().u8(2).u8(1).str8("")), {"result ok ''"}},
      {"failure",
       ext("Elevate", Bytes().u8(2).u8(0).str8("Bad password")),
       {"result failed 'Bad password'"}},
      {"state on", ext("Elevated", Bytes().u8(1).u8(1)), {"elevated 1"}},
      {"state off", ext("Elevated", Bytes().u8(1).u8(0)), {"elevated 0"}},
      {"needs elevation", ext("Reboot", Bytes().u8(2).u8(1)), {"needs 1"}},
      {"no elevation", ext("Reboot", Bytes().u8(2).u8(0)), {"needs 0"}},
      {"reboot failed", ext("Reboot", Bytes().u8(3).str8("Busy")), {"reboot failed 'Busy'"}},
      // Kinds this side does not read (its own requests, later ones) pass.
      {"own request", ext("Elevate", Bytes().u8(1).u8(1).str32("a").str32("b")), {}},
      {"later kind", ext("Reboot", Bytes().u8(9).u32(7)), {}},
      {"later state", ext("Elevated", Bytes().u8(2)), {}},
      {"offer", Bytes().u16(17).str8("Reboot").u8(1).framed().data(), {"offer"}},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.msg.size(); cut++) {
      SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
      Client f;
      f.serve(Vec(c.msg.begin(), c.msg.begin() + cut));
      Vec rest(c.msg.begin() + cut, c.msg.end());
      Vec bell = Bytes().u16(2).framed().data();
      rest.insert(rest.end(), bell.begin(), bell.end());
      f.serve(rest);
      EXPECT_EQ(f.heard.lines, c.lines);
      EXPECT_EQ(f.cb.joined(), "bell");
    }
  }
}

TEST(ElevateExtensions, ClientMessages) {
  Client f;
  f.output();
  ASSERT_TRUE(rfbext::CElevateExtension::sendRequest(*f.conn, "admin",
                                                     "s\xC3\xA9"
                                                     "cret"));
  EXPECT_EQ(f.output(), ext("Elevate", Bytes().u8(1).u8(1).str32("admin").str32("s\xC3\xA9"
                                                                                "cret")));
  // Without a user the server asks at its end: no credentials at all.
  ASSERT_TRUE(rfbext::CElevateExtension::sendRequest(*f.conn, nullptr, "ignored"));
  EXPECT_EQ(f.output(), ext("Elevate", Bytes().u8(1).u8(0)));
  ASSERT_TRUE(rfbext::CRebootExtension::sendReboot(*f.conn));
  EXPECT_EQ(f.output(), ext("Reboot", Bytes().u8(1)));
  // A password longer than a u8 length could say goes whole.
  std::string longPassword(300, 'p');
  ASSERT_TRUE(rfbext::CElevateExtension::sendRequest(*f.conn, "admin", longPassword.c_str()));
  EXPECT_EQ(f.output(), ext("Elevate", Bytes().u8(1).u8(1).str32("admin").str32(longPassword)));

  // A closed connection has no writer: nothing is sent.
  f.conn->close(rfb::ConnClose("done", "UserClosed", 3));
  f.output();
  EXPECT_FALSE(rfbext::CElevateExtension::sendRequest(*f.conn, "admin", "x"));
  EXPECT_FALSE(rfbext::CRebootExtension::sendReboot(*f.conn));
  EXPECT_TRUE(f.output().empty());
}

// The client announces the three extensions with its others.
TEST(ElevateExtensions, EnabledDuringTheHandshake) {
  ClientFixture f;
  Heard heard;
  rfbext::CElevateExtension elevate{&heard};
  rfbext::CRebootExtension reboot{&heard};
  f.start();
  f.conn->enableExtension(&elevate, true);
  f.conn->enableExtension(&reboot, true);
  f.io.feed(std::string("RFB 004.001\n"));
  f.pump();
  f.output();
  f.serve(Bytes().u8(1).u8(1).u32(0));
  const Vec out = f.output();
  const std::string text(out.begin(), out.end());
  EXPECT_NE(text.find(std::string("\x07") + "Elevate\x01"), std::string::npos);
  EXPECT_NE(text.find(std::string("\x06") + "Reboot\x01"), std::string::npos);
  f.conn->enableExtension(&reboot, false);
  f.conn->enableExtension(&elevate, false);
}

}  // namespace
