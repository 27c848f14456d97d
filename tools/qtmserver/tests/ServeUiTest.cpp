// The stand-in's "-serve" role with the built agent on an Xvfb display of
// its own, whose root shows gradients, text and flat areas: viewers on
// loopback see that display pixel for pixel in their own formats, follow a
// window moved and closed on it, and their pointer, keys and clipboard
// reach it; their chat reaches the people at the display through
// qtmserverui's chat window, and back, and their file transfer reaches the
// display's disk through qtmfopshelper. Viewers: the landed client connection
// (in this process) and TigerVNC's vncviewer on a second Xvfb.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MuiLink.h"
#include "RecordingCallback.h"
#include "ServedScreen.h"
#include "ServerDouble.h"
#include "StatusMenuPeer.h"
#include "UiSession.h"
#include "fops/Wire.h"
#include "fopsSession/CFopsMgr.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "rdr/MemInStream.h"
#include "rfb/CConnection.h"
#include "rfb/CMsgWriter.h"
#include "rfb/ChatExtension.h"
#include "rfb/ColourMap.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "score/ConnInfo.h"
#include "score/ShortString.h"

namespace {

using servetest::differing;
using servetest::kHeight;
using servetest::kWidth;
using servetest::Screen;

std::string absolute(const char* relative) {
  char buf[PATH_MAX];
  return ::realpath(relative, buf) ? std::string(buf) : std::string(relative);
}

std::string shOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The landed client connection with security type None, asking for the
// given pixel format and encodings; it asks for the next update whenever
// one has ended, unless paused.
struct Viewer : io::IoHandler, rfbext::CChatExtension::Callback {
  Viewer(int fd, const rfb::PixelFormat& pf, std::vector<int32_t> encodings, bool chat = false,
         rfb::Extension* extension = nullptr)
      : io(std::make_unique<io::FdIo>(fd, true)),
        pf(pf),
        encodings(std::move(encodings)),
        chatExt(this) {
    picture = std::make_unique<rfb::ManagedPixelBuffer>(pf, rfb::Rect(0, 0, kWidth, kHeight));
    handler = std::make_unique<rfb::RenderingHandler>(picture.get());
    cb.renderingHandler = handler.get();
    conn = std::make_unique<rfb::CConnection>(&cb);
    if (chat) conn->enableExtension(&chatExt, true);
    if (extension) conn->enableExtension(extension, true);
    conn->accept(io.get());
    // Extensions come with version 4.
    conn->setVersion(chat || extension ? rfb::Version(4, 1) : rfb::Version(3, 8));
    conn->startProtocol();
    io->setHandler(this, true);
  }
  ~Viewer() override {
    io->setHandler(nullptr, false);
    conn.reset();
  }
  void ioReadable(io::Io*) override {
    try {
      while (conn->processMsg()) {
      }
    } catch (const plat::Exception& e) {
      conn->closeWithError(e);
    }
    if (!normal()) return;
    if (!started) {
      started = true;
      conn->setPixelFormat(pf);
      conn->writer()->writeSetPixelFormat(pf);
      conn->writer()->writeSetEncodings(int32_t(encodings.size()), encodings.data());
      conn->writer()->writeFramebufferUpdateRequest(rfb::Rect(0, 0, kWidth, kHeight), false, false);
    }
    size_t ends = 0;
    for (const std::string& e : cb.events) ends += e == "update end";
    for (; ends > updates; updates++)
      if (!paused) requestUpdate();
  }
  void requestUpdate() {
    conn->writer()->writeFramebufferUpdateRequest(rfb::Rect(0, 0, kWidth, kHeight), true, false);
  }
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& e : cb.events) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  void ioShutdown(io::Io*) override {}
  bool normal() const { return conn && conn->state() == rfb::CConnection::kNormal; }
  bool closed() const { return conn && conn->state() == rfb::CConnection::kClosed; }
  // The server's chat messages, "<local> <name>: <text>".
  void chatMessage(bool local, const std::string& name, const std::string& text) override {
    chat.push_back(std::string(local ? "1 " : "0 ") + name + ": " + text);
  }
  void chatParticipant(bool, const std::string&) override {}
  bool heard(const std::string& line) const {
    for (const std::string& c : chat)
      if (c == line) return true;
    return false;
  }

  // The picture's part from the origin as 0xRRGGBB.
  std::vector<uint32_t> rgb(plat::Point size) const {
    std::vector<uint32_t> out;
    out.reserve(size_t(size.x) * size_t(size.y));
    for (int y = 0; y < size.y; y++)
      for (int x = 0; x < size.x; x++) {
        rfb::Rgb c;
        pf.rgbFromPixel(picture->getPixel({x, y}), &c, &cb.colourMap);
        out.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
      }
    return out;
  }

  std::unique_ptr<io::FdIo> io;
  rfb::PixelFormat pf;
  std::vector<int32_t> encodings;
  rfbext::CChatExtension chatExt;
  std::vector<std::string> chat;
  rfbtest::RecordingCallback cb;
  std::unique_ptr<rfb::ManagedPixelBuffer> picture;
  std::unique_ptr<rfb::RenderingHandler> handler;
  std::unique_ptr<rfb::CConnection> conn;
  bool started = false;
  bool paused = false;
  size_t updates = 0;
};

// Paints a window of the served display all in one colour.
void paint(Display* dpy, Window w, uint32_t pixel) {
  XSetWindowBackground(dpy, w, pixel);
  XClearWindow(dpy, w);
  XSync(dpy, False);
}

class Serve : public ::testing::Test {
 protected:
  void SetUp() override { start({}, {}); }
  void start(const std::vector<std::string>& args, std::vector<std::string> env) {
    ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
    ASSERT_TRUE(screen_.ok());
    screen_.paintDesktop();
    log_ = x_.folder() + "/serve.log";
    std::vector<std::string> argv{sd_.program(), "-serve", "-insecureNone", "-localhost",
                                  "-port",       "0",      "-agent",        absolute(QTM_AGENT)};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("DISPLAY=" + x_.display());
    pid_ = uitest::spawn(argv, env, -1, log_);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(uitest::waitUntil([&] { return port() > 0; }))
        << "the stand-in never listened; its output:\n"
        << log();
  }
  void TearDown() override {
    if (pid_ > 0) uitest::stopProcess(pid_);
  }

