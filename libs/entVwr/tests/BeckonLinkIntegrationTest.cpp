// The connection process's link of a Beckon session to the address book
// over a launch pipe (a socket pair of two message channels), with the
// session made at the cloud double: "closeTempSession" once the session's
// Beckon module goes, with each close reason, and nothing without a Beckon
// module or a session id; "reloadCreds" with and without one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "CloudClient.h"
#include "CloudDouble.h"
#include "HeadlessWindows.h"
#include "LogCapture.h"
#include "SessionFixture.h"
#include "bkVwr/BkVwrSession.h"
#include "bkVwr/CModuleZitherBeckon.h"
#include "entVwr/CModuleZitherAbBeckon.h"
#include "entVwr/ChildAbComms.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "io/FdIo.h"
#include "io/IpResolver.h"
#include "io/MsgIpc.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

using hosted::test::CloudClient;
using hosted::test::CloudDouble;

// One end of the launch pipe: the messages that came, decoded.
struct PipeEnd : io::MsgIpc::Callback, io::MsgIpc::Reader {
  explicit PipeEnd(int fd) : channel(this, entVwr::kChildAbComms, false) {
    channel.allowMsgSize(entVwr::kChildMsgSize);
    channel.addReader(nullptr, this);
    channel.ioAccept(new io::FdIo(fd, true));
  }
  ~PipeEnd() override { channel.removeReader(this); }
  void msgIpcShutdown(io::MsgIpc*) override {}
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    if (std::string(name) == "closeTempSession") closes.push_back(entVwr::readCloseTempSession(in));
    return true;
  }
  io::MsgIpc channel;
  std::vector<entVwr::CloseTempSession> closes;
};

class BeckonLink : public ::testing::Test {
 public:
  void SetUp() override {
    rfbtest::useEnglishTexts();
    cloud.start();
    client = std::make_unique<CloudClient>(cloud);
    creds.token = plat::SecureString(plat::String("technician-token"));
    services.accountConfig = client->config;
    services.capsClient.reset(new hostedremoteaccess::CapsClient(client->config, *client->http));
    services.credPdr = &creds;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    child = std::make_unique<PipeEnd>(fds[0]);
    book = std::make_unique<PipeEnd>(fds[1]);
  }
  void TearDown() override {
    link.reset();
    if (beckon) dropBeckon();
    if (session) {
      session->close(false, true);
      client->runUntil([&] { return session->ended(); }, 3000);
    }
    session.reset();
    child.reset();
    book.reset();
    services = bkVwr::BkVwrSession::Services();
    client->runUntil([] { return false; }, 200);
    client.reset();
    io::IpResolverMgr::resetInstance();
  }
  // A session on the endpoint with its Beckon module (when asked for) and
  // the link to the pipe.
  void make(bool withBeckon = true) {
    auto rec = std::make_unique<vwr::ServerRec>();
    rec->setHost("[beckon:team-1]");
    session =
        std::make_unique<vwr::CSession>(&owner, plat::SharedPtr<vwr::ServerRec>(rec.release()));
    session->setAutoReconnectAllowed(false);
    if (withBeckon) {
      beckon = std::make_unique<bkVwr::CModuleZitherBeckon>(session.get(), nullptr, nullptr);
      beckon->engine().setServicesForTest(&services);
      session->registerModule(beckon.get(), true);
    }
    link = std::make_unique<entVwr::CModuleZitherAbBeckon>(session.get(), &child->channel,
                                                           beckon.get());
  }
  void startSession() {
    session->connect();
    ASSERT_TRUE(client->runUntil([&] {
      return beckon->engine().session().get() && *beckon->engine().session()->sessionId();
    })) << "waited for the session id";
  }
  void dropBeckon() {
    session->registerModule(beckon.get(), false);
    beckon.reset();
  }
  // Turns the loop long enough for a message on the pipe to arrive.
  void settle() {
    client->runUntil([] { return false; }, 300);
  }

  ztw::test::HeadlessWindows windows;
  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  hostedremoteaccess::CapsRequest::DummyCapsCredProvider creds;
  bkVwr::BkVwrSession::Services services;
  vwrtest::Owner owner;
  std::unique_ptr<PipeEnd> child, book;
  std::unique_ptr<vwr::CSession> session;
  std::unique_ptr<bkVwr::CModuleZitherBeckon> beckon;
  std::unique_ptr<entVwr::CModuleZitherAbBeckon> link;
};

// The three close reasons: the module going while the session runs, after
// the viewer closed it, and after the end user's side closed the
// connection.
TEST_F(BeckonLink, TheBeckonModuleGoingSendsCloseTempSessionOnceWithItsReason) {
  struct Case {
    const char* reason;
    std::function<void(BeckonLink&)> end;
  } cases[] = {
      {"Unexpected", [](BeckonLink&) {}},
      {"ViewerClosed",
       [](BeckonLink& t) {
         t.session->close(false, true);
         ASSERT_TRUE(t.client->runUntil([&] { return t.session->ended(); }));
       }},
      {"ServerClosed",
       [](BeckonLink& t) {
         // The end user's application connects and goes at once.
         int fds[2];
         ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
         ::close(fds[1]);
         t.beckon->engine().session()->ioAccept(new io::FdIo(fds[0], true));
         ASSERT_TRUE(t.client->runUntil([&] { return t.session->ended(); }))
             << "waited for the session to end";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    make();
    startSession();
    const std::string sid = beckon->engine().session()->sessionId();
    c.end(*this);
    dropBeckon();
    EXPECT_TRUE(link->sent());
    link.reset();  // sends nothing more
    ASSERT_TRUE(client->runUntil([&] { return !book->closes.empty(); }))
        << "waited for closeTempSession";
    settle();
    ASSERT_EQ(book->closes.size(), 1u);
    EXPECT_EQ(book->closes[0].teamId, "team-1");
    EXPECT_EQ(book->closes[0].reason, c.reason);
    EXPECT_EQ(book->closes[0].sessionId, sid);
    book->closes.clear();
    session.reset();
  }
}

TEST_F(BeckonLink, WithoutABeckonModuleOrASessionIdNothingIsSent) {
  plat::test::LogCapture log("CModuleZitherAbBeckon");
  make(false);
  book->channel.writeMsg("reloadCreds");
  book->channel.endMsg();
  settle();
  EXPECT_TRUE(log.textsFrom("CModuleZitherAbBeckon").empty());
  link.reset();
  // A Beckon module whose session never got its id.
  make();
  dropBeckon();
  link.reset();
  settle();
  EXPECT_TRUE(book->closes.empty());
}

TEST_F(BeckonLink, ReloadCredsReachesTheBeckonModule) {
  plat::test::LogCapture log("CModuleZitherAbBeckon");
  make();
  book->channel.writeMsg("reloadCreds");
  book->channel.endMsg();
  ASSERT_TRUE(client->runUntil([&] { return !log.textsFrom("CModuleZitherAbBeckon").empty(); }))
      << "waited for the reload";
  EXPECT_EQ(log.textsFrom("CModuleZitherAbBeckon")[0], "Reloading Beckon credentials...");
}

}  // namespace
