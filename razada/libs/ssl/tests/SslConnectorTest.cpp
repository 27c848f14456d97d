/*
 * Drives SslConnector against fake inner connectors, so no socket or handshake is involved. The
 * fakes record what is done to them through flags and counters, and a select loop turned by hand
 * delivers the deferred calls. Each test declares its loop before its connectors, so the loop
 * outlives them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "io/FdManager.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslConnector.h"
#include "ssl/SslVerifier.h"

using namespace ssl;

namespace {

// An inner connector that never finishes and says when it is gone.
class PendingConnector : public io::IoConnector {
 public:
  PendingConnector(bool* started, bool* deleted) : started_(started), deleted_(deleted) {}
  ~PendingConnector() override { *deleted_ = true; }
  void connect(io::IoConnected*) override { *started_ = true; }

 private:
  bool* started_;
  bool* deleted_;
};

class FailingConnector : public io::IoConnectorBase {
 protected:
  // Fails from within start, so the failure is on its way before any TLS data could be exchanged.
  void start() override { notifyFailed(plat::Exception("Connection refused")); }
  void cancel() override {}
};

struct Callback : io::IoConnected {
  int connected = 0, failed = 0;
  std::string reason;
  void ioConnected(io::IoConnector*, io::Io*) override { connected++; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    failed++;
    reason = e.msg();
  }
};

TEST(SslConnector, DeletedWhileConnectingCallsNobody) {
  io::FdSelectManager loop;
  auto tm = MbedTlsTrustManager::create(std::make_unique<SslCertLookupCustom>());
  bool started = false, deleted = false;
  Callback cb;
  // The connector takes over the raw pointer: the deleted flag set after reset shows the inner
  // connector goes with it.
  auto connector = std::make_unique<SslConnector>(new PendingConnector(&started, &deleted),
                                                  &SslPublicHttpsVerifier::instance(), tm.get(),
                                                  "host.example", nullptr);
  connector->connect(&cb);
  EXPECT_FALSE(started);  // never from inside connect
  for (int i = 0; i < 5 && !started; i++) loop.runOnce(10);
  EXPECT_TRUE(started);
  connector.reset();
  EXPECT_TRUE(deleted);
  // One more turn gives a call still queued for the deleted connector its chance to reach cb; none
  // may.
  loop.runOnce(10);
  EXPECT_EQ(cb.connected + cb.failed, 0);
}

TEST(SslConnector, InnerFailurePassesThrough) {
  io::FdSelectManager loop;
  SslConnFactory factory(std::make_unique<SslCertLookupCustom>());
  Callback cb;
  std::unique_ptr<io::IoConnector> c(factory.createConnector(new FailingConnector, "x.example"));
  // Never connected: the factory must serve several connectors, and an idle one must be destroyed
  // without trouble.
  std::unique_ptr<io::IoConnector> other(factory.createConnector(new FailingConnector, "y.example"));
  c->connect(&cb);
  for (int i = 0; i < 20 && !cb.failed; i++) loop.runOnce(10);
  EXPECT_EQ(cb.failed, 1);
  EXPECT_EQ(cb.reason, "Connection refused");
}

}  // namespace
