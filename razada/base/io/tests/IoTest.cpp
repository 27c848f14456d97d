#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/FdManager.h"
#include "io/Io.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

// A connection that records how it was ended.
class FakeIo : public io::Io {
 public:
  explicit FakeIo(std::vector<std::string>* log) : log_(log) {}
  void setHandler(io::IoHandler* h, bool) override { handler = h; }
  void shutdown(bool flush, bool tell) override {
    log_->push_back(std::string("shutdown ") + (flush ? "f" : "-") + (tell ? "t" : "-"));
    if (tell && handler) handler->ioShutdown(this);
    delete this;
  }
  const char* displayName() override { return "fake"; }
  const char* peerEndpoint() override { return "peer::1"; }
  const char* peerAddress() override { return "192.0.2.1"; }
  const char* myEndpoint() override { return "me::2"; }
  void setTimeout(int32_t) override {}
  io::IoHandler* handler = nullptr;

 private:
  std::vector<std::string>* log_;
};

struct Recorder : io::IoConnected {
  std::vector<std::string> events;
  io::Io* io = nullptr;
  void ioConnected(io::IoConnector*, io::Io* i) override {
    events.push_back("connected");
    io = i;
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    events.push_back(std::string("failed ") + e.msg());
  }
};

class FailingConnector : public io::IoConnectorBase {
 protected:
  void start() override {
    cancel();
    notifyFailed(plat::Exception("refused"));
  }
  void cancel() override {}
};

class ProducingConnector : public io::IoConnectorBase {
 public:
  explicit ProducingConnector(std::vector<std::string>* log) : log_(log) {}

 protected:
  void start() override { notifyConnected(new FakeIo(log_)); }
  void cancel() override {}

 private:
  std::vector<std::string>* log_;
};

TEST(IoConnectorBase, NeverCallsBackInsideConnect) {
  io::FdSelectManager m(true);
  Recorder r;
  FailingConnector c;
  c.connect(&r);
  EXPECT_TRUE(r.events.empty());
  m.runOnce(100);
  EXPECT_EQ(r.events, std::vector<std::string>{"failed refused"});
}

TEST(IoConnectorBase, WithoutCallbackTheConnectionIsEndedQuietly) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  ProducingConnector c(&log);
  c.connect(nullptr);
  m.runOnce(100);
  EXPECT_EQ(log, std::vector<std::string>{"shutdown --"});
}

TEST(IoConnectorBase, DeletedBeforeTheLoopTurnsNeverCallsBack) {
  io::FdSelectManager m(true);
  Recorder r;
  {
    FailingConnector c;
    c.connect(&r);
  }
  m.runOnce(0);
  EXPECT_TRUE(r.events.empty());
}

TEST(IoConnector, BaseFormsAnswerDefaults) {
  FailingConnector c;
  EXPECT_STREQ(c.displayName(false).get(), "<unknown method>");
  try {
    c.connect();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "IoConnector::connect() not implemented");
  }
}

TEST(Io, ResolvedPeerEndpointDefaultsToPeerEndpoint) {
  std::vector<std::string> log;
  io::IoHandle h(new FakeIo(&log));
  EXPECT_STREQ(h->resolvedPeerEndpoint(), "peer::1");
  EXPECT_TRUE(h->dgramSwitch().get() == nullptr);
}

