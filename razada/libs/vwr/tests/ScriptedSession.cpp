#include "ScriptedSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "rfb/MsgTypes.h"
#include "vwr/ServerRec.h"

namespace vwrtest {

namespace {

using Peer = rfbtest::ScriptedRfbServer::Peer;

plat::SharedPtr<vwr::ServerRec> scriptedRecord() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  rec->setField("Name", "office");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

}  // namespace

ScriptedSession::ScriptedSession(std::vector<std::string> offers, bool keepAll, bool nestedLoop)
    : loop(nestedLoop),
      session(&owner, scriptedRecord(), plat::Configuration::global()),
      keepAll_(keepAll) {
  const int fd = server.takeClientFd();
  module.connector = [fd] { return std::make_unique<FdConnector>(fd, std::vector<std::string>{}); };
  session.registerModule(&module, true);
  session.setAutoReconnectAllowed(false);
  serve(std::move(offers));
}

ScriptedSession::~ScriptedSession() {
  if (!finished_) finish();
  session.registerModule(&module, false);
}

void ScriptedSession::connect() {
  session.connect();
  EXPECT_TRUE(waitFor([this] { return module.started == 1; }))
      << "the session was never established: " << server.error();
}

void ScriptedSession::serve(std::vector<std::string> offers) {
  server.run([this, offers](Peer& peer) {
    serveHandshake(peer, 4, 1, nullptr, offers);
    try {
      for (;;) {
        for (;;) {
          std::function<void(Peer&)> action;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (actions_.empty()) break;
            action = std::move(actions_.front());
            actions_.pop_front();
          }
          action(peer);
          std::lock_guard<std::mutex> lock(mutex_);
          ran_++;
        }
        if (!peer.inputReady(20)) continue;
        rfbtest::ClientRecord r = peer.readClientMessage();
        if (keepAll_ || r.type == rfb::msgTypeKeyEvent || r.type == rfb::msgTypeExtensionMsg ||
            r.type == rfb::msgTypeSync) {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back(std::move(r));
        }
      }
    } catch (const plat::Exception&) {
      // The viewer went away, or the test dropped the connection.
    }
  });
}

void ScriptedSession::post(std::function<void(Peer&)> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  actions_.push_back(std::move(action));
  posted_++;
}

std::vector<rfbtest::ClientRecord> ScriptedSession::seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

std::vector<std::vector<uint8_t>> ScriptedSession::extensionBodies(const std::string& name) {
  std::vector<std::vector<uint8_t>> out;
  for (const rfbtest::ClientRecord& r : seen())
    if (r.type == rfb::msgTypeExtensionMsg && r.text == name) out.push_back(r.data);
  return out;
}

void ScriptedSession::drain() {
  static std::atomic<uint32_t> next{0x7E570000};
  const uint32_t id = next++;
  post([id](Peer& peer) { peer.sync(id, false); });
  EXPECT_TRUE(waitFor([&] {
    for (const rfbtest::ClientRecord& r : seen())
      if (r.type == rfb::msgTypeSync && r.isReply && r.syncId == id) return true;
    return false;
  })) << "the viewer never answered the server's sync";
}

void ScriptedSession::drop() {
  post([](Peer& peer) { peer.drop(); });
}

void ScriptedSession::finish() {
  finished_ = true;
  session.close(false, true);
  settle(loop);
  EXPECT_TRUE(server.wait()) << server.error();
}

}  // namespace vwrtest
