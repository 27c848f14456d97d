// The serve role's viewer connection (RelayedViewer) as the desktop drives
// it, in this process on socket pairs with the landed client connection: a
// viewer that has gone when the desktop's change comes ends alone, and the
// call from the desktop's link returns.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingCallback.h"
#include "SecRelay.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "rfb/CConnection.h"
#include "rfb/CMsgWriter.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"

namespace {

constexpr int kW = 64, kH = 48;

// A desktop of one colour that counts the viewers' asks.
struct Desktop : qtmserverdouble::ServedDesktop {
  Desktop() : picture(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, kW, kH)) {
    picture.fillRect(picture.getRect(), 0x336699);
  }
  rfb::PixelBuffer* screen() override { return &picture; }
  plat::SharedPtr<rfb::Cursor> cursor() override { return {}; }
  void updateWanted() override { asked++; }
  void keyEvent(uint32_t, bool) override {}
  void pointerEvent(plat::Point, uint32_t) override {}
  void cutText(const char*, int32_t) override {}
  rfb::ManagedPixelBuffer picture;
  int asked = 0;
};

// The landed client connection with type None at 3.8.
struct Client : io::IoHandler {
  explicit Client(int fd) : io(std::make_unique<io::FdIo>(fd, true)) {
    picture = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(),
                                                        rfb::Rect(0, 0, kW, kH));
    handler = std::make_unique<rfb::RenderingHandler>(picture.get());
    cb.renderingHandler = handler.get();
    conn = std::make_unique<rfb::CConnection>(&cb);
    conn->accept(io.get());
    conn->setVersion(rfb::Version(3, 8));
    conn->startProtocol();
    io->setHandler(this, true);
  }
  ~Client() override {
    if (io) io->setHandler(nullptr, false);
    conn.reset();
  }
  void ioReadable(io::Io*) override {
    try {
      while (conn->processMsg()) {
      }
    } catch (const plat::Exception& e) {
      conn->closeWithError(e);
    }
  }
  void ioShutdown(io::Io*) override {}
  bool normal() const { return conn->state() == rfb::CConnection::kNormal; }
  size_t updates() const {
    size_t n = 0;
    for (const std::string& e : cb.events) n += e == "update end";
    return n;
  }

  std::unique_ptr<io::FdIo> io;
  rfbtest::RecordingCallback cb;
  std::unique_ptr<rfb::ManagedPixelBuffer> picture;
  std::unique_ptr<rfb::RenderingHandler> handler;
  std::unique_ptr<rfb::CConnection> conn;
};

template <typename Done>
bool turn(io::FdSelectManager& loop, Done done) {
  for (int i = 0; i < 400 && !done(); i++) loop.runOnce(50);
  return done();
}

TEST(RelayedViewer, AViewerGoneWhenTheDesktopChangesEndsAloneAndTheCallReturns) {
  ::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* what;
    void (*change)(qtmserverdouble::RelayedViewer&);
  };
  const Case cases[] = {
      {"an update",
       [](qtmserverdouble::RelayedViewer& v) {
         rfb::UpdateInfo update;
         update.changed = rfb::Region(rfb::Rect(0, 0, 8, 8));
         v.desktopChanged(update);
       }},
      {"clipboard text", [](qtmserverdouble::RelayedViewer& v) { v.serverCutText("gone", 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io::FdSelectManager loop(true);
    Desktop desktop;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::vector<std::string> events;
    qtmserverdouble::RelayedViewer server(
        new io::FdIo(fds[0], true), "v1",
        [&](const std::vector<std::string>& f) { events.push_back(f.empty() ? "" : f[0]); });
    server.setDesktop(&desktop);
    auto client = std::make_unique<Client>(fds[1]);
    ASSERT_TRUE(turn(loop, [&] { return client->normal(); })) << "waited for ServerInit";
    client->conn->writer()->writeFramebufferUpdateRequest(rfb::Rect(0, 0, kW, kH), false, false);
    ASSERT_TRUE(turn(loop, [&] { return client->updates() == 1; })) << "waited for the update";
    // The next ask waits for a change of the desktop's.
    client->conn->writer()->writeFramebufferUpdateRequest(rfb::Rect(0, 0, kW, kH), true, false);
    ASSERT_TRUE(turn(loop, [&] { return desktop.asked > 0; })) << "waited for the viewer's ask";
    // The viewer goes; the desktop's change comes before the loop sees it.
    client.reset();
    ASSERT_NO_THROW(c.change(server));
    ASSERT_NO_THROW(turn(loop, [&] { return server.phase() == server.kEnded; }));
    EXPECT_EQ(server.phase(), server.kEnded);
    EXPECT_FALSE(events.empty());
    // A later call finds the viewer ended and writes nothing.
    EXPECT_NO_THROW(c.change(server));
  }
}

}  // namespace