  int port() const {
    for (const auto& r : sd_.received("serve"))
      if (r.size() == 2 && r[0] == "listening") return std::atoi(r[1].c_str());
    return 0;
  }
  int recorded(const std::vector<std::string>& fields, const char* role = "serve") const {
    int n = 0;
    for (const auto& r : sd_.received(role)) n += r == fields;
    return n;
  }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<Viewer> viewer(const rfb::PixelFormat& pf, std::vector<int32_t> encodings,
                                 bool chat = false, rfb::Extension* extension = nullptr) {
    const int fd = connectLoopback(port());
    EXPECT_GE(fd, 0);
    return std::make_unique<Viewer>(fd, pf, std::move(encodings), chat, extension);
  }

  // Turns the loop until every viewer's picture shows the display within
  // the tolerance, its last update read to its end (and the next one asked
  // for, unless paused: a picture whole before its update's end message was
  // read had asked for nothing yet); the differing pixels of each otherwise.
  // size: the part of the display (from its origin) the viewers show.
  std::string waitSame(const std::vector<Viewer*>& viewers, int tolerance = 0,
                       plat::Point size = {kWidth, kHeight}) {
    std::string report;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      loop_.runOnce(50);
      const std::vector<uint32_t> want = screen_.grab(0, 0, size.x, size.y);
      report.clear();
      for (Viewer* v : viewers) {
        if (v->closed()) return "a viewer closed: " + std::string(v->conn->closeReason().msg());
        const int64_t n = differing(v->rgb(size), want, tolerance);
        if (n != 0) report += std::to_string(n) + " pixels differ; ";
        if (v->count("update start") != v->count("update end"))
          report += "an update read only in part; ";
      }
      if (report.empty()) return "";
    }
    return report + "(waited 20 s for the viewers to show the display)";
  }

  uitest::XServer x_{false, "640x480x24"};
  Screen screen_{x_.display()};
  qtmtest::ServerDouble sd_;
  io::FdSelectManager loop_{true};
  std::string log_;
  pid_t pid_ = -1;
};

const std::vector<int32_t> kRaw{rfb::encodingRaw, rfb::encodingCopyRect, rfb::pseudoEncodingCursor,
                                rfb::pseudoEncodingDesktopSize};
const std::vector<int32_t> kZrle{rfb::encodingZRLE, rfb::encodingRaw, rfb::encodingCopyRect,
                                 rfb::pseudoEncodingCursor, rfb::pseudoEncodingDesktopSize};

TEST_F(Serve, ViewersSeeTheDisplayInTheirOwnFormatsAndFollowAWindow) {
  struct Case {
    const char* name;
    rfb::PixelFormat pf;
    std::vector<int32_t> encodings;
    int tolerance;  // the format's own precision
  };
  const Case cases[] = {
      {"rgb888 raw", rfb::PixelFormat::rgb888(), kRaw, 0},
      {"rgb888 zrle", rfb::PixelFormat::rgb888(), kZrle, 0},
      {"bgr888 zrle", rfb::PixelFormat::bgr888(), kZrle, 0},
      {"rgb565 raw", rfb::PixelFormat::rgb565(), kRaw, 8},
      {"pal8 zrle", rfb::PixelFormat::pal8(), kZrle, 40},
  };
  std::vector<std::unique_ptr<Viewer>> viewers;
  std::vector<Viewer*> all;
  for (const Case& c : cases) {
    viewers.push_back(viewer(c.pf, c.encodings));
    all.push_back(viewers.back().get());
  }
  for (size_t i = 0; i < viewers.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(waitSame({all[i]}, cases[i].tolerance), "");
  }
  // A window comes, moves and goes: the exact viewers follow each step, the
  // move as a copy. The first of them asks for nothing meanwhile, from the
  // window's first repaint on: it gets the moved window as it is now, not
  // its old picture copied.
  std::vector<Viewer*> exact(all.begin(), all.begin() + 3);
  std::vector<Viewer*> asking(all.begin() + 1, all.begin() + 3);
  Viewer* behind = all[0];
  const Window w = screen_.openWindow(50, 60);
  EXPECT_EQ(waitSame(exact), "") << "the window opened";
  behind->paused = true;
  paint(screen_.dpy(), w, 0x8040c0);
  EXPECT_EQ(waitSame(exact), "") << "the window repainted, with the last update asked for";
  paint(screen_.dpy(), w, 0x40c080);
  EXPECT_EQ(waitSame(asking), "") << "the window repainted again";
  XMoveWindow(screen_.dpy(), w, 300, 250);
  XSync(screen_.dpy(), False);
  EXPECT_EQ(waitSame(asking), "") << "the window moved";
  for (Viewer* v : asking)
    EXPECT_EQ(v->count("copy 300,250-500,400 250,190"), 1u) << "one CopyRect: " << v->cb.joined();
  behind->paused = false;
  behind->requestUpdate();
  EXPECT_EQ(waitSame({behind}), "") << "the window moved, to the viewer that was behind";
  XDestroyWindow(screen_.dpy(), w);
  XSync(screen_.dpy(), False);
  EXPECT_EQ(waitSame(exact), "") << "the window closed";
}

TEST_F(Serve, PointerKeysAndClipboardReachTheDisplayAndTheViewer) {
  std::unique_ptr<Viewer> v = viewer(rfb::PixelFormat::rgb888(), kRaw);
  ASSERT_EQ(waitSame({v.get()}), "");
  // The display's cursor as the agent reads it (Xvfb's own is all
  // transparent, which the viewer gets as no cursor).
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    bool read = false;
    for (const auto& r : sd_.received("serve"))
      read = read || (r.size() == 2 && r[0] == "cursor" && r[1] == "16x16");
    bool sent = false;
    for (const std::string& e : v->cb.events) sent = sent || e.rfind("cursor", 0) == 0;
    return read && sent;
  })) << "the agent's cursor read and a cursor sent to the viewer: "
      << v->cb.joined();
  // What the display's keyboard sends its root window, one line each.
  const std::string keys = x_.folder() + "/keys";
  const pid_t xev = servetest::watchKeys(x_.display(), keys);
  ASSERT_GT(xev, 0) << "waited for xev to listen to the display's keys";
  v->conn->writer()->pointerEvent({123, 45}, 0, false);
  for (uint32_t key : {0x71u, 0x74u}) {
    v->conn->writer()->keyEvent(key, true);
    v->conn->writer()->keyEvent(key, false);
  }
  const std::string display = "DISPLAY=" + x_.display();
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return shOutput(display + " xdotool getmouselocation").find("x:123 y:45") != std::string::npos;
  })) << "the pointer reached the display";
  auto typed = [&](const char* name) {
    std::ifstream in(keys);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find(std::string("keysym 0x") + name) != std::string::npos;
  };
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return typed("71, q") && typed("74, t");
  })) << "the keys reached the display";
  uitest::stopProcess(xev);

  const std::string text = "from the viewer";
  v->conn->writer()->clientCutText(int32_t(text.size()), text.c_str());
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return shOutput(display + " xclip -selection clipboard -o 2>/dev/null") == text;
  })) << "the viewer's text reached the display's clipboard";
  ASSERT_EQ(std::system(("printf %s 'from the desktop' | " + display +
                         " xclip -selection clipboard -i >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return v->cb.lastCutText == "from the desktop";
  })) << "the display's clipboard reached the viewer; it has '"
      << v->cb.lastCutText << "'";
}