TEST(Io, PropertiesRoundTripAndCountLimit) {
  std::vector<std::string> log;
  io::IoHandle a(new FakeIo(&log));
  a->setFlag(io::Io::kSecureTransport);
  a->setFlag(io::Io::kIncoming);
  rdr::MemOutStream os;
  a->writeProperties(os);
  io::IoHandle b(new FakeIo(&log));
  b->setFlag(io::Io::kIncoming);
  rdr::MemInStream is(os.data(), os.length());
  b->readProperties(is);
  EXPECT_EQ(b->flags(), a->flags());

  for (int i = 2; i < 255; i++) a->setFlag(plat::DString("f%03d", i).c_str());
  ASSERT_EQ(a->flags().size(), 255u);
  rdr::MemOutStream big;
  a->writeProperties(big);
  EXPECT_EQ(big.data()[0], 255);
  a->setFlag("one-too-many");
  EXPECT_DEATH(a->writeProperties(big), "256");

  const uint8_t zero[] = {0};
  rdr::MemInStream empty(zero, 1);
  io::IoHandle c(new FakeIo(&log));
  c->readProperties(empty);
  EXPECT_TRUE(c->flags().empty());
}

TEST(Io, TakeFlagsMovesTheTextsWithoutCopying) {
  std::vector<std::string> log;
  io::IoHandle a(new FakeIo(&log));
  a->setFlag("requiresPsk");
  plat::StringSet set;
  set.insert(plat::String("myPsk=0011"));
  set.insert(plat::String("requiresPsk"));
  const char* text = set.begin()->get();
  a->takeFlags(set);
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(a->flags().size(), 2u);
  // The same allocation now stands in the connection's set.
  EXPECT_EQ(a->flags().find(plat::String("myPsk=0011"))->get(), text);
}

struct HandlerLog : io::IoHandler {
  std::vector<std::string> events;
  void ioReadable(io::Io* io) override { events.push_back(std::string("r ") + io->displayName()); }
  void ioWritable(io::Io*) override { events.push_back("w"); }
  void ioShutdown(io::Io*) override { events.push_back("end"); }
};

class NamedWrapper : public io::IoWrapper {
 public:
  using io::IoWrapper::IoWrapper;
  const char* displayName() override { return "wrapped"; }
};

TEST(IoWrapper, ForwardsEventsAsItselfAndDeletesItselfAtTheEnd) {
  std::vector<std::string> log;
  FakeIo* inner = new FakeIo(&log);
  inner->setFlag(io::Io::kSecureTransport);
  HandlerLog h;
  NamedWrapper* w = new NamedWrapper(inner, &h);
  EXPECT_EQ(inner->handler, w);
  EXPECT_TRUE(w->hasFlag(io::Io::kSecureTransport));
  EXPECT_STREQ(w->peerAddress(), "192.0.2.1");
  EXPECT_STREQ(w->resolvedPeerEndpoint(), "peer::1");
  inner->handler->ioReadable(inner);
  inner->handler->ioWritable(inner);
  w->shutdown(true, true);
  EXPECT_EQ(h.events, (std::vector<std::string>{"r wrapped", "w", "end"}));
  EXPECT_EQ(log, std::vector<std::string>{"shutdown ft"});
}

TEST(IoWrapper, PropertiesDroppedByPrefixGoFromBothLayers) {
  std::vector<std::string> log;
  FakeIo* inner = new FakeIo(&log);
  for (const char* f : {"myPsk=00", "myPsk=11", "myPs", "peerPsk=22", "requiresPsk"})
    inner->setFlag(f);
  HandlerLog h;
  NamedWrapper* w = new NamedWrapper(inner, &h);
  w->clearFlagsWithPrefix("myPsk=");
  const plat::StringSet left{plat::String("myPs"), plat::String("peerPsk=22"),
                             plat::String("requiresPsk")};
  EXPECT_EQ(w->flags(), left);
  EXPECT_EQ(inner->flags(), left);
  w->clearFlag("peerPsk=22");
  EXPECT_FALSE(w->hasFlag("peerPsk=22"));
  w->shutdown(false, false);
}

TEST(IoWrapper, ShutdownWithoutTellingStillEndsBoth) {
  std::vector<std::string> log;
  FakeIo* inner = new FakeIo(&log);
  HandlerLog h;
  NamedWrapper* w = new NamedWrapper(inner, &h);
  w->shutdown(false, false);
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(log, std::vector<std::string>{"shutdown -t"});
}

}  // namespace
