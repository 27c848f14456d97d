#pragma once

// A computer that listens for cloud connections, for the interface tests
// that connect through the cloud double: the double's rendezvous listener
// under a principal of the test's choice and the shared pre-shared-key
// server end, which serves a known picture; and a profile signed in as
// another process of the account would sign it in.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "DesktopPicture.h"
#include "MemIo.h"
#include "RendezvousListener.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "io/SctpIo.h"
#include "native/HostedIo.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"

namespace cloudui {

// The server end's desktop (its ServerInit).
constexpr int kW = 320, kH = 200;

inline void colourAt(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(x * 255 / kW);
  bgr[1] = static_cast<uint8_t>(y * 255 / kH);
  bgr[2] = static_cast<uint8_t>(((x / 8) ^ (y / 8)) & 1 ? 200 : 40);
}

// After ServerInit: the whole picture, in the viewer's pixel format, for
// each full update asked for (and the first of all), syncs answered.
// shown: the viewer asked again after the latest picture, so it holds it.
inline void servePicture(rfbtest::V5ServerRole& role, std::atomic<bool>& shown) {
  rfb::PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  bool sent = false;
  for (;;) {
    rfbtest::V5ServerRole::Msg m;
    try {
      m = role.readMsg();
    } catch (const plat::Exception&) {
      return;  // the viewer went
    }
    if (m.type == rfb::msgTypeSetPixelFormat && m.body.size() >= 19) {
      rdr::MemInStream in(m.body.data() + 3, 16);
      pf.read(in);
      sent = false;
      shown = false;
    } else if (m.type == rfb::msgTypeSync && m.body.size() >= 5 && m.body[4] == 0) {
      std::vector<uint8_t> echo(m.body.begin(), m.body.begin() + 4);
      echo.push_back(1);
      role.sendMsg(rfb::msgTypeSync, echo);
    } else if (m.type == rfb::msgTypeFramebufferUpdateRequest && m.body.size() >= 9) {
      if (sent) shown = true;
      if (sent && m.body[8] != 0) continue;  // incremental: nothing changed
      rfbtest::Bytes rect;
      rect.u16(0).u16(0).u16(kW).u16(kH).raw(uitesthelp::desktopBytes(pf, kW, kH, colourAt));
      role.sendMsg(rfb::msgTypeFramebufferUpdateStart, {});
      role.sendMsg(rfb::msgTypeRectFlag | rfb::encodingRaw, rect);
      role.sendMsg(rfb::msgTypeFramebufferUpdateEnd, {});
      sent = true;
    }
  }
}

// The computer that listens for cloud connections: the double's rendezvous
// listener and the shared pre-shared-key server end, on a thread that owns
// their loop.
class ListeningComputer {
 public:
  ListeningComputer(hosted::test::CloudDouble& cloud, bool breakIce,
                    const char* principal = "server-two")
      : principal_(principal), thread_([this, &cloud, breakIce] { run(cloud, breakIce); }) {}
  ~ListeningComputer() {
    stop_ = true;
    thread_.join();
  }
  ListeningComputer(const ListeningComputer&) = delete;
  ListeningComputer& operator=(const ListeningComputer&) = delete;

  std::atomic<bool> present{false};
  std::atomic<bool> accepted{false};
  std::atomic<bool> shown{false};

  std::vector<uint32_t> offered() {
    std::lock_guard<std::mutex> hold(lock_);
    return offered_;
  }
  std::string report() {
    std::lock_guard<std::mutex> hold(lock_);
    return "accepted " + std::to_string(accepted.load()) + "; " + report_;
  }

 private:
  void run(hosted::test::CloudDouble& cloud, bool breakIce) {
    hosted::test::CloudClient client(cloud);
    rfbsectest::MemoryKeyStore keys{&rfbsectest::testKey(0)};
    std::unique_ptr<hosted::HostedIo> io;
    std::unique_ptr<hosted::test::PskServerEnd> server;
    {
      hosted::test::RendezvousListener listener(
          cloud, hosted::test::RendezvousListener::Options{
                     .principal = principal_, .keySource = &keys, .breakIce = breakIce});
      listener.onAccept = [&](hosted::HostedIo* connection) {
        server.reset();
        io.reset(connection);
        hosted::test::RfbRun run{rfb::cipherSuite::kRA4Psk_128};
        run.then = [this](rfbtest::V5ServerRole& role) { servePicture(role, shown); };
        run.timeoutMs = 120000;
        server = std::make_unique<hosted::test::PskServerEnd>(connection, connection->flags(), run);
        accepted = true;
      };
      listener.start();
      client.runUntil(
          [&] {
            if (!present && listener.present()) present = true;
            std::lock_guard<std::mutex> hold(lock_);
            if (server) offered_ = server->offered();
            report_ = (listener.failures.empty() ? "" : "listener: " + listener.failures[0]) +
                      (server ? " server: " + server->refusal() + " " + server->error() : "");
            return stop_.load();
          },
          3600000);
      server.reset();
      io.reset();
    }
    // The dropped connections end on the loop's next turns; what still
    // waits for a peer that has gone is abandoned, as the program does at exit.
    client.runUntil([] { return false; }, 200);
    io::SctpIo::abandonAll();
  }

  const char* principal_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint32_t> offered_;
  std::string report_;
  std::thread thread_;
};

// Signs the profile in as another process of the account would: the
// credentials file with its token (there is no Secret Service here).
inline void signIn(const std::string& profileFolder) {
  const std::string dir = profileFolder + "/config.d/qtmconnect.d";
  std::filesystem::create_directories(dir);
  os::PersistentStoreFile store(dir.c_str());
  hostedremoteaccess::BedCacheFile file(&store, false);
  hostedremoteaccess::CloudTokenVault noVault(false);
  hostedremoteaccess::CCredentials credentials(nullptr, &file, 0, &noVault);
  hostedremoteaccess::CredentialsRecord r;
  r.email = plat::String("alex@example.com");
  r.sessionToken = plat::SecureString(plat::String("session-token-of-the-test"));
  r.session = plat::String("S1");
  credentials.setSession(r, false);
}

}  // namespace cloudui