// A viewer that asks for whole-screen updates in Raw, again and again, and
// never reads: its socket through the security phase (type None, version
// 3.8) and ServerInit, with a small receive buffer. -1 when that failed.
int floodingViewer(int port, int requests) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto take = [fd](size_t n) {
    std::string got(n, '\0');
    for (size_t at = 0; at < n;) {
      const ssize_t r = ::recv(fd, &got[at], n - at, 0);
      if (r <= 0) return std::string();
      at += size_t(r);
    }
    return got;
  };
  auto give = [fd](const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  };
  std::string types, init;
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  take(12).size() == 12 && give("RFB 003.008\n") && !(types = take(1)).empty() &&
                  take(uint8_t(types[0])).size() == uint8_t(types[0]) &&
                  give(std::string(1, '\1')) && take(4) == std::string(4, '\0') &&
                  give(std::string(1, '\1')) && (init = take(24)).size() == 24 &&
                  take(uint32_t(uint8_t(init[20])) << 24 | uint32_t(uint8_t(init[21])) << 16 |
                       uint32_t(uint8_t(init[22])) << 8 | uint8_t(init[23]))
                          .size() < 4096 &&
                  give(std::string("\2\0\0\1\0\0\0\0", 8));
  std::string asks;
  for (int i = 0; ok && i < requests; i++)
    asks += std::string("\3\0\0\0\0\0", 6) + init.substr(0, 4);
  if (!ok || !give(asks)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The stand-in's resident memory in KiB.
long residentKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Viewers that leave, or that ask and never read, hold up no other viewer
// and grow the stand-in's memory by no more than an update or two.
TEST_F(Serve, ViewersLeavingOrNotReadingLeaveTheOthersServed) {
  std::unique_ptr<Viewer> first = viewer(rfb::PixelFormat::rgb888(), kZrle);
  std::unique_ptr<Viewer> second = viewer(rfb::PixelFormat::rgb888(), kRaw);
  ASSERT_EQ(waitSame({first.get(), second.get()}), "");
  first.reset();
  const Window w = screen_.openWindow(100, 100);
  EXPECT_EQ(waitSame({second.get()}), "") << "the window after the first viewer left";
  XDestroyWindow(screen_.dpy(), w);
  XSync(screen_.dpy(), False);
  EXPECT_EQ(waitSame({second.get()}), "") << "the window closed";

  // Each request would be a whole screen of 1.2 MB in Raw.
  const long before = residentKib(pid_);
  const int flooding = floodingViewer(port(), 400);
  ASSERT_GE(flooding, 0) << "the flooding viewer's handshake and requests";
  loop_.runOnce(1000);
  const Window later = screen_.openWindow(200, 150);
  EXPECT_EQ(waitSame({second.get()}), "") << "the window while a viewer does not read";
  XDestroyWindow(screen_.dpy(), later);
  XSync(screen_.dpy(), False);
  EXPECT_EQ(waitSame({second.get()}), "") << "the window closed while a viewer does not read";
  EXPECT_LT(residentKib(pid_) - before, 16 * 1024) << "KiB the stand-in grew by";
  ::close(flooding);
  EXPECT_EQ(::kill(pid_, 0), 0) << "the stand-in still runs";
}

// TigerVNC's viewer on a display of its own, its window at the origin:
// the same picture at its default encodings, with Raw, and at a low colour
// level; keys typed into it and clipboard text both ways.
TEST_F(Serve, TigerVncViewerSeesTheDisplayAndTypesIntoIt) {
  uitest::XServer viewerX{false, "800x600x24"};
  ASSERT_TRUE(viewerX.ok()) << "the viewer's Xvfb did not start";
  Screen viewerScreen(viewerX.display());
  ASSERT_TRUE(viewerScreen.ok());
  const std::string served = "DISPLAY=" + x_.display();
  const std::string shown = "DISPLAY=" + viewerX.display();
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int tolerance;
  };
  const Case cases[] = {
      {"default encodings", {}, 0},
      {"Raw", {"-AutoSelect=0", "-PreferredEncoding=Raw"}, 0},
      // 256 colours: blue has two bits.
      {"low colour level", {"-AutoSelect=0", "-FullColor=0", "-LowColorLevel=2"}, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{"vncviewer", "-SecurityTypes=None", "-geometry=640x480+0+0",
                                  "-RemoteResize=0"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("127.0.0.1::" + std::to_string(port()));
    const pid_t viewer = uitest::spawn(argv, {shown}, -1, x_.folder() + "/vncviewer.log");
    ASSERT_GT(viewer, 0);
    std::string report = "no window";
    EXPECT_TRUE(uitest::waitUntil([&] {
      int x = 0, y = 0;
      if (!viewerScreen.findWindow(kWidth, kHeight, x, y)) return false;
      report = std::to_string(differing(viewerScreen.grab(x, y, kWidth, kHeight),
                                        screen_.grab(0, 0, kWidth, kHeight), c.tolerance)) +
               " pixels differ";
      return report == "0 pixels differ";
    })) << report
        << " after 30 s";
    if (c.options.empty()) {
      // Typed into the viewer's window; it takes the clipboard only while it
      // has the focus too.
      const std::string keys = x_.folder() + "/keys";
      const pid_t xev = servetest::watchKeys(x_.display(), keys);
      EXPECT_GT(xev, 0) << "waited for xev to listen to the display's keys";
      EXPECT_EQ(std::system((shown +
                             " xdotool search --name TigerVNC windowfocus --sync mousemove 200 200 "
                             "key q t >/dev/null")
                                .c_str()),
                0);
      EXPECT_TRUE(uitest::waitUntil([&] {
        std::ifstream in(keys);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find("keysym 0x71, q") != std::string::npos &&
               s.str().find("keysym 0x74, t") != std::string::npos;
      })) << "the keys typed into vncviewer reached the served display";
      uitest::stopProcess(xev);
      ASSERT_EQ(std::system(("printf %s 'served text' | " + served +
                             " xclip -selection clipboard -i >/dev/null 2>&1")
                                .c_str()),
                0);
      EXPECT_TRUE(uitest::waitUntil([&] {
        return shOutput(shown + " xclip -selection clipboard -o 2>/dev/null") == "served text";
      })) << "the served display's clipboard reached the viewer's";
      ASSERT_EQ(std::system(("printf %s 'viewer text' | " + shown +
                             " xclip -selection clipboard -i >/dev/null 2>&1")
                                .c_str()),
                0);
      EXPECT_TRUE(uitest::waitUntil([&] {
        return shOutput(served + " xclip -selection clipboard -o 2>/dev/null") == "viewer text";
      })) << "the viewer's clipboard reached the served display";
    }
    uitest::stopProcess(viewer);
  }
}

// The children of a process whose command line names the program.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& program) {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(uint8_t(name[0]))) continue;
    const pid_t pid = pid_t(std::atoi(name.c_str()));
    char state = 0;
    pid_t ppid = 0;
    if (!uitest::procState(pid, state, ppid) || ppid != parent) continue;
    const std::vector<std::string> args = uitest::procCommandLine(pid);
    if (!args.empty() && args[0].find(program) != std::string::npos) out.push_back(pid);
  }
  return out;
}

