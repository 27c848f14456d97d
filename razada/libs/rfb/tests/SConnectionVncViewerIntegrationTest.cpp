// The server end against an independent viewer: TigerVNC's vncviewer on a
// private Xvfb display, connecting over loopback TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "ServerFixture.h"
#include "TestDaemon.h"
#include "XvfbDisplay.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "plat/Time.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"
#include "rfb/Region.h"
#include "rfb/SMsgWriter.h"
#include "rfb/UpdateTracker.h"

namespace {

using rfb::SConnection;

constexpr int32_t kW = 320;
constexpr int32_t kH = 200;

// A listening TCP socket on loopback. The port is left at 0 in the bind, so the kernel picks a
// free one. If any step fails, port_ stays 0, which the test checks before it starts the viewer.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 1) != 0)
      return;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // The next connection, or -1 after the time.
  int accept(int timeoutMs) {
    // accept4 on this blocking socket would wait without limit, so poll bounds the wait first.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Drives the server connection as its owner does.
class Driver : public io::IoHandler {
 public:
  Driver(int fd, rfb::SConnCallback* cb) : io_(std::make_unique<io::FdIo>(fd, true)), conn(cb) {
    // The stream, framebuffer size, pixel format and name are all in place before start() begins
    // the exchange.
    conn.accept(io_.get());
    conn.setFramebuffer(rfb::Rect(0, 0, kW, kH));
    conn.setServerPixelFormat(rfb::PixelFormat::rgb888());
    conn.setDesktopNameField("qtm test server");
    io_->setHandler(this, true);
    conn.start();
  }
  // The handler is cleared first, so that io_ holds no pointer to a Driver whose members are being
  // destroyed. After that conn goes before io_, and io_ before loop_, in reverse order of
  // declaration.
  ~Driver() override { io_->setHandler(nullptr, false); }

  void ioReadable(io::Io*) override { process(); }
  void ioShutdown(io::Io*) override {}
  // Handles messages until processMsg() reports no more. An exception ends the connection, and its
  // text is kept in error for the test's failure messages.
  void process() {
    try {
      while (conn.processMsg()) {
      }
    } catch (const plat::Exception& e) {
      error = e.msg();
      conn.closeWithError(e);
    }
  }
  // Runs the loop in steps of at most 50 ms until done() holds, the connection is closing or the
  // time is up. The first process() takes up input that may already be buffered, for which the
  // loop might report nothing. On closing, done() is asked once more and decides the result.
  bool runUntil(const std::function<bool()>& done, int32_t timeoutMs = 30000) {
    const int64_t end = plat::monotonicNow() + int64_t(timeoutMs) * plat::kTicksPerMs;
    process();
    while (!done()) {
      if (conn.state() == SConnection::kClosing) return done();
      if (plat::monotonicNow() > end) return false;
      loop_.runOnce(50);
      process();
    }
    return true;
  }

  io::FdSelectManager loop_{true};
  std::unique_ptr<io::FdIo> io_;
  SConnection conn;
  std::string error;
};

// Counts the events that begin with the prefix. rfind with position 0 can match nowhere but at the
// start, and each comparison adds 0 or 1.
int countPrefix(const std::vector<std::string>& events, const std::string& prefix) {
  int n = 0;
  for (const std::string& e : events) n += e.rfind(prefix, 0) == 0;
  return n;
}

TEST(SConnectionWithTigerVnc, ViewerConnectsAndTakesUpdatesAndACursor) {
  rfbtest::useEnglishTexts();
  rfbtest::registerServerProtos();
  qvutiltest::XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  Listener listener;
  ASSERT_GT(listener.port(), 0);
  io::test::TestDaemon viewer;
  // No alert when the test closes the connection: vncviewer in its dialog
  // would not heed SIGTERM.
  viewer.start({"vncviewer", "-SecurityTypes", "None", "-Shared=1", "-AlertOnFatalError=0",
                "127.0.0.1::" + std::to_string(listener.port())});
  // The socket was listening before the viewer started, so a connection made before this call
  // waits in the queue.
  int fd = listener.accept(20000);
  ASSERT_GE(fd, 0) << "vncviewer never connected";

  rfbtest::RecordingSCallback cb;
  Driver d(fd, &cb);
  // The first update request shows that the handshake is over, so the negotiated values can be
  // checked below.
  ASSERT_TRUE(d.runUntil([&] { return countPrefix(cb.events, "fbur ") > 0; }))
      << "no update request from vncviewer: " << cb.joined() << " " << d.error;
  EXPECT_EQ(d.conn.version(), rfb::Version(3, 8));
  EXPECT_TRUE(cb.has("clientInit shared")) << cb.joined();
  // TigerVNC offers ZRLE, and local cursors with alpha.
  EXPECT_EQ(d.conn.preferredEncoding(), rfb::encodingZRLE) << cb.joined();
  EXPECT_EQ(d.conn.cursorEncoding(), rfb::pseudoEncodingCursorWithAlpha);

  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, kW, kH));
  // Red follows x and wraps at 256, green is y, and blue switches between 0 and 255 in blocks 7
  // wide and 5 high. At x 7, y 0 blue is 1 % 2 * 255 = 255, and at x 7, y 5 it is 2 % 2 * 255 = 0.
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++)
      pb.setPixel(
          plat::Point(x, y),
          pb.getPf().pixelFromRGBA(rfb::Rgba{x % 256, y, (x / 7 + y / 5) % 2 * 255, 255}, nullptr));
  // Corners at -4 and 12 make a 16 by 16 image whose origin lies 4 pixels in from the left and
  // top.
  rfb::CursorWithAlpha cursor(rfb::PixelFormat::byteRGBA(), rfb::Rect(-4, -4, 12, 12));
  cursor.image().fillRect(cursor.getRect(), 0xFF00FF00u);
  rfb::SMsgWriter* w = d.conn.getMsgWriter();
  w->setCursor(plat::SharedPtr<rfb::Cursor>(cursor.clone().release()));
  rfb::UpdateInfo update;
  update.changed = rfb::Region(pb.getRect());
  // Counted before the update goes out, so that the requests already recorded cannot satisfy the
  // wait below.
  int requests = countPrefix(cb.events, "fbur ");
  w->writeFramebufferUpdateStart(update, 0);
  w->writeRects(update, pb, pb);
  w->writeFramebufferUpdateEnd();
  // A viewer asks for more only once it has drawn what it was sent.
  ASSERT_TRUE(d.runUntil([&] { return countPrefix(cb.events, "fbur ") > requests; }))
      << "vncviewer did not take the update: " << cb.joined() << " " << d.error;
  EXPECT_NE(d.conn.state(), SConnection::kClosing) << d.error;
  EXPECT_GT(w->rectsOf(rfb::encodingZRLE), 0u);
}

}  // namespace
