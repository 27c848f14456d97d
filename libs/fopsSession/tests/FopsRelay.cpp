#include "FopsRelay.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "HelperServer.h"
#include "SessionFixture.h"
#include "plat/Exception.h"

namespace fopstest {

void serveFops(rfbtest::ScriptedRfbServer::Peer& peer, const std::string& root,
               const std::vector<std::string>& offers, const FopsTestServer::Options& options,
               const AfterReceive& afterReceive, FopsServerKind kind) {
  std::unique_ptr<FopsServerSide> server;
  if (kind == FopsServerKind::Helper)
    server = std::make_unique<HelperServer>(root);
  else
    server = std::make_unique<FopsTestServer>(root, options);
  FopsServerSide& fops = *server;
  vwrtest::serveHandshake(peer, 4, 1, nullptr, offers);
  // As a real server, the answers stream out on their own while the
  // viewer's messages keep coming in: a writer thread sends what the double
  // queued, this one reads.
  std::mutex mutex;
  std::condition_variable queued;
  bool stop = false;
  std::thread writer([&] {
    try {
      for (;;) {
        std::vector<std::string> out;
        {
          std::unique_lock<std::mutex> lock(mutex);
          queued.wait(lock, [&] { return stop || fops.hasOutgoing(); });
          if (stop) return;
          out = fops.take();
        }
        for (const std::string& m : out)
          peer.extensionMsg("CFops", std::vector<uint8_t>(m.begin(), m.end()));
      }
    } catch (const plat::Exception&) {
      // The viewer went away.
    }
  });
  auto endWriter = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    queued.notify_all();
    writer.join();
  };
  try {
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type != 18 || r.text != "SFops") continue;
      std::unique_lock<std::mutex> lock(mutex);
      fops.receive(std::string(r.data.begin(), r.data.end()));
      if (afterReceive && !afterReceive(fops)) {
        lock.unlock();
        endWriter();
        peer.drop();
        return;
      }
      lock.unlock();
      queued.notify_all();
    }
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
  endWriter();
}

}  // namespace fopstest