// An agent that dies takes the desktop with it: the viewers are closed and
// the stand-in ends in error, as a server that failed does.
TEST_F(Serve, AnAgentKilledClosesTheViewersAndEndsInError) {
  std::unique_ptr<Viewer> v = viewer(rfb::PixelFormat::rgb888(), kRaw);
  ASSERT_EQ(waitSame({v.get()}), "");
  const std::vector<pid_t> agents = childrenNamed(pid_, "qtmagent");
  ASSERT_EQ(agents.size(), 1u) << "the stand-in's agent";
  ASSERT_EQ(::kill(agents[0], SIGKILL), 0);
  int status = -1;
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return uitest::reaped(pid_, status);
  })) << "waited for the stand-in to end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "its wait status " << status;
  pid_ = -1;
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return v->closed();
  })) << "waited for the viewer to be closed";
  bool told = false;
  for (const auto& r : sd_.received("serve"))
    told = told || (r.size() == 2 && r[0] == "error" && r[1].find("the agent ended") != r[1].npos);
  EXPECT_TRUE(told) << log();
}

// Connections that never say a word are closed, those beyond what may
// shake hands at once straight away: they can neither hold the stand-in's
// descriptors nor keep a real viewer out for long.
TEST_F(Serve, ConnectionsThatNeverSpeakAreClosedAndCannotShutViewersOut) {
  constexpr int kSilent = 100, kHeld = 32;
  std::vector<int> fds;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSilent; i++) {
    fds.push_back(connectLoopback(port()));
    ASSERT_GE(fds.back(), 0) << "connection " << i << ": " << std::strerror(errno);
  }
  // Closed: the stand-in's end is gone (nothing is ever sent on it but the
  // version line).
  const auto closedCount = [&] {
    int n = 0;
    for (int fd : fds) {
      char buf[64];
      for (;;) {
        const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0) continue;
        n += r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
    }
    return n;
  };
  int closed = 0;
  ASSERT_TRUE(uitest::waitUntil([&] { return (closed = closedCount()) >= kSilent - kHeld; }))
      << "waited for the connections beyond " << kHeld << " to be closed; " << closed << " were";
  if (std::chrono::steady_clock::now() - start < std::chrono::seconds(8))
    EXPECT_EQ(kSilent - closedCount(), kHeld) << "connections held before the time-out";
  EXPECT_TRUE(uitest::waitUntil([&] { return (closed = closedCount()) == kSilent; }, 40000))
      << "waited for every silent connection to be closed; " << closed << " of " << kSilent
      << " were";
  for (int fd : fds) ::close(fd);
  std::unique_ptr<Viewer> v = viewer(rfb::PixelFormat::rgb888(), kRaw);
  EXPECT_EQ(waitSame({v.get()}), "") << "a viewer after the silent connections";
}

// An SCTP association over UDP to the stand-in's port, as a version-6
// viewer opens it.
struct UdpAssociation : io::IoConnected {
  explicit UdpAssociation(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    plat::SharedPtr<io::Dgram> socket(new io::UdpDgram(fd));
    plat::SharedPtr<io::DgramSwitch> sw(new io::PortDgramSwitch(socket));
    static_cast<io::PortDgramSwitch*>(sw.get())->listen();
    connector = std::make_unique<io::SctpConnector>(sw);
    connector->connect(this);
  }
  ~UdpAssociation() override {
    if (io) io->shutdown(false, false);
  }
  void ioConnected(io::IoConnector*, io::Io* got) override { io = got; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failed = e.msg(); }
  std::unique_ptr<io::SctpConnector> connector;
  io::Io* io = nullptr;
  std::string failed;
};

// Datagrams that are no SCTP INIT (a port scan, stray traffic, a forged
// sender) are not answered, and take no room from a version-6 viewer: the
// stand-in would otherwise send each sender its INITs for half a minute,
// and 32 such senders would shut viewers out for as long.
TEST_F(Serve, DatagramsThatOpenNoAssociationAreNotAnsweredNorKeepViewersOut) {
  constexpr int kSenders = 40;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> senders;
  for (int i = 0; i < kSenders; i++) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    senders.push_back(fd);
    // A byte, and a packet with SCTP's ports but no INIT in it.
    const char* bytes[] = {"x", "\x26\xab\x26\xab\0\0\0\0\0\0\0\0\x04\0\0\x04"};
    const size_t lengths[] = {1, 16};
    ASSERT_EQ(
        ::sendto(fd, bytes[i % 2], lengths[i % 2], 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        ssize_t(lengths[i % 2]));
  }
  // Sent after them: the stand-in reads them first.
  UdpAssociation viewer(port());
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return viewer.io || !viewer.failed.empty();
  })) << "waited for a version-6 viewer's association after the stray datagrams";
  EXPECT_NE(viewer.io, nullptr) << viewer.failed;
  int answered = 0;
  for (int fd : senders) {
    char buf[2048];
    answered += ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0;
    ::close(fd);
  }
  EXPECT_EQ(answered, 0) << "senders of stray datagrams that the stand-in answered";
}

// The viewer's half of "FloorControl_v2", from its two messages: the
// server's flags (may take, has) as they came, and the viewer's request.
struct FloorExt : rfb::CExtension {
  const char* name() const override { return "FloorControl_v2"; }
  bool processMsg(rdr::InStream& in, rfb::Connection&) override {
    const int may = in.readU8(), has = in.readU8();
    states.push_back(std::to_string(may) + std::to_string(has));
    return true;
  }
  void request(rfb::Connection& conn, bool take) {
    conn.getExtensionWriter()->writeExtensionMsg(name()).writeU8(take ? 1 : 0);
    conn.getExtensionWriter()->endMsg(true);
  }
  std::string last() const { return states.empty() ? "" : states.back(); }
  std::vector<std::string> states;
};

