/*
 * Plays the server side of a hosted session on its own thread, from construction to destruction.
 * The thread asks the cloud double for a session until that session's viewer is polling, connects
 * to it under the session's server principal, then puts a PSK server end on the connection and
 * keeps the client's loop turning until told to stop. The session's code, the offered suites and
 * any failure text are copied out under one mutex, so the test's thread can read them while the
 * session still runs.
 */
#pragma once

// The end user's side of a Beckon Assist session for interface tests: the
// disposable application, played on a thread of the test.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "PskSession.h"
#include "TestDaemon.h"
#include "V5ServerRole.h"
#include "hosted/HostedConfig.h"
#include "hosted/RfbOfferCallback.h"
#include "io/SctpIo.h"
#include "native/HostedIo.h"
#include "native/HostedIoConnector.h"
#include "plat/Json.h"
#include "rfb/CipherSuites.h"

namespace beckontest {

// The end user's disposable application: once the double holds a Beckon
// session whose viewer principal polls, it connects as the session's
// server principal and serves RFB with the shared PSK server end.
class EndUser {
 public:
  // The thread keeps a reference to the double, so the double must outlive this object.
  explicit EndUser(hosted::test::CloudDouble& cloud) : thread_([this, &cloud] { run(cloud); }) {}
  ~EndUser() {
    // Set before the join: both waiting loops in run test this flag, and the second would
    // otherwise hold the join for its whole time limit.
    stop_ = true;
    thread_.join();
  }
  EndUser(const EndUser&) = delete;
  EndUser& operator=(const EndUser&) = delete;

  // Turns true just before the update is sent, so it shows that the server end reached its
  // callback, not that the viewer received a picture.
  std::atomic<bool> served{false};
  // A copy taken under the lock; empty until the server end exists.
  std::vector<uint32_t> offered() {
    std::lock_guard<std::mutex> hold(lock_);
    return offered_;
  }
  std::string code() {
    std::lock_guard<std::mutex> hold(lock_);
    return code_;
  }
  std::string report() {
    std::lock_guard<std::mutex> hold(lock_);
    return report_;
  }

 private:
  struct Connected : io::IoConnected {
    void ioConnected(io::IoConnector*, io::Io* io) override {
      // Takes ownership. Another kind of Io casts to null, and then no server end is started.
      this->io.reset(dynamic_cast<hosted::HostedIo*>(io));
    }
    void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failure = e.msg(); }
    std::unique_ptr<hosted::HostedIo> io;
    std::string failure;
  };

  void run(hosted::test::CloudDouble& cloud) {
    hosted::test::CloudClient client(cloud);
    std::string viewer, server;
    // The technician's session, and its listener's open poll.
    client.runUntil(
        [&] {
          auto all = cloud.control(R"({"op":"beckon"})");
          auto order = all->getArray("order");
          // Leaving here also keeps get(0) below off an empty list.
          if (order->size() == 0) return stop_.load();
          auto s = all->get("sessions")->asObject().get(order->get(0)->asString().c_str());
          viewer = s->asObject().get("principalName")->asString().c_str();
          server = s->asObject().get("serverPrincipalName")->asString().c_str();
          {
            std::lock_guard<std::mutex> hold(lock_);
            code_ = s->asObject().get("code")->asString().c_str();
          }
          auto l =
              cloud.control(R"({"op":"polls"})")->get("listeners")->asObject().find(viewer.c_str());
          // A viewer without a listener entry counts as not polling yet.
          return stop_.load() || (l.get() && l->asObject().get("polling")->asBool().value());
        },
        120000);
    if (stop_) return;
    std::string bytes = io::test::readFile(cloud.packagePath());
    plat::SharedPtr<hosted::HostedConfig> config(
        new hosted::HostedConfig(bytes.data(), bytes.size(), nullptr, server.c_str(), "end-user",
                                 nullptr, nullptr, nullptr));
    hosted::RfbOfferCallback offers(nullptr);
    std::unique_ptr<hosted::test::PskServerEnd> end;
    Connected connected;
    {
      hosted::HostedConnFactory factory(config, &offers);
      std::unique_ptr<hosted::HostedIoConnector> connector =
          factory.createConnector(viewer.c_str(), nullptr, nullptr, 7, -1, -1);
      connector->connect(&connected);
      client.runUntil(
          [&] {
            // The connection arrives through the callback while this loop runs; once end is set,
            // later passes skip this, so one server end is built.
            if (connected.io && !end) {
              hosted::test::RfbRun run{rfb::cipherSuite::kRA4PskOnly_128};
              run.timeoutMs = 120000;
              run.then = [this](rfbtest::V5ServerRole& role) {
                served = true;
                hosted::test::sendUpdateAndDrain(role);
              };
              end = std::make_unique<hosted::test::PskServerEnd>(connected.io.get(),
                                                                 connected.io->flags(), run);
            }
            std::lock_guard<std::mutex> hold(lock_);
            if (end) offered_ = end->offered();
            // Rebuilt on each pass: a failed connect leaves just its message, while a server end
            // without errors gives " server: ", so the report is not empty on success.
            report_ = connected.failure + (end ? " server: " + end->refusal() + end->error() : "");
            return stop_.load();
          },
          3600000);
      // The server end works on a raw pointer to the connection, so it must go first.
      end.reset();
      connected.io.reset();
    }
    client.runUntil([] { return false; }, 200);
    io::SctpIo::abandonAll();
  }

  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint32_t> offered_;
  std::string code_, report_;
  // Declared last, so the flag, mutex and strings are constructed before the thread can touch
  // them.
  std::thread thread_;
};

}  // namespace beckontest