class ServeFloor : public Serve {
 protected:
  void SetUp() override { start({"-floorControl"}, {}); }
};

// With floor control one viewer at a time works the display: it takes
// control while nobody has it, the others' keys (and those of a viewer that
// does not speak floor control) go nowhere meanwhile, and its leaving frees
// control for the next.
TEST_F(ServeFloor, OneViewerAtATimeWorksTheDisplay) {
  FloorExt fa, fb;
  std::unique_ptr<Viewer> a = viewer(rfb::PixelFormat::rgb888(), kRaw, false, &fa);
  std::unique_ptr<Viewer> b = viewer(rfb::PixelFormat::rgb888(), kRaw, false, &fb);
  std::unique_ptr<Viewer> legacy = viewer(rfb::PixelFormat::rgb888(), kRaw);
  ASSERT_EQ(waitSame({a.get(), b.get(), legacy.get()}), "");
  auto turnUntil = [&](const std::function<bool()>& done) {
    return uitest::waitUntil([&] {
      loop_.runOnce(20);
      return done();
    });
  };
  ASSERT_TRUE(turnUntil([&] { return fa.last() == "10" && fb.last() == "10"; }))
      << "waited for both to hear that they may take control: " << fa.last() << " " << fb.last();

  const std::string keys = x_.folder() + "/keys";
  const pid_t xev = servetest::watchKeys(x_.display(), keys);
  ASSERT_GT(xev, 0) << "waited for xev to listen to the display's keys";
  const auto typed = [&](char c) {
    std::ifstream in(keys);
    std::stringstream seen;
    seen << in.rdbuf();
    return seen.str().find(std::string("keysym 0x") + std::to_string(int(c) / 16) +
                           std::string(1, "0123456789abcdef"[c % 16]) + ", " + c) !=
           std::string::npos;
  };
  const std::string display = "DISPLAY=" + x_.display();
  // A key, then clipboard text: once the text is on the display's
  // clipboard, the stand-in had the key before it.
  const auto keyThenText = [&](Viewer& v, char key, const std::string& text) {
    v.conn->writer()->keyEvent(uint32_t(key), true);
    v.conn->writer()->keyEvent(uint32_t(key), false);
    v.conn->writer()->clientCutText(int32_t(text.size()), text.c_str());
    return turnUntil(
        [&] { return shOutput(display + " xclip -selection clipboard -o 2>/dev/null") == text; });
  };
  const auto typeWithControl = [&](char key) {
    a->conn->writer()->keyEvent(uint32_t(key), true);
    a->conn->writer()->keyEvent(uint32_t(key), false);
    return turnUntil([&] { return typed(key); });
  };

  ASSERT_TRUE(keyThenText(*a, 'q', "a before")) << "waited for the text behind a's key";
  fa.request(*a->conn, true);
  ASSERT_TRUE(turnUntil([&] { return fa.last() == "11" && fb.last() == "00"; }))
      << "waited for a to have control: " << fa.last() << " " << fb.last();
  ASSERT_TRUE(typeWithControl('w')) << "waited for the key of the viewer with control";
  EXPECT_FALSE(typed('q')) << "a key from before a had control reached the display";

  const size_t heard = fb.states.size();
  fb.request(*b->conn, true);
  ASSERT_TRUE(turnUntil([&] { return fb.states.size() > heard; })) << "waited for b's refusal";
  EXPECT_EQ(fb.last(), "00");
  ASSERT_TRUE(keyThenText(*b, 'e', "b meanwhile")) << "waited for the text behind b's key";
  ASSERT_TRUE(keyThenText(*legacy, 't', "legacy meanwhile"))
      << "waited for the text behind the other viewer's key";
  ASSERT_TRUE(typeWithControl('r'));
  EXPECT_FALSE(typed('e')) << "the key of a viewer without control reached the display";
  EXPECT_FALSE(typed('t')) << "the key of a viewer without floor control reached the display";

  a.reset();
  ASSERT_TRUE(turnUntil([&] { return fb.last() == "10"; }))
      << "waited for control to be free after a left: " << fb.last();
  fb.request(*b->conn, true);
  ASSERT_TRUE(turnUntil([&] { return fb.last() == "11"; })) << "waited for b to have control";
  b->conn->writer()->keyEvent('y', true);
  b->conn->writer()->keyEvent('y', false);
  EXPECT_TRUE(turnUntil([&] { return typed('y'); })) << "waited for b's key";
  fb.request(*b->conn, false);
  EXPECT_TRUE(turnUntil([&] { return fb.last() == "10"; })) << "waited for b to give it back";
  uitest::stopProcess(xev);
  EXPECT_EQ(recorded({"viewer", "viewer2", "control", "1"}), 1);
}

// A listener that anyone may reach never offers None, and without the root
// co-process there is nothing to log viewers in with.
TEST(ServeRefuses, NoneOffTheLoopbackAndAServerWithoutTheCoprocess) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"-insecureNone"}, "-insecureNone is only allowed with -localhost"},
      {{"-insecureNone", "-port", "0"}, "-insecureNone is only allowed with -localhost"},
      {{"-localhost", "-port", "0"}, "no root co-process"},
      {{"-port", "x"}, "bad -port"},
  };
  qtmtest::ServerDouble sd;
  uitest::TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> argv{sd.program(), "-serve"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back());
    const std::string out = dir.path() + "/out";
    EXPECT_EQ(uitest::runProgram(argv, {}, out), 1);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(c.says), std::string::npos) << text.str();
  }
}

// A monitor laid over part of the display makes a new, smaller screen: a
// viewer that follows desktop sizes gets the new size and that part's
// pixels; one that does not is closed rather than sent pixels outside the
// framebuffer it knows.
TEST_F(Serve, ANewScreenSizeReachesTheViewersThatFollowIt) {
  std::unique_ptr<Viewer> follows = viewer(rfb::PixelFormat::rgb888(), kZrle);
  std::unique_ptr<Viewer> fixed = viewer(rfb::PixelFormat::rgb888(), {rfb::encodingRaw});
  ASSERT_EQ(waitSame({follows.get(), fixed.get()}), "");
  ASSERT_EQ(std::system(("DISPLAY=" + x_.display() +
                         " xrandr --setmonitor A 400/100x300/100+0+0 screen >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return follows->cb.has("size 400x300");
  })) << "the new size reached the viewer: "
      << follows->cb.joined();
  EXPECT_EQ(follows->conn->framebuffer(), rfb::Rect(0, 0, 400, 300));
  EXPECT_EQ(waitSame({follows.get()}, 0, {400, 300}), "");
  EXPECT_TRUE(uitest::waitUntil([&] {
    loop_.runOnce(20);
    return fixed->closed();
  })) << "the viewer without desktop sizes was closed";
}

}  // namespace

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stop gives what the leader started its time to tidy, even once the
// leader has ended: here the leader ends at SIGTERM at once, and the process
// it started removes its folder half a second later.
TEST(StopProcess, WhatTheLeaderStartedTidiesBeforeItIsKilled) {
  uitest::TempDir dir;
  const std::string folder = dir.path() + "/tidied", ready = dir.path() + "/ready";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string child = "trap 'sleep 0.5; rmdir " + folder + "; exit 0' TERM; touch " + ready +
                            "; while :; do sleep 0.05; done";
  const pid_t pid =
      uitest::spawn({"sh", "-c", "sh -c \"$0\" & trap 'exit 0' TERM; wait", child}, {});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(uitest::waitUntil([&] { return std::filesystem::exists(ready); }))
      << "waited for the leader's child to start";
  uitest::stopProcess(pid);
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the child was killed before it tidied";
}

// The stand-in joined to the server's extensions: the built qtmserverui
// beside the display (qtmchat beside it), its logs and chat history in a
// home of the run's own, and the built qtmfopshelper sharing a folder.
class ServeExtensions : public Serve {
 protected:
  void SetUp() override {
    logs_ = home_.path() + "/logs";
    ::mkdir(logs_.c_str(), 0700);
    const std::string config = uitest::profileFolderFor(home_.path()) + "/config.d";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/qtmserverui-user")
        << "LogDir=" << logs_ << "\nLog=*:file:100\nChatLogFile=" << home_.path()
        << "/chat-history.xml\n";
    std::ofstream(config + "/qtmchat-user") << "LogDir=" << logs_ << "\nLog=*:file:100\n";
    char buf[PATH_MAX];
    const std::string ui = std::string(QTM_SERVERUI_DIR) + "/qtmserverui";
    shared_ = home_.path() + "/shared";
    local_ = home_.path() + "/local";
    std::filesystem::create_directories(shared_);
    std::filesystem::create_directories(local_);
    // Temporary files in a folder of the run's own, where what is left
    // after the stop is seen.
    tmp_ = home_.path() + "/tmp";
    std::filesystem::create_directories(tmp_);
    // The test features open the status menu's command link.
    env_ = uitest::appEnvironment(x_.display(), home_.path(), true);
    env_.push_back("TMPDIR=" + tmp_);
    args_ = {"-serverUi",   ::realpath(ui.c_str(), buf) ? std::string(buf) : ui,
             "-fopsHelper", absolute(QTM_FOPS_HELPER),
             "-fopsArg",    "FopsDir=" + shared_};
    start(args_, env_);
  }
  // The status menu's image folder goes with it when the stand-in stops.
  void TearDown() override {
    Serve::TearDown();
    pid_ = -1;
    std::error_code ec;
    std::string left;
    for (const auto& e : std::filesystem::directory_iterator(tmp_, ec))
      left += e.path().filename().string() + " ";
    EXPECT_EQ(left, "") << "left in the temporary folder after the stop";
  }
  std::string records() const {
    std::string out;
    for (const auto& r : sd_.received("serve")) {
      for (const std::string& f : r) out += f + " ";
      out += "\n";
    }
    return out;
  }
  std::string chatLog() const { return readFile(logs_ + "/qtmchat-user.log"); }
  std::string diagnostics() const {
    return "qtmserverui:\n" + readFile(logs_ + "/qtmserverui-user.log").substr(0, 4000) +
           "\nqtmchat:\n" + chatLog().substr(0, 4000) + "\nstand-in:\n" + log().substr(0, 3000);
  }
  bool pageShows(const std::string& text) const {
    return servetest::chatPageShows(chatLog(), text);
  }
  bool turnUntil(const std::function<bool()>& done) {
    return uitest::waitUntil(
        [&] {
          loop_.runOnce(20);
          return done();
        },
        40000);
  }

  std::string serverUiLog() const { return readFile(logs_ + "/qtmserverui-user.log"); }
  // The status menu's pipes, in the run's own folder (test builds).
  std::string menuPipe(const std::string& name) const {
    return home_.path() + "/run/qtmserverui-user." + name;
  }
  uitest::TempDir home_;
  std::string logs_, tmp_;
  std::string shared_, local_;
  std::vector<std::string> args_, env_;
};

// The desktop application beside the status menu, as it connects to the
// menu's pipe: it hears what the server says (every message the menu does
// not read itself) and writes the server messages.
struct Application : io::MsgIpc::Callback, io::MsgIpc::Reader {
  explicit Application(const std::string& pipe) : ipc(this, "uiProcess", false) {
    ipc.addReader(nullptr, this);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, pipe.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      ipc.ioAccept(new io::FdIo(fd, true));
    else
      ::close(fd);
  }
  ~Application() override { ipc.removeReader(this); }
  void msgIpcShutdown(io::MsgIpc*) override {}
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    std::string payload;
    while (!in.atEnd()) payload += char(in.readU8());
    if (std::string(name) == "addRemConn") {
      rdr::MemInStream body(payload.data(), int32_t(payload.size()));
      score::ConnInfo info;
      info.read(body);
      const bool added = body.readU8() != 0;
      connections.emplace_back(added, info);
    }
    // The server's state, which the application's icon shows while it is
    // there: mode, 1 with a viewer.
    if (std::string(name) == "updateUi") states.push_back(qtmserverdouble::toHex(payload));
    return true;
  }
  // Those listed now: a connection is its two addresses.
  std::vector<score::ConnInfo> listed() const {
    std::vector<score::ConnInfo> out;
    for (const auto& change : connections) {
      const score::ConnInfo& info = change.second;
      auto same = [&](const score::ConnInfo& c) {
        return c.peerAddr == info.peerAddr && c.localAddr == info.localAddr;
      };
      out.erase(std::remove_if(out.begin(), out.end(), same), out.end());
      if (change.first) out.push_back(info);
    }
    return out;
  }
  void disconnect(const std::string& peer, const std::string& local) {
    rdr::OutStream& out = ipc.writeMsg("disconnClient");
    score::writeShortString(out, peer);
    score::writeShortString(out, local);
    ipc.endMsg(true);
  }
  io::MsgIpc ipc;
  std::vector<std::pair<bool, score::ConnInfo>> connections;
  std::vector<std::string> states;
};

// The status menu's confirmation button of that name ("yes", "no").
std::string confirmButton(uitest::MuiLink& link, const std::string& name) {
  std::istringstream in(link.command("lists messagebox"));
  for (std::string line; std::getline(in, line);) {
    const std::string path = line.substr(0, line.find(' '));
    if (path.size() > name.size() &&
        path.compare(path.size() - name.size() - 1, std::string::npos, "." + name) == 0)
      return "messagebox." + path;
  }
  return "";
}

// The viewer's file manager on its connection.
struct Files : fops::CFopsMgr::Callback, fops::JobCallback, fops::DirActions::Callback {
  void peerServiceChanged(bool on) override { offered = on; }
  void serverReady() override { ready = true; }
  void sessionClosed(bool failed) override {
    ready = false;
    closed.push_back(failed);
  }
  fops::DirActions::Callback& dirActionsCallback() override { return *this; }
  void jobChanged(const fops::Job&) override {}
  void jobFinished(const fops::Job& job, fops::JobStatus status,
                   const plat::Exception& error) override {
    finished.push_back(std::string(status == fops::JobStatus::Completed ? "Completed " : "Not ") +
                       job.info().de.name.c_str() + " " + fops::ResultText(error).c_str());
  }
  void getRootResult(const fops::DirEntry&) override {}
  void dirScanResult(std::vector<fops::DirEntry>&, const plat::Exception&) override {}
  void createFolderResult(const char*, const plat::Exception&) override {}
  void deleteFileOrFolderResult(const char*, const plat::Exception&) override {}
  void renameFileOrFolderResult(const char*, const char*, const plat::Exception&) override {}

  bool offered = false;
  bool ready = false;
  std::vector<bool> closed;
  std::vector<std::string> finished;
};

}  // namespace

// A viewer's text opens the chat window at the display and shows there, and
// reaches the other viewer as that viewer's message; what the person at the
// display types there reaches both viewers as a local message.
TEST_F(ServeExtensions, ViewersAndThePersonAtTheDisplayChat) {
  std::unique_ptr<Viewer> first = viewer(rfb::PixelFormat::rgb888(), kRaw, true);
  std::unique_ptr<Viewer> second = viewer(rfb::PixelFormat::rgb888(), kRaw, true);
  ASSERT_TRUE(turnUntil([&] {
    return first->normal() && second->normal() && first->conn->peerHasExtension("Chat") &&
           second->conn->peerHasExtension("Chat");
  })) << "waited for both viewers to be offered Chat\n"
      << diagnostics();
  ASSERT_TRUE(rfbext::CChatExtension::sendText(*first->conn, "hello from the first"));
  EXPECT_TRUE(turnUntil([&] { return pageShows("hello from the first"); }))
      << "waited for the viewer's text in the chat window\n"
      << diagnostics();
  EXPECT_TRUE(turnUntil([&] { return second->heard("0 viewer1: hello from the first"); }))
      << "waited for the text at the other viewer";
  EXPECT_TRUE(first->chat.empty()) << "the sender hears itself: " << first->chat[0];

  unsigned long wid = 0;
  ASSERT_TRUE(turnUntil([&] {
    return (wid = uitest::findWindowNamed(x_.display(), "Tolmar Server - Chat", true)) != 0;
  })) << "waited for the chat window";
  uitest::xdotool(x_, "windowfocus --sync " + std::to_string(wid));
  ASSERT_TRUE(uitest::xdotool(x_, "type --delay 20 'hi viewers'"));
  ASSERT_TRUE(uitest::xdotool(x_, "key Return"));
  auto local = [](const Viewer& v) {
    for (const std::string& c : v.chat)
      if (c.rfind("1 ", 0) == 0 && c.size() > 12 && c.substr(c.size() - 12) == ": hi viewers")
        return true;
    return false;
  };
  EXPECT_TRUE(turnUntil([&] { return local(*first) && local(*second); }))
      << "waited for the typed message at both viewers\n"
      << diagnostics();
}

// The status menu reaches the server: its icon and the application beside
// it hear who is connected, the application disconnects one viewer by its
// addresses and the menu's item every viewer; "Stop Tessaly Server" ends the
// server with its viewers and its menu, so one started again at once has a
// menu of its own.
TEST_F(ServeExtensions, TheStatusMenuListsDisconnectsAndStopsTheViewers) {
  std::unique_ptr<Viewer> first = viewer(rfb::PixelFormat::rgb888(), kRaw, true);
  std::unique_ptr<Viewer> second = viewer(rfb::PixelFormat::rgb888(), kRaw, true);
  ASSERT_TRUE(turnUntil([&] { return first->normal() && second->normal(); }))
      << "waited for both viewers\n"
      << diagnostics();
  EXPECT_TRUE(turnUntil([&] {
    return serverUiLog().find("Tray icon: qtmserverConnectedTray") != std::string::npos;
  })) << "waited for the icon of a connected server\n"
      << diagnostics();

  Application app(menuPipe("ServerUiBridge"));
  ASSERT_TRUE(app.ipc.isConnected()) << "the menu's pipe " << menuPipe("ServerUiBridge");
  ASSERT_TRUE(turnUntil([&] { return app.listed().size() == 2; }))
      << "waited for both viewers in the application's list; it has " << app.listed().size();
  for (const score::ConnInfo& c : app.listed()) {
    EXPECT_EQ(c.peerDisplayAddr, "127.0.0.1");
    EXPECT_EQ(c.userType, "Anonymous");
  }
  // The first viewer is the one listed with its port.
  sockaddr_in own{};
  socklen_t length = sizeof own;
  ASSERT_EQ(::getsockname(first->io->fd(), reinterpret_cast<sockaddr*>(&own), &length), 0);
  const std::string port = ":" + std::to_string(ntohs(own.sin_port));
  score::ConnInfo one;
  for (const score::ConnInfo& c : app.listed())
    if (c.peerAddr.size() > port.size() &&
        c.peerAddr.compare(c.peerAddr.size() - port.size(), port.size(), port) == 0)
      one = c;
  ASSERT_FALSE(one.peerAddr.empty()) << "no listed connection ends in " << port;
  app.disconnect(one.peerAddr, one.localAddr);
  EXPECT_TRUE(turnUntil([&] { return first->closed(); })) << "waited for that viewer's close";
  EXPECT_TRUE(turnUntil([&] { return app.listed().size() == 1; }))
      << "waited for it to leave the list";
  EXPECT_FALSE(second->closed()) << "the other viewer was closed too";

  uitest::MuiLink menu;
  ASSERT_TRUE(menu.open(menuPipe("MuiComms"))) << "the menu's command link";
  EXPECT_EQ(menu.command("menu statusMenu invoke Disconnect"), "1");
  EXPECT_TRUE(turnUntil([&] { return second->closed(); }))
      << "waited for \"Disconnect Tolmar Viewers\" to close the other viewer\n"
      << records();
  EXPECT_TRUE(turnUntil([&] { return app.listed().empty(); })) << "waited for an empty list";
  EXPECT_TRUE(turnUntil([&] { return !app.states.empty() && app.states.back() == "0000"; }))
      << "waited for the state of a server without viewers";

  std::unique_ptr<Viewer> third = viewer(rfb::PixelFormat::rgb888(), kRaw, true);
  ASSERT_TRUE(turnUntil([&] { return third->normal(); })) << "waited for a third viewer";
  EXPECT_EQ(menu.command("menu statusMenu invoke Stop"), "1");
  const std::string yes = confirmButton(menu, "yes");
  ASSERT_FALSE(yes.empty()) << menu.command("lists messagebox");
  EXPECT_EQ(menu.command("click " + yes), "1");
  int status = -1;
  EXPECT_TRUE(turnUntil([&] { return uitest::reaped(pid_, status); }))
      << "waited for the stand-in to end at the stop\n"
      << records();
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its wait status " << status;
  EXPECT_TRUE(turnUntil([&] { return third->closed(); })) << "waited for the viewer's close";
  EXPECT_EQ(recorded({"quit"}), 1) << records();

  // Started again at once: its menu takes the same pipe's name.
  const int started = recorded({"recv", "uiStarted", ""}, "serveUi");
  start(args_, env_);
  EXPECT_TRUE(turnUntil([&] {
    return recorded({"recv", "uiStarted", ""}, "serveUi") > started;
  })) << "waited for the new stand-in's menu\n"
      << diagnostics();
}

// A viewer downloads a file of the shared folder and uploads one into it,
// through a helper of its own; the helper ends with the viewer.
TEST_F(ServeExtensions, AViewersFileTransferReachesTheSharedFolder) {
  std::unique_ptr<Viewer> v = viewer(rfb::PixelFormat::rgb888(), kRaw, true);
  Files files;
  auto mgr = std::make_unique<fops::CFopsMgr>(v->conn.get(), &files, &files);
  ASSERT_TRUE(turnUntil([&] { return v->normal() && files.offered; }))
      << "waited for the viewer to be offered SFops\n"
      << log();
  mgr->proto().setSession(true);
  ASSERT_TRUE(turnUntil([&] { return files.ready; }))
      << "waited for the helper's file-operations session\n"
      << log();
  const std::string down(300007, 'd'), up(123457, 'u');
  std::ofstream(shared_ + "/there.bin") << down;
  std::ofstream(local_ + "/here.bin") << up;
  mgr->download(local_.c_str(), "there.bin", false);
  mgr->upload((local_ + "/here.bin").c_str(), "");
  ASSERT_TRUE(turnUntil([&] { return files.finished.size() == 2; })) << "waited for both transfers";
  std::sort(files.finished.begin(), files.finished.end());
  EXPECT_EQ(files.finished,
            (std::vector<std::string>{"Completed here.bin ok", "Completed there.bin ok"}));
  EXPECT_EQ(readFile(local_ + "/there.bin"), down);
  EXPECT_EQ(readFile(shared_ + "/here.bin"), up);

  mgr.reset();
  v.reset();
  EXPECT_TRUE(turnUntil([&] {
    for (const auto& r : sd_.received("serve"))
      // Its status when the server closes its channel.
      if (r == std::vector<std::string>{"fopsHelper", "exit", "1"}) return true;
    return false;
  })) << "waited for the helper to end with the viewer\n"
      << log() << records();
}

// A helper that dies while a download runs ends the viewer's file-operations
// session as failed, so the viewer gives up its transfers and their
// temporary files; the viewer's next session gets a helper of its own.
TEST_F(ServeExtensions, AHelperThatDiesFailsTheViewersSessionAndTheNextGetsANewOne) {
  std::unique_ptr<Viewer> v = viewer(rfb::PixelFormat::rgb888(), kRaw, true);
  Files files;
  auto mgr = std::make_unique<fops::CFopsMgr>(v->conn.get(), &files, &files);
  ASSERT_TRUE(turnUntil([&] { return v->normal() && files.offered; }))
      << "waited for the viewer to be offered SFops\n"
      << log();
  mgr->proto().setSession(true);
  ASSERT_TRUE(turnUntil([&] { return files.ready; }))
      << "waited for the helper's file-operations session\n"
      << log();
  const auto helpers = [&] {
    std::vector<pid_t> pids;
    for (const auto& r : sd_.received("serve"))
      if (r.size() == 2 && r[0] == "fopsHelper" && std::isdigit(uint8_t(r[1][0])))
        pids.push_back(pid_t(std::atoi(r[1].c_str())));
    return pids;
  };
  ASSERT_EQ(helpers().size(), 1u) << records();
  // Far more than one window: the download is still running at the kill.
  std::ofstream(shared_ + "/large.bin").close();
  std::filesystem::resize_file(shared_ + "/large.bin", std::uintmax_t(1) << 31);
  mgr->download(local_.c_str(), "large.bin", false);
  const auto parts = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(local_))
      if (e.path().filename().string().rfind(".qtmconnect-part-", 0) == 0) n++;
    return n;
  };
  ASSERT_TRUE(turnUntil([&] { return parts() == 1; })) << "waited for the download to start";
  ASSERT_EQ(::kill(helpers()[0], SIGKILL), 0);
  EXPECT_TRUE(turnUntil([&] { return !files.closed.empty(); }))
      << "waited for the viewer to hear its session end\n"
      << records();
  EXPECT_EQ(files.closed, std::vector<bool>{true}) << "ended as failed";
  EXPECT_EQ(files.finished, std::vector<std::string>{"Not large.bin ok"});
  EXPECT_EQ(parts(), 0) << "the download's temporary file stayed";

  mgr->proto().setSession(true);
  ASSERT_TRUE(turnUntil([&] { return files.ready; }))
      << "waited for a new helper's file-operations session\n"
      << records() << log();
  EXPECT_EQ(helpers().size(), 2u) << records();
  std::ofstream(shared_ + "/small.bin") << "small";
  mgr->download(local_.c_str(), "small.bin", false);
  ASSERT_TRUE(turnUntil([&] { return files.finished.size() == 2; }))
      << "waited for the download through the new helper";
  EXPECT_EQ(files.finished[1], "Completed small.bin ok");
  EXPECT_EQ(readFile(local_ + "/small.bin"), "small");
}
