// qtmconnect as a new user meets it, against an independent RFB server:
// TigerVNC's Xvnc, started by each test on a display and port of its own.
// The test is also an X client of that Xvnc: it draws on its desktop and
// watches the keys and buttons that arrive there.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DesktopPicture.h"
#include "OwnNetworkNamespace.h"
#include "RunPlain.h"
#include "UiSession.h"
#include "XvncServer.h"

// Xlib's macros (Bool, None, Status) come after GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using xvnctest::accepts;
using xvnctest::Clock;
using xvnctest::freePort;
using xvnctest::pause;
using xvnctest::waitUntil;
using xvnctest::Xvnc;

// The test's own connection to an X server.
struct XClient {
  explicit XClient(const std::string& display) : d(XOpenDisplay(display.c_str())) {}
  ~XClient() {
    if (d) XCloseDisplay(d);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  Display* d;
};

// Fills the whole desktop of an X server with one colour.
void fill(Display* d, unsigned long rgb) {
  Window root = DefaultRootWindow(d);
  XSetWindowBackground(d, root, rgb);
  XClearWindow(d, root);
  XSync(d, False);
}

// A desktop whose edges show: a grid, and a white box in each corner.
void paintLandmarks(Display* d) {
  fill(d, 0x3060A0);
  Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);
  const int w = DisplayWidth(d, 0), h = DisplayHeight(d, 0);
  XSetForeground(d, gc, 0x6090D0);
  for (int x = 0; x < w; x += w / 8) XFillRectangle(d, root, gc, x, 0, 8, h);
  for (int y = 0; y < h; y += h / 6) XFillRectangle(d, root, gc, 0, y, w, 8);
  XSetForeground(d, gc, 0xFFFFFF);
  const int bw = w / 10, bh = h / 10;
  for (int x : {0, w - bw})
    for (int y : {0, h - bh}) XFillRectangle(d, root, gc, x, y, bw, bh);
  XFreeGC(d, gc);
  XSync(d, False);
}

// A still desktop of smooth gradients: red across, green down, blue along
// the diagonal. A 256-colour map bands it, and it never changes.
void gradientColour(int x, int y, int w, int h, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
  bgr[1] = static_cast<uint8_t>(y * 255 / (h - 1));
  bgr[2] = static_cast<uint8_t>(x * 255 / (w - 1));
}

// Puts pixels of 0xRRGGBB from rgb(x, y) on the desktop at (x, y).
void putPixels(Display* d, int x, int y, int w, int h,
               const std::function<uint32_t(int x, int y)>& rgb) {
  auto* data = static_cast<uint32_t*>(malloc(size_t(w) * h * 4));
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) data[size_t(j) * w + i] = rgb(x + i, y + j) & 0xFFFFFF;
  Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);
  XImage* image = XCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(data), w, h, 32, 0);
  XPutImage(d, root, gc, image, 0, 0, x, y, w, h);
  XDestroyImage(image);  // and the pixels
  XFreeGC(d, gc);
  XSync(d, False);
}

// Noise: every pixel unlike its neighbours.
uint32_t noiseAt(uint32_t& seed) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

void paintGradient(Display* d) {
  const int w = DisplayWidth(d, 0), h = DisplayHeight(d, 0);
  putPixels(d, 0, 0, w, h, [&](int x, int y) {
    uint8_t bgr[3];
    gradientColour(x, y, w, h, bgr);
    return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
  });
}

// Keeps repainting a desktop until it goes: a changing remote desktop. Pure
// colours cost the line next to nothing (a server sends them as solid
// rectangles); detail is noise, which no encoding shrinks, over the whole
// desktop at once and then in patches.
class Changer {
 public:
  enum Kind { kPureColours, kDetail };
  explicit Changer(const std::string& display, Kind kind = kPureColours)
      : thread_([this, display, kind] { run(display, kind); }) {}
  ~Changer() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run(const std::string& display, Kind kind) {
    XClient x(display);
    if (!x.d) return;
    Window root = DefaultRootWindow(x.d);
    GC gc = XCreateGC(x.d, root, 0, nullptr);
    const int w = DisplayWidth(x.d, 0), h = DisplayHeight(x.d, 0);
    uint32_t seed = 0x9E3779B9;
    const auto noise = [&](int px, int py, int pw, int ph) {
      putPixels(x.d, px, py, pw, ph, [&](int, int) { return noiseAt(seed); });
    };
    if (kind == kDetail) noise(0, 0, w, h);
    for (int i = 0; !stop_; i++) {
      if (kind == kDetail) {
        for (int k = 0; k < 2; k++)
          noise((i * 97 + k * 331) % (w - 160), (i * 53 + k * 171) % (h - 120), 160, 120);
      } else {
        XSetForeground(x.d, gc, i % 2 ? 0xFF0000 : 0x00FF00);
        for (int k = 0; k < 8; k++)
          XFillRectangle(x.d, root, gc, (i * 97 + k * 131) % w, (i * 53 + k * 71) % h, 160, 120);
      }
      XFlush(x.d);
      pause(40);
    }
    XFreeGC(x.d, gc);
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A window over the whole desktop of an X server, with the keyboard focus,
// that notes every key and button arriving there.
class InputWatch {
 public:
  explicit InputWatch(const std::string& display) : x_(display) {
    if (!x_.d) return;
    Window root = DefaultRootWindow(x_.d);
    window_ = XCreateSimpleWindow(x_.d, root, 0, 0, DisplayWidth(x_.d, 0), DisplayHeight(x_.d, 0),
                                  0, 0, 0x404040);
    XSelectInput(
        x_.d, window_,
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask);
    XMapWindow(x_.d, window_);
    XSync(x_.d, False);
    waitUntil(
        [&] {
          XWindowAttributes a;
          return XGetWindowAttributes(x_.d, window_, &a) && a.map_state == IsViewable;
        },
        5000);
    XSetInputFocus(x_.d, window_, RevertToParent, CurrentTime);
    XSync(x_.d, False);
  }
  bool ok() const { return x_.d && window_; }

  // What arrived since the last call: "press 2", "key Tab ctrl", ...
  std::vector<std::string> take() {
    std::vector<std::string> got;
    while (XPending(x_.d)) {
      XEvent e;
      XNextEvent(x_.d, &e);
      if (e.type == ButtonPress) {
        got.push_back("press " + std::to_string(e.xbutton.button));
      } else if (e.type == KeyPress) {
        KeySym k = XLookupKeysym(&e.xkey, 0);
        const char* name = XKeysymToString(k);
        got.push_back(std::string("key ") + (name ? name : "?") +
                      (e.xkey.state & ControlMask ? " ctrl" : ""));
      }
    }
    return got;
  }
  // Waits until nothing more arrives for a moment, then takes it all.
  std::vector<std::string> settleAndTake(int quietMs = 1500) {
    std::vector<std::string> all;
    auto last = Clock::now();
    const auto end = last + std::chrono::seconds(15);
    while (Clock::now() < end && Clock::now() - last < std::chrono::milliseconds(quietMs)) {
      std::vector<std::string> got = take();
      if (!got.empty()) last = Clock::now();
      all.insert(all.end(), got.begin(), got.end());
      pause(50);
    }
    return all;
  }
  // Whether the server has the key down now.
  bool down(KeySym keysym) {
    char keys[32];
    XQueryKeymap(x_.d, keys);
    KeyCode code = XKeysymToKeycode(x_.d, keysym);
    return code && (keys[code / 8] & (1 << (code % 8)));
  }

 private:
  XClient x_;
  Window window_ = 0;
};

size_t count(const std::vector<std::string>& events, const std::string& what) {
  size_t n = 0;
  for (const std::string& e : events) n += e == what;
  return n;
}

// A forwarder between the viewer and Xvnc, whose connections the test can
// drop: the server's end going away without a word, while the server
// itself stays and takes the next connection.
class Forwarder {
 public:
  explicit Forwarder(int target) : target_(target) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { run(); });
  }
  ~Forwarder() {
    stop_ = true;
    if (thread_.joinable()) {
      (void)!write(wake_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {listen_, wake_[0], wake_[1]})
      if (fd >= 0) close(fd);
    for (auto& [a, b] : pairs_) {
      close(a);
      close(b);
    }
  }
  std::string address() const { return "127.0.0.1::" + std::to_string(port_); }
  int accepted() const { return accepted_; }
  void dropConnections() {
    drop_ = true;
    (void)!write(wake_[1], "x", 1);
  }

 private:
  void run() {
    while (!stop_) {
      std::vector<pollfd> p{{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      for (auto& [a, b] : pairs_) {
        p.push_back({a, POLLIN, 0});
        p.push_back({b, POLLIN, 0});
      }
      if (poll(p.data(), p.size(), 500) < 0) continue;
      if (p[1].revents) {
        char c[16];
        (void)!read(wake_[0], c, sizeof c);
      }
      if (drop_.exchange(false)) {
        for (auto& [a, b] : pairs_) {
          close(a);
          close(b);
        }
        pairs_.clear();
        continue;
      }
      if (p[0].revents & POLLIN) {
        int in = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        int out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(target_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (in >= 0 && connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          pairs_.emplace_back(in, out);
          accepted_++;
        } else {
          if (in >= 0) close(in);
          close(out);
        }
      }
      for (size_t i = 2; i < p.size(); i++) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto& pair = pairs_[(i - 2) / 2];
        if (pair.first < 0) continue;  // ended earlier in this turn
        int from = p[i].fd, to = from == pair.first ? pair.second : pair.first;
        char buf[65536];
        ssize_t n = read(from, buf, sizeof buf);
        bool ended = n <= 0;
        for (ssize_t done = 0; !ended && done < n;) {
          ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
          if (w <= 0) ended = true;
          done += w;
        }
        if (ended) {
          close(pair.first);
          close(pair.second);
          pair = {-1, -1};
        }
      }
      std::erase_if(pairs_, [](const auto& pair) { return pair.first < 0; });
    }
  }

  int target_;
  int port_ = 0;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false}, drop_{false};
  std::atomic<int> accepted_{0};
  std::vector<std::pair<int, int>> pairs_;  // the thread's
  std::thread thread_;
};

// A link with a delay of its own each way between the viewer and Xvnc,
// that reads the messages both ways and counts the incremental update
// requests reaching the server while an update it sent is still on its way
// to the viewer: requests the viewer sent before it had that update's
// header. With one request out at a time there are none, as the server
// answers it and then has nothing to answer until the next arrives.
class CountingLink {
 public:
  CountingLink(int target, int oneWayMs) : target_(target), delay_(oneWayMs) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { run(); });
  }
  ~CountingLink() {
    stop_ = true;
    if (thread_.joinable()) {
      (void)!write(wake_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {listen_, wake_[0], wake_[1], viewer_, server_})
      if (fd >= 0) close(fd);
  }
  std::string address() const { return "127.0.0.1::" + std::to_string(port_); }

  // Incremental requests the server got with an update on its way, and all.
  int requestsAhead() const { return ahead_; }
  int requests() const { return requests_; }
  // What the link could not read ("" while all is understood).
  std::string fault() const {
    std::lock_guard<std::mutex> lock(faultMutex_);
    return fault_;
  }

 private:
  using Time = Clock::time_point;
  struct Chunk {
    Time due;
    std::string bytes;
    int headers = 0;  // update headers read from the server up to its end
  };

  // The bytes of one direction, read as messages as they arrive.
  struct Stream {
    std::string buf;
    size_t at = 0;
    bool has(size_t n) const { return buf.size() - at >= n; }
    uint8_t u8(size_t off) const { return static_cast<uint8_t>(buf[at + off]); }
    uint16_t u16(size_t off) const { return static_cast<uint16_t>(u8(off) << 8 | u8(off + 1)); }
    uint32_t u32(size_t off) const { return static_cast<uint32_t>(u16(off)) << 16 | u16(off + 2); }
    void take(size_t n) { at += n; }
    void compact() {
      buf.erase(0, at);
      at = 0;
    }
  };

  void failWith(const std::string& why) {
    std::lock_guard<std::mutex> lock(faultMutex_);
    if (fault_.empty()) fault_ = why;
  }

  // The viewer's messages as they go to the server.
  void readViewer() {
    Stream& s = fromViewer_;
    for (;;) {
      if (viewerStage_ < 3) {
        // Version (12), security type (1), ClientInit (1): RFB 3.8, None.
        const size_t n = viewerStage_ == 0 ? 12 : 1;
        if (!s.has(n)) break;
        s.take(n);
        viewerStage_++;
        continue;
      }
      if (!s.has(1)) break;
      size_t n = 0;
      switch (s.u8(0)) {
        case 0:  // SetPixelFormat
          if (s.has(20)) bpp_ = s.u8(4) / 8;
          n = 20;
          break;
        case 2:
          n = s.has(4) ? 4 + 4 * size_t{s.u16(2)} : 4;
          break;
        case 3:
          n = 10;
          if (s.has(10) && s.u8(1)) {
            requests_++;
            if (headersDelivered_ < headersRead_) ahead_++;
          }
          break;
        case 4:
          n = 8;
          break;
        case 5:
          n = 6;
          break;
        case 6:
          n = s.has(8) ? 8 + size_t{s.u32(4)} : 8;
          break;
        default:
          failWith("a viewer message of type " + std::to_string(s.u8(0)));
          return;
      }
      if (!s.has(n)) break;
      s.take(n);
    }
    s.compact();
  }

  // Pixel data of a rectangle, by encoding; false when not all there yet.
  bool rectBody(Stream& s, int32_t enc, size_t w, size_t h, size_t& n) {
    switch (enc) {
      case 0:
        n = w * h * bpp_;
        return true;
      case 1:
        n = 4;
        return true;
      case 2:
        if (!s.has(16)) return false;
        n = 4 + bpp_ + size_t{s.u32(12)} * (bpp_ + 8);
        return true;
      case 16:
        if (!s.has(16)) return false;
        n = 4 + size_t{s.u32(12)};
        return true;
      case 5: {
        // Hextile: its length shows only tile by tile.
        size_t off = 12;
        for (size_t ty = 0; ty < h; ty += 16)
          for (size_t tx = 0; tx < w; tx += 16) {
            const size_t tw = std::min<size_t>(16, w - tx), th = std::min<size_t>(16, h - ty);
            if (!s.has(off + 1)) return false;
            const uint8_t sub = s.u8(off++);
            if (sub & 1) {
              off += tw * th * bpp_;
              continue;
            }
            off += ((sub & 2) ? bpp_ : 0) + ((sub & 4) ? bpp_ : 0);
            if (sub & 8) {
              if (!s.has(off + 1)) return false;
              off += 1 + s.u8(off) * (((sub & 16) ? bpp_ : 0) + 2);
            }
          }
        n = off - 12;
        return true;
      }
      case -223:
        n = 0;
        return true;
      case -239:
        n = w * h * bpp_ + (w + 7) / 8 * h;
        return true;
      case -314:
        if (!s.has(16)) return false;
        if (s.u32(12) != 0) {
          failWith("a cursor in encoding " + std::to_string(s.u32(12)));
          return false;
        }
        n = 4 + w * h * 4;
        return true;
      default:
        failWith("a rectangle in encoding " + std::to_string(enc));
        return false;
    }
  }

  // The server's messages as they leave it.
  void readServer() {
    Stream& s = fromServer_;
    for (;;) {
      if (serverStage_ == 0) {
        // Version, security types, result, ServerInit and its name.
        if (!s.has(13) || !s.has(13 + size_t{s.u8(12)} + 4 + 24)) break;
        const size_t init = 13 + s.u8(12) + 4;
        if (!s.has(init + 24 + s.u32(init + 20))) break;
        bpp_ = s.u8(init + 4) / 8;
        s.take(init + 24 + s.u32(init + 20));
        serverStage_ = 1;
        continue;
      }
      if (rectsLeft_ > 0) {
        if (!s.has(12)) break;
        size_t n = 0;
        if (!rectBody(s, static_cast<int32_t>(s.u32(8)), s.u16(4), s.u16(6), n)) break;
        if (!s.has(12 + n)) break;
        s.take(12 + n);
        rectsLeft_--;
        continue;
      }
      if (!s.has(1)) break;
      const uint8_t type = s.u8(0);
      if (type == 0) {
        if (!s.has(4)) break;
        rectsLeft_ = s.u16(2);
        s.take(4);
        headersRead_++;
      } else if (type == 2) {
        s.take(1);
      } else if (type == 3) {
        if (!s.has(8) || !s.has(8 + size_t{s.u32(4)})) break;
        s.take(8 + size_t{s.u32(4)});
      } else {
        failWith("a server message of type " + std::to_string(type));
        return;
      }
    }
    s.compact();
  }

  void send(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }

  void run() {
    std::deque<Chunk> toServer, toViewer;
    while (!stop_) {
      // One session: the listener is watched until the viewer is there.
      std::vector<pollfd> p{{wake_[0], POLLIN, 0}, {viewer_ < 0 ? listen_ : -1, POLLIN, 0}};
      if (viewer_ >= 0) p.push_back({viewer_, POLLIN, 0});
      if (server_ >= 0) p.push_back({server_, POLLIN, 0});
      int wait = 200;
      const Time now = Clock::now();
      for (auto* q : {&toServer, &toViewer})
        if (!q->empty())
          wait = std::min<int>(
              wait, std::max<int>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         q->front().due - now)
                                             .count() +
                                         1));
      if (poll(p.data(), p.size(), wait) < 0) continue;
      if (p[1].revents & POLLIN) {
        viewer_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        server_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(target_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(server_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
          failWith("no connection to the server");
          return;
        }
        continue;
      }
      for (size_t i = 2; i < p.size(); i++) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0) return;  // either end gone: the session is over
        Chunk c{Clock::now() + std::chrono::milliseconds(delay_),
                std::string(buf, static_cast<size_t>(n))};
        if (p[i].fd == server_) {
          fromServer_.buf += c.bytes;
          readServer();
          c.headers = headersRead_;
          toViewer.push_back(c);
        } else {
          toServer.push_back(c);
        }
      }
      const Time after = Clock::now();
      while (!toViewer.empty() && toViewer.front().due <= after) {
        send(viewer_, toViewer.front().bytes);
        headersDelivered_ = toViewer.front().headers;
        toViewer.pop_front();
      }
      while (!toServer.empty() && toServer.front().due <= after) {
        fromViewer_.buf += toServer.front().bytes;
        readViewer();
        send(server_, toServer.front().bytes);
        toServer.pop_front();
      }
    }
  }

  int target_, delay_;
  int port_ = 0;
  int listen_ = -1, viewer_ = -1, server_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  // The thread's.
  Stream fromViewer_, fromServer_;
  int viewerStage_ = 0, serverStage_ = 0;
  size_t bpp_ = 4;
  size_t rectsLeft_ = 0;
  int headersRead_ = 0, headersDelivered_ = 0;
  std::atomic<int> requests_{0}, ahead_{0};
  mutable std::mutex faultMutex_;
  std::string fault_;
  std::thread thread_;
};

// The screen qtmconnect runs on: smaller than some desktops it shows.
constexpr int kScreenW = 1600, kScreenH = 1000;
constexpr const char* kScreen = "1600x1000x24";

const std::vector<std::string> kDark = {"GTK_THEME=Adwaita:dark"};

bool waitForControl(uitest::AppRun& app, const std::string& key, int limitMs = 60000) {
  return waitUntil([&] { return app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0; },
                   limitMs);
}

std::string labelOf(uitest::AppRun& app, const std::string& key) {
  const std::string state = app.linkCommand("state " + key);
  const size_t at = state.find("\nlabel ");
  if (at == std::string::npos) return "";
  return state.substr(at + 7, state.find('\n', at + 7) - (at + 7));
}

using uitest::Frame;

Frame frameOf(const uitest::XServer& x, unsigned long window) {
  return uitest::frameOf(x.display(), window);
}

bool onScreen(const Frame& f) {
  return f.x >= 0 && f.y >= 0 && f.x + f.width <= kScreenW && f.y + f.height <= kScreenH;
}

// Waits until the window shows something and its picture stops changing,
// then saves it. A new window's first paint costs its web process about
// three seconds of CPU time; with the machine loaded far beyond its cores
// it was seen to take over fifteen.
void screenshot(const uitest::XServer& x, unsigned long window, const std::string& name) {
  EXPECT_TRUE(waitUntil([&] { return uitest::differentPixels(x.display(), window) > 0; }, 60000))
      << name << ": the window stayed blank";
  std::vector<uint32_t> last, now;
  int w = 0, h = 0, still = 0;
  for (int i = 0; i < 20 && still < 2; i++) {
    pause(400);
    if (!uitest::grabWindow(x.display(), window, now, w, h)) continue;
    still = now == last ? still + 1 : 0;
    last.swap(now);
  }
  EXPECT_TRUE(
      uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + name));
}

// A session as typed by a new user, with the warning about a server
// without encryption (which Xvnc is) switched off unless asked.
std::vector<std::string> sessionArgs(const std::string& address,
                                     std::vector<std::string> more = {"WarnUnencrypted=0"}) {
  more.insert(more.begin(), address);
  return more;
}

// The box that says why waits for the user; answered, the process ends.
void answerTheBoxAndEnd(uitest::AppRun& app) {
  EXPECT_TRUE(app.running());
  app.linkCommand("click msgBoxFirstButton");
  const int status = app.waitForExit(30000);
  EXPECT_TRUE(WIFEXITED(status)) << status << app.log();
}

// Waits until the session window shows the remote desktop.
bool desktopShown(uitest::AppRun& app) {
  return waitForControl(app, "desktopTexture") &&
         waitUntil([&] { return app.log().find("requesting initial update") != std::string::npos; },
                   30000);
}

// The session window, once it shows the remote desktop; 0 when it does not.
unsigned long desktopWindow(uitest::AppRun& app) {
  if (!desktopShown(app)) return 0;
  return app.waitForWindow();
}

TEST(Xvnc, FailuresBeforeADesktopSayWhyInAWindowOfTheirSize) {
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  // The catalogue's texts for these failures; never the system's own.
  const std::vector<std::string> lookupTexts = {"No such host is known",
                                                "Temporary name lookup failure",
                                                "The requested name does not have an IP address"};
  struct Case {
    std::string address;
    std::vector<std::string> texts;
    std::vector<std::string> env;
    const char* shot;
  };
  const std::string refused = "127.0.0.1::" + std::to_string(freePort());
  const Case cases[] = {
      {refused, {"The connection was refused by the computer"}, {}, "session-failed-refused.png"},
      {refused,
       {"The connection was refused by the computer"},
       kDark,
       "session-failed-refused-dark.png"},
      {"no-such-host.invalid", lookupTexts, {}, "session-failed-unknown-host.png"},
      {"no-such-host.invalid", lookupTexts, kDark, "session-failed-unknown-host-dark.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    uitest::AppRun app(x, {true, {c.address}, c.env});
    ASSERT_TRUE(waitForControl(app, "msgBoxText")) << app.log();
    const std::string text = labelOf(app, "msgBoxText");
    EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), text), c.texts.end()) << text;
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u);
    // A window of the box's size, all of it on the screen.
    Frame f;
    ASSERT_TRUE(waitUntil(
        [&] {
          f = frameOf(x, window);
          return f.width > 400 && f.width < 700 && f.height > 200 && f.height < 450 && onScreen(f);
        },
        10000))
        << f.x << "," << f.y << " " << f.width << "x" << f.height;
    screenshot(x, window, c.shot);
    answerTheBoxAndEnd(app);
  }
}

// Escape in the questions a connection to a password-protected Xvnc meets
// answers them as their way out does: the password prompt's Cancel, and
// the OK of the warning that refuses an unencrypted server (default
// settings). The process ends quietly, and its connection with it.
TEST(Xvnc, EscapeInAConnectionPromptCancelsTheConnection) {
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  Xvnc server("1024x640", "right-pw");
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* dialog;
  };
  const Case cases[] = {
      {"the password prompt", sessionArgs(server.address()), "userPasswordAuthDialog"},
      {"the unencrypted warning", {server.address()}, "rejectDialog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::AppRun app(x, {true, c.args});
    ASSERT_TRUE(waitForControl(app, c.dialog)) << app.log();
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(window)));
    // The dialog takes the focus when it opens (the prompt's field, its own).
    ASSERT_TRUE(uitest::waitForFocus(app, c.dialog)) << app.log();
    EXPECT_TRUE(uitest::xdotool(x, "key Escape"));
    EXPECT_TRUE(app.waitForLog("Authentication cancelled", 30000))
        << "waited for Escape to cancel the connection\n"
        << app.log();
    const int status = app.waitForExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  }
}

// How coloured the window is around the point, from 0 (grey: a label's
// text or a disabled button) to 1: the mean of max - min over the channels.
double colourfulness(const uitest::XServer& x, unsigned long window, int cx, int cy) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(x.display(), window, px, w, h)) return -1;
  double sum = 0;
  int n = 0;
  for (int y = cy - 6; y <= cy + 6; y++)
    for (int xx = cx - 14; xx <= cx + 14; xx++) {
      if (xx < 0 || y < 0 || xx >= w || y >= h) continue;
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(xx)];
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      sum += (std::max({r, g, b}) - std::min({r, g, b})) / 255.0;
      n++;
    }
  return n ? sum / n : -1;
}

// Xvnc with its default settings, as a new user meets it: the refusal of an
// unencrypted server names the setting that lets it in, and its one button,
// Enter's default, is drawn as a default button, not greyed as a disabled
// one. Enter answers it and the process ends.
TEST(Xvnc, TheRefusalOfAnUnencryptedServerNamesTheWayInAndEnterAnswersIt) {
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  Xvnc server("1024x640");
  ASSERT_TRUE(server.ok());
  struct Case {
    std::vector<std::string> env;
    const char* shot;
  };
  const Case cases[] = {{{}, "session-prompt-unencrypted-xvnc.png"},
                        {kDark, "session-prompt-unencrypted-xvnc-dark.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    uitest::AppRun app(x, {true, {server.address()}, c.env});
    ASSERT_TRUE(waitForControl(app, "rejectDialogWayIn")) << app.log();
    const std::string wayIn = labelOf(app, "rejectDialogWayIn");
    EXPECT_NE(wayIn.find("Settings \u203a Outbound \u203a Advanced"), std::string::npos) << wayIn;
    EXPECT_NE(wayIn.find("WarnUnencrypted=0"), std::string::npos) << wayIn;
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u);
    screenshot(x, window, c.shot);
    int bx = 0, by = 0;
    ASSERT_TRUE(uitest::controlCentre(app, "authScreenCloseButton", bx, by));
    EXPECT_GT(colourfulness(x, window, bx, by), 0.3) << "the OK button is drawn grey";
    EXPECT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(window)));
    ASSERT_TRUE(uitest::waitForFocus(app, "rejectDialog"));
    EXPECT_TRUE(uitest::xdotool(x, "key Return"));
    EXPECT_TRUE(app.waitForLog("Authentication cancelled", 30000))
        << "waited for Enter to answer the refusal\n"
        << app.log();
    const int status = app.waitForExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  }
}

// The window's frame once it has kept its size and place for a moment.
Frame settledFrame(const uitest::XServer& x, unsigned long window) {
  Frame last = frameOf(x, window), now;
  for (int still = 0, i = 0; still < 3 && i < 50; i++) {
    pause(200);
    now = frameOf(x, window);
    const bool same =
        now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height;
    still = same ? still + 1 : 0;
    last = now;
  }
  return last;
}

// A wrong password is asked for again, on a new connection, with Xvnc's
// reason, in the same window at the same place; the right one then opens
// the desktop.
TEST(Xvnc, AWrongPasswordIsAskedForAgain) {
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  Xvnc server("1024x640", "right-pw");
  ASSERT_TRUE(server.ok());
  uitest::AppRun app(x, {true, sessionArgs(server.address())});
  ASSERT_TRUE(waitForControl(app, "authScreenPasswordInputFieldTextField")) << app.log();
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  const Frame asked = settledFrame(x, window);
  EXPECT_TRUE(onScreen(asked)) << asked.x << "," << asked.y << " " << asked.width << "x"
                               << asked.height;
  EXPECT_EQ(app.linkCommand("state authScreenFailure").rfind("shown 0", 0), 0u);
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField wrong-pw"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "authScreenFailure", 30000))
      << "waited for the prompt to ask again\n"
      << app.log();
  EXPECT_EQ(labelOf(app, "authScreenFailure"), "Authentication failure");
  EXPECT_EQ(app.linkCommand("state msgBoxDialog").rfind("shown 0", 0), 0u);
  const Frame again = settledFrame(x, window);
  EXPECT_TRUE(again.x == asked.x && again.y == asked.y && again.width == asked.width &&
              again.height == asked.height)
      << "from " << asked.x << "," << asked.y << " " << asked.width << "x" << asked.height << " to "
      << again.x << "," << again.y << " " << again.width << "x" << again.height;
  screenshot(x, window, "session-prompt-refused.png");
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField right-pw"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  EXPECT_TRUE(desktopShown(app)) << app.log();
  EXPECT_EQ(app.log().find("right-pw"), std::string::npos) << "the password reached the log";
}

// The colour the window shows at the middle of the remote desktop, as
// 0xRRGGBB; -1 when it cannot be read.
long desktopColour(uitest::AppRun& app, const uitest::XServer& x, unsigned long window) {
  int cx = 0, cy = 0;
  if (!uitest::controlCentre(app, "desktopTexture", cx, cy)) return -1;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(x.display(), window, px, w, h) || cx < 0 || cy < 0 || cx >= w || cy >= h)
    return -1;
  return long(px[size_t(cy) * size_t(w) + size_t(cx)] & 0xFFFFFF);
}

// Near enough for a picture that may pass through 256 colours first.
bool nearColour(long got, uint32_t want) {
  if (got < 0) return false;
  for (int shift : {0, 8, 16}) {
    const int a = int(got >> shift) & 0xff, b = int(want >> shift) & 0xff;
    if (std::abs(a - b) > 24) return false;
  }
  return true;
}

// Types the password into the prompt as a user does, and sends it.
void typePassword(uitest::AppRun& app, const uitest::XServer& x, const std::string& password) {
  ASSERT_TRUE(waitForControl(app, "authScreenPasswordInputFieldTextField")) << app.log();
  ASSERT_TRUE(uitest::clickThenType(app, x, "authScreenPasswordInputFieldTextField",
                                    "type --delay 40 " + password));
  ASSERT_TRUE(waitUntil(
      [&] {
        return app.linkCommand("state authScreenContinueButton").find("enabled 1") !=
               std::string::npos;
      },
      30000))
      << "waited for Continue to take the typed password";
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
}

// A password-protected Xvnc, its password typed once. The link to it is
// cut for a while in a network namespace of the test's own (the connection
// stalls; the loopback path has RFC 6298's least retransmission timeout,
// 1 s, so that 22 s back it off as a minute does over Linux's 200 ms), or
// the server is killed and started again on its port.
// Meanwhile its desktop changes colour: once the server can be reached
// again the window shows the new colour within 2 s, and nobody is asked
// for the password again.
TEST(Xvnc, AServerBackAfterACutOrARestartShowsWithinTwoSecondsWithoutAskingAgain) {
  // The X server outside: its display is chosen among the machine's, and
  // programs in the namespace reach it by its socket file.
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  vwrtest::OwnNetworkNamespace ns;
  if (!ns.ready()) GTEST_SKIP() << ns.why();
  ASSERT_TRUE(ns.longPathTimeouts());
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "the server restarted" : "the link cut");
    auto server = std::make_unique<Xvnc>("800x600", "right-pw");
    ASSERT_TRUE(server->ok());
    const int port = server->port();
    {
      XClient draw(server->display());
      ASSERT_NE(draw.d, nullptr);
      fill(draw.d, 0x204080);
    }
    // A still desktop in full colour from any measured speed: pinned to two
    // cores, loopback measured below the medium level's and the desktop
    // stayed in 256 colours (2448aa for 204080).
    uitest::AppRun app(
        x, {true, sessionArgs(server->address(), {"WarnUnencrypted=0", "_QualMediumZrleSpeed=1",
                                                  "_QualMediumJrleSpeed=1"})});
    typePassword(app, x, "right-pw");
    const unsigned long window = desktopWindow(app);
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(
        waitUntil([&] { return nearColour(desktopColour(app, x, window), 0x204080); }, 30000))
        << "waited for the first desktop; the window shows " << std::hex
        << desktopColour(app, x, window);
    std::chrono::steady_clock::time_point back;
    if (!restart) {
      ASSERT_TRUE(ns.cutLink(port, false));
      const auto cut = std::chrono::steady_clock::now();
      {
        XClient draw(server->display());
        ASSERT_NE(draw.d, nullptr);
        fill(draw.d, 0xC03020);
      }
      ASSERT_TRUE(waitForControl(app, "sessionOverlayReconnect", 30000))
          << "waited for the window to say the server does not respond\n"
          << app.log();
      // The outage itself, 22 s: both ends lost their first bytes at its
      // start, and their retransmissions (1, 3, 7, 15, 31 s after) fall
      // well apart from its end.
      std::this_thread::sleep_until(cut + std::chrono::seconds(22));
      ASSERT_TRUE(ns.restoreLink());
      back = std::chrono::steady_clock::now();
    } else {
      server->kill();
      ASSERT_TRUE(waitForControl(app, "sessionOverlayCancel", 30000))
          << "waited for the window to say it reconnects, with Cancel\n"
          << app.log();
      // The server's own outage, long enough for waits that double.
      std::this_thread::sleep_for(std::chrono::seconds(6));
      server = std::make_unique<Xvnc>("800x600", "right-pw", port);
      ASSERT_TRUE(server->ok()) << "Xvnc again on port " << port;
      {
        XClient draw(server->display());
        ASSERT_NE(draw.d, nullptr);
        fill(draw.d, 0xC03020);
      }
      back = std::chrono::steady_clock::now();
    }
    EXPECT_TRUE(
        waitUntil([&] { return nearColour(desktopColour(app, x, window), 0xC03020); }, 60000))
        << "waited for the window to show the server's new picture\n"
        << app.log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - back);
    EXPECT_LT(took.count(), 2000) << "the server's picture showed " << took.count()
                                  << " ms after it could be reached again (aim: within 2 s)";
    EXPECT_EQ(app.linkCommand("state authScreenPasswordInputFieldTextField").rfind("shown 0", 0),
              0u)
        << "the password was asked for again";
    EXPECT_EQ(app.log().find("right-pw"), std::string::npos) << "the password reached the log";
    EXPECT_TRUE(app.running());
  }
}

// While the session waits for a server that went, its toast "Attempting to
// reconnect..." offers Cancel, in both themes; Cancel ends the process
// without a word more.
TEST(Xvnc, WhileItWaitsForTheServerTheToastOffersCancel) {
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  struct Case {
    std::vector<std::string> env;
    const char* shot;
  };
  const Case cases[] = {{{}, "session-reconnecting.png"}, {kDark, "session-reconnecting-dark.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    Xvnc server("800x600");
    ASSERT_TRUE(server.ok());
    uitest::AppRun app(x, {true, sessionArgs(server.address()), c.env});
    const unsigned long window = desktopWindow(app);
    ASSERT_NE(window, 0u) << app.log();
    server.kill();
    ASSERT_TRUE(waitForControl(app, "sessionOverlayCancel", 30000)) << app.log();
    EXPECT_EQ(labelOf(app, "sessionOverlayText"), "Attempting to reconnect to Tolmar Server...");
    screenshot(x, window, c.shot);
    int cx = 0, cy = 0;
    ASSERT_TRUE(uitest::pressPoint(app, "sessionOverlayCancel", cx, cy));
    EXPECT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                       std::to_string(cx) + " " + std::to_string(cy) + " click 1"));
    const int status = app.waitForExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  }
}

TEST(Xvnc, ADesktopLargerThanTheScreenFitsItScaled) {
  Xvnc server("3840x2160");
  ASSERT_TRUE(server.ok());
  {
    XClient draw(server.display());
    ASSERT_NE(draw.d, nullptr);
    paintLandmarks(draw.d);
  }
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  for (const auto& env : {std::vector<std::string>{}, kDark}) {
    SCOPED_TRACE(env.empty() ? "light" : "dark");
    uitest::AppRun app(x, {true, sessionArgs(server.address()), env});
    unsigned long window = desktopWindow(app);
    ASSERT_NE(window, 0u) << app.log();
    // The frame with its title bar and close button lies on the screen, and
    // the desktop is shown whole, scaled down to the window.
    Frame f;
    ASSERT_TRUE(waitUntil(
        [&] {
          f = frameOf(x, window);
          return f.width > kScreenW / 2 && onScreen(f);
        },
        15000))
        << f.x << "," << f.y << " " << f.width << "x" << f.height;
    // The page scales the texture once it knows both sizes, which may come
    // after the frame has settled.
    double w = 0, h = 0;
    std::string state;
    EXPECT_TRUE(waitUntil(
        [&] {
          state = app.linkCommand("state desktopTexture");
          const size_t at = state.find("\nsize ");
          return at != std::string::npos &&
                 std::sscanf(state.c_str() + at, "\nsize %lf, %lf", &w, &h) == 2 && w <= f.width &&
                 h <= f.height;
        },
        15000))
        << "the texture scaled into the window: " << state;
    EXPECT_LE(w, f.width);
    EXPECT_LE(h, f.height);
    EXPECT_NEAR(w * 2160 / 3840, h, 1.0) << "the proportions are kept";
    screenshot(x, window,
               env.empty() ? "session-desktop-larger-than-screen.png"
                           : "session-desktop-larger-than-screen-dark.png");
  }
}

// The window's picture once it stops changing; false when it never did.
bool settledPicture(const uitest::XServer& x, unsigned long window, std::vector<uint32_t>& now,
                    int& w, int& h) {
  std::vector<uint32_t> last;
  for (int i = 0, still = 0; i < 40; i++) {
    pause(500);
    if (!uitest::grabWindow(x.display(), window, now, w, h)) continue;
    still = now == last ? still + 1 : 0;
    if (still == 2) return true;
    last = now;
  }
  return false;
}

// A 4K desktop scaled to fit its window: after small changes of detail the
// window shows what it shows once the whole desktop is scaled again (the
// window resized and back), to the pixel.
TEST(Xvnc, AScaledDesktopAfterSmallUpdatesEqualsItScaledWhole) {
  Xvnc server("3840x2160");
  ASSERT_TRUE(server.ok());
  XClient draw(server.display());
  ASSERT_NE(draw.d, nullptr);
  paintLandmarks(draw.d);
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, sessionArgs(server.address())});
  unsigned long window = desktopWindow(app);
  ASSERT_NE(window, 0u) << app.log();
  std::vector<uint32_t> first, before, after;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  ASSERT_TRUE(settledPicture(x, window, first, w, h)) << "the window never settled";
  // A clock's digits, a patch in the middle, a line along an edge, and one
  // of the 64-pixel blocks Xvnc compares in: its update is exactly the
  // pixels that changed, whose smoothing reaches beyond.
  uint32_t seed = 0x12345678;
  const int patches[][4] = {
      {3700, 2120, 120, 30}, {1900, 1000, 41, 23}, {0, 300, 3, 900}, {2560, 1280, 64, 64}};
  for (const auto& r : patches) {
    putPixels(draw.d, r[0], r[1], r[2], r[3], [&](int, int) { return noiseAt(seed); });
    pause(300);
  }
  ASSERT_TRUE(settledPicture(x, window, before, w, h)) << "the window never settled";
  ASSERT_NE(before, first) << "the small updates never showed";
  const std::string id = std::to_string(window);
  ASSERT_TRUE(uitest::xdotool(x, "windowsize --sync " + id + " " + std::to_string(w - 200) + " " +
                                     std::to_string(h - 100)));
  ASSERT_TRUE(settledPicture(x, window, after, w2, h2)) << "the window never settled";
  ASSERT_NE(w2, w) << "the window kept its size";
  ASSERT_TRUE(uitest::xdotool(
      x, "windowsize --sync " + id + " " + std::to_string(w) + " " + std::to_string(h)));
  ASSERT_TRUE(settledPicture(x, window, after, w2, h2)) << "the window never settled";
  ASSERT_EQ(w2, w);
  ASSERT_EQ(h2, h);
  long differ = 0;
  for (size_t i = 0; i < before.size(); i++) differ += (before[i] ^ after[i]) & 0xFFFFFF;
  EXPECT_EQ(differ, 0) << "the picture after small updates is not the desktop scaled whole";
}

TEST(Xvnc, AroundTheDesktopTheWindowIsBlack) {
  Xvnc server("800x600");
  ASSERT_TRUE(server.ok());
  {
    XClient draw(server.display());
    ASSERT_NE(draw.d, nullptr);
    fill(draw.d, 0xFFFFFF);
  }
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, sessionArgs(server.address())});
  unsigned long window = desktopWindow(app);
  ASSERT_NE(window, 0u) << app.log();
  // Wider and taller than the desktop: a margin on every side.
  uitest::xdotool(x, "windowsize --sync " + std::to_string(window) + " 1200 800");
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!uitest::grabWindow(x.display(), window, px, w, h) || w != 1200) return false;
        // The desktop's white in the middle, black at the sides and bottom.
        auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF; };
        return at(600, 430) == 0xFFFFFF && at(20, 430) == 0 && at(1180, 430) == 0 &&
               at(600, 795) == 0;
      },
      15000))
      << "the margins are not black";
}

TEST(Xvnc, ADialogOverAChangingDesktopStaysDimmed) {
  Xvnc server("1024x640");
  ASSERT_TRUE(server.ok());
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  for (const auto& env : {std::vector<std::string>{}, kDark}) {
    SCOPED_TRACE(env.empty() ? "light" : "dark");
    uitest::AppRun app(x, {true, sessionArgs(server.address()), env});
    unsigned long window = desktopWindow(app);
    ASSERT_NE(window, 0u) << app.log();
    // Bare red or green pixels in a grab of the window; -1: no grab.
    auto bareNow = [&]() -> long {
      std::vector<uint32_t> px;
      int w = 0, h = 0;
      if (!uitest::grabWindow(x.display(), window, px, w, h)) return -1;
      long bare = 0;
      for (uint32_t p : px) bare += (p & 0xFFFFFF) == 0xFF0000 || (p & 0xFFFFFF) == 0x00FF00;
      return bare;
    };
    // The desktop keeps changing in pure red and green, and the window shows
    // it before the dialog opens: a grab without them afterwards means the
    // dimming was painted, not that no change had arrived yet.
    Changer changing(server.display());
    ASSERT_TRUE(waitUntil([&] { return bareNow() > 0; }, 30000))
        << "the changing desktop never showed in the window\n"
        << app.log();
    ASSERT_EQ(app.linkCommand("click toolbarMenuButton"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "toolbarMenu_sessionInfo"));
    ASSERT_EQ(app.linkCommand("click toolbarMenu_sessionInfo"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "sessionInfoDialog")) << app.log();
    // On a busy machine the page paints the dialog some time after it exists.
    ASSERT_TRUE(waitUntil([&] { return bareNow() == 0; }, 30000))
        << "the dialog's dimming was never painted over the changing desktop";
    uitest::progress("the dialog's dimming is painted over the changing desktop");
    long bare = 0;
    for (int i = 0; i < 8; i++) {
      pause(250);
      bare += std::max(bareNow(), 0L);
    }
    EXPECT_EQ(bare, 0) << "updates were painted over the dialog's dimming";
    screenshot(x, window,
               env.empty() ? "session-dialog-over-changing-desktop.png"
                           : "session-dialog-over-changing-desktop-dark.png");
    // Closed, the dialog and its dimming leave nothing over the desktop.
    ASSERT_EQ(app.linkCommand("click sessionInfoOk"), "1\n\n");
    long covered = -1;
    EXPECT_TRUE(waitUntil(
        [&] {
          std::vector<uint32_t> px;
          int w = 0, h = 0;
          if (!uitest::grabWindow(x.display(), window, px, w, h) || w < 400 || h < 400)
            return false;
          // The middle, where the dialog lay.
          covered = 0;
          for (int y = h / 2 - 150; y < h / 2 + 150; y++)
            for (int x = w / 2 - 200; x < w / 2 + 200; x++) {
              const uint32_t p = px[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
              covered += p != 0xFF0000 && p != 0x00FF00 && p != 0;
            }
          return covered == 0;
        },
        30000))
        << "waited for the desktop to show bare where the dialog lay: " << covered
        << " pixels neither red, green nor the desktop's black";
  }
}

// TigerVNC offers neither floor control nor chat: with default settings the
// pinned menu holds no floor-control item and the toolbar no chat button.
TEST(Xvnc, AServerWithoutFloorControlOrChatShowsNeither) {
  Xvnc server("1024x640");
  ASSERT_TRUE(server.ok());
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, sessionArgs(server.address())});
  ASSERT_NE(desktopWindow(app), 0u) << app.log();
  ASSERT_EQ(app.linkCommand("click toolbarMenuButton"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "toolbarMenu_sessionInfo"));
  for (const char* key :
       {"toolbarMenu_fcTakeControl", "toolbarMenu_fcReleaseControl", "toolbarChatButton"})
    EXPECT_EQ(app.linkCommand(std::string("state ") + key).rfind("shown 0", 0), 0u) << key;
}

TEST(Xvnc, AutoQualityReachesFullColourOnAFastLink) {
  Xvnc server("1024x640");
  ASSERT_TRUE(server.ok());
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  // Detail from the first update on, for the line speed to be measured on:
  // the estimate counts bytes, and a plain desktop gives it next to none,
  // so that on a busy machine the level stayed low.
  auto changing = std::make_unique<Changer>(server.display(), Changer::kDetail);
  // Default settings: "Auto" quality.
  uitest::AppRun app(x, {true, {server.address(), "WarnUnencrypted=0"}});
  ASSERT_TRUE(desktopShown(app)) << app.log();
  EXPECT_TRUE(waitUntil(
      [&] { return app.log().find("Requesting full color") != std::string::npos; }, 30000))
      << app.log();
  changing.reset();
  // A colour the low level's palette does not have arrives exactly.
  XClient draw(server.display());
  ASSERT_NE(draw.d, nullptr);
  fill(draw.d, 0x123456);
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  long exact = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        if (!uitest::grabWindow(x.display(), window, px, w, h)) return false;
        exact = 0;
        for (uint32_t p : px) exact += (p & 0xFFFFFF) == 0x123456;
        return exact > 1024L * 600;
      },
      20000))
      << exact << " pixels of the exact colour\n"
      << app.log();
}

// The desktop the viewer saves becomes the painted gradient to the pixel
// (its full-colour update may take a while on a busy machine).
void expectGradientSaved(uitest::AppRun& app, int w, int h) {
  uitest::TempDir dir;
  const std::string file = dir.path() + "/desktop.png";
  uitesthelp::Result r;
  long differ = -1;
  EXPECT_TRUE(waitUntil(
      [&] {
        r = uitesthelp::runPlain({"-screenshot", std::to_string(app.pid()), file},
                                 app.sessionEnv());
        if (r.status != 0) return true;
        differ = uitesthelp::pngDifferences(
            file, w, h, [&](int px, int py, uint8_t bgr[3]) { gradientColour(px, py, w, h, bgr); });
        return differ == 0;
      },
      60000))
      << "waited for the saved desktop to equal the server's; " << differ << " pixels differ\n"
      << app.log();
  EXPECT_EQ(r.status, 0) << r.out << app.log();
  EXPECT_EQ(differ, 0);
}

// The line is measured however little the desktop changes: a still
// desktop is in full colour at once, and the saved desktop equals the
// server's to the pixel. A still desktop is measured once, by its first
// update (or one asked for in Raw alone); a machine short of CPU takes it
// in slowly, and loopback then measured below the medium level's speed, so
// that level starts at 1 kbit/s here: any measurement at all is full
// colour, and none (a rate of 0) would leave the desktop in 256 colours.
TEST(Xvnc, AutoQualityShowsAStillDesktopInFullColourAtOnce) {
  constexpr int kW = 1280, kH = 800;
  Xvnc server("1280x800");
  ASSERT_TRUE(server.ok());
  {
    XClient draw(server.display());
    ASSERT_NE(draw.d, nullptr);
    paintGradient(draw.d);
  }
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  // "Auto" quality, as by default.
  uitest::AppRun app(x, {true,
                         {server.address(), "WarnUnencrypted=0", "_QualMediumZrleSpeed=1",
                          "_QualMediumJrleSpeed=1"}});
  ASSERT_TRUE(desktopShown(app)) << app.log();
  EXPECT_TRUE(app.waitForLog("Requesting full color"))
      << "waited for full colour once the line was measured\n"
      << app.log();
  expectGradientSaved(app, kW, kH);
}

// At the high level two update requests are kept out: over a link with a
// round trip of 200 ms and a desktop changing every 40 ms, Xvnc gets the
// next request while the update before is still on its way. (The viewer
// asks ahead where an update came about a round trip after its request;
// pinned to two cores its own loop's delay in reading one was more than
// half of an 80 ms round trip, and it never asked ahead.) Xvnc knows
// neither ZRLE2 nor TRLE and is offered ZRLE before Hextile; a desktop
// painted after the changes is saved and shown to the pixel.
TEST(Xvnc, HighQualityKeepsTwoRequestsOutAndThePictureExact) {
  constexpr int kW = 1280, kH = 800;
  Xvnc server("1280x800");
  ASSERT_TRUE(server.ok());
  CountingLink link(server.port(), 100);
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, sessionArgs(link.address(), {"WarnUnencrypted=0", "Quality=High"})});
  ASSERT_TRUE(desktopShown(app)) << app.log();
  {
    Changer changing(server.display());
    EXPECT_TRUE(
        waitUntil([&] { return link.requestsAhead() >= 20 || !link.fault().empty(); }, 30000))
        << "waited for twenty update requests reaching Xvnc with an update on its way; "
        << link.requestsAhead() << " of " << link.requests() << " did\n"
        << app.log();
    EXPECT_EQ(link.fault(), "") << "the link read something it does not know";
    uitest::progress("%d of %d update requests reached Xvnc with an update on its way",
                     link.requestsAhead(), link.requests());
  }
  {
    XClient draw(server.display());
    ASSERT_NE(draw.d, nullptr);
    paintGradient(draw.d);
  }
  expectGradientSaved(app, kW, kH);
  // The window shows it to the pixel too, where the page places the desktop.
  int cx = 0, cy = 0;
  const std::string state = app.linkCommand("state desktopTexture");
  const size_t at = state.find("\npos ");
  ASSERT_NE(at, std::string::npos) << state;
  ASSERT_EQ(std::sscanf(state.c_str() + at, "\npos %d, %d", &cx, &cy), 2) << state;
  const int left = cx - kW / 2, top = cy - kH / 2;
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  long wrong = -1;
  EXPECT_TRUE(waitUntil(
      [&] {
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        if (!uitest::grabWindow(x.display(), window, px, w, h) || left < 0 || top < 0 ||
            left + kW > w || top + kH > h)
          return false;
        wrong = 0;
        for (int py = 0; py < kH; py++)
          for (int pxl = 0; pxl < kW; pxl++) {
            uint8_t bgr[3];
            gradientColour(pxl, py, kW, kH, bgr);
            const uint32_t want = uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
            wrong += (px[size_t(top + py) * w + left + pxl] & 0xFFFFFF) != want;
          }
        return wrong == 0;
      },
      15000))
      << "waited for the window to show the server's desktop to the pixel; " << wrong
      << " pixels differ (-1: no grab of the desktop's place " << left << "," << top << ")";
}

TEST(Xvnc, ADroppedOrRestartedServerIsReconnected) {
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  {
    // The server's end drops without a word and the server is still there:
    // the session reconnects by itself and goes on.
    Xvnc server("800x600");
    ASSERT_TRUE(server.ok());
    Forwarder link(server.port());
    uitest::AppRun app(x, {true, sessionArgs(link.address())});
    ASSERT_TRUE(desktopShown(app)) << app.log();
    link.dropConnections();
    // The tries whether the server is back are connections too.
    ASSERT_TRUE(waitUntil([&] { return link.accepted() >= 2; }, 30000)) << app.log();
    EXPECT_TRUE(waitUntil(
        [&] {
          const std::string log = app.log();
          return log.find("answers again: reconnecting") != std::string::npos &&
                 log.find("requesting initial update") != log.rfind("requesting initial update");
        },
        30000))
        << app.log();
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.linkCommand("state msgBoxDialog").rfind("shown 0", 0), 0u);
  }
  {
    // The server is killed and started again on the same port, as a
    // restarted server is: while it is gone the window says it reconnects,
    // the refused attempts are tried again, and the new server's desktop
    // (of another size) is then shown to the pixel. That desktop is still,
    // so the line is measured once, by its first update: the medium level
    // from 1 kbit/s makes that full colour even on a machine short of CPU,
    // where loopback measured below the default speed.
    constexpr int kW = 1024, kH = 640;
    auto server = std::make_unique<Xvnc>("800x600");
    ASSERT_TRUE(server->ok());
    const int port = server->port();
    uitest::AppRun app(
        x, {true, sessionArgs(server->address(), {"WarnUnencrypted=0", "_QualMediumZrleSpeed=1",
                                                  "_QualMediumJrleSpeed=1"})});
    ASSERT_TRUE(desktopShown(app)) << app.log();
    server->kill();
    ASSERT_TRUE(waitForControl(app, "sessionOverlayText", 30000)) << app.log();
    EXPECT_EQ(labelOf(app, "sessionOverlayText"), "Attempting to reconnect to Tolmar Server...");
    ASSERT_TRUE(app.waitForLog("Connection refused", 30000))
        << "waited for a reconnection to find nobody\n"
        << app.log();
    server = std::make_unique<Xvnc>("1024x640", "", port);
    ASSERT_TRUE(server->ok()) << "Xvnc again on port " << port;
    {
      XClient draw(server->display());
      ASSERT_NE(draw.d, nullptr);
      paintGradient(draw.d);
    }
    EXPECT_TRUE(waitUntil(
        [&] {
          const std::string log = app.log();
          const size_t first = log.find("requesting initial update");
          return first != std::string::npos &&
                 log.find("requesting initial update", first + 1) != std::string::npos;
        },
        30000))
        << "waited for the session to reconnect to the server started again\n"
        << app.log();
    ASSERT_TRUE(app.running());
    EXPECT_EQ(app.linkCommand("state msgBoxDialog").rfind("shown 0", 0), 0u);
    EXPECT_TRUE(waitUntil(
        [&] { return app.linkCommand("state sessionOverlay").rfind("shown 0", 0) == 0; }, 15000))
        << "the overlay stayed over the reconnected desktop";
    expectGradientSaved(app, kW, kH);
  }
}

TEST(Xvnc, KeysWheelAndButtonsReachTheServerAsMeant) {
  Xvnc server("1024x640");
  ASSERT_TRUE(server.ok());
  InputWatch watch(server.display());
  ASSERT_TRUE(watch.ok());
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, sessionArgs(server.address())});
  unsigned long window = desktopWindow(app);
  ASSERT_NE(window, 0u) << app.log();
  const std::string id = std::to_string(window);
  int cx = 0, cy = 0;
  ASSERT_TRUE(uitest::pressPoint(app, "desktopTexture", cx, cy));
  ASSERT_TRUE(uitest::xdotool(x, "windowactivate --sync " + id + " mousemove --window " + id + " " +
                                     std::to_string(cx) + " " + std::to_string(cy) + " click 1"));
  watch.settleAndTake();

  // The middle button is X11's paste: it arrives as the middle button.
  uitest::xdotool(x, "click 2");
  EXPECT_EQ(count(watch.settleAndTake(), "press 2"), 1u);

  // One notch is one click, in each direction.
  uitest::xdotool(x, "click --repeat 5 --delay 150 5");
  std::vector<std::string> got = watch.settleAndTake();
  EXPECT_EQ(count(got, "press 5"), 5u);
  EXPECT_EQ(count(got, "press 4"), 0u);
  uitest::xdotool(x, "click 6");
  got = watch.settleAndTake();
  EXPECT_EQ(count(got, "press 6"), 1u);
  EXPECT_EQ(count(got, "press 7"), 0u);

  // One monitor: Control+Tab has nothing to do in the viewer, the server
  // gets it.
  uitest::xdotool(x, "key ctrl+Tab");
  EXPECT_EQ(count(watch.settleAndTake(), "key Tab ctrl"), 1u);

  // F8 i opens the session's information; the server sees neither key.
  uitest::xdotool(x, "keydown F8 key i keyup F8");
  ASSERT_TRUE(waitForControl(app, "sessionInfoDialog")) << app.log();
  got = watch.settleAndTake();
  EXPECT_EQ(count(got, "key F8"), 0u);
  EXPECT_EQ(count(got, "key i"), 0u);
  EXPECT_FALSE(watch.down(XK_F8));
  uitest::xdotool(x, "key Escape");
  ASSERT_TRUE(waitUntil(
      [&] { return app.linkCommand("state sessionInfoDialog").rfind("shown 0", 0) == 0; }, 10000));
  watch.settleAndTake();

  // F8 twice is one F8 for the server; F8 a has nothing to do here (no
  // chat) and sends nothing.
  uitest::xdotool(x, "key --delay 100 F8 F8");
  got = watch.settleAndTake();
  EXPECT_EQ(count(got, "key F8"), 1u);
  uitest::xdotool(x, "keydown F8 key a keyup F8");
  got = watch.settleAndTake();
  EXPECT_EQ(count(got, "key F8"), 0u);
  EXPECT_EQ(count(got, "key a"), 0u);

  // After toolbar clicks (full screen on and off) typing still reaches the
  // server; each click once the window shows what the last one did (the
  // whole screen, then its own frame again).
  const Frame windowed = frameOf(x, window);
  int bx = 0, by = 0;
  for (const bool full : {true, false}) {
    ASSERT_TRUE(uitest::pressPoint(app, "toolbarFullScreenButton", bx, by));
    uitest::xdotool(x, "mousemove --window " + id + " " + std::to_string(bx) + " " +
                           std::to_string(by) + " click 1");
    Frame f;
    EXPECT_TRUE(waitUntil(
        [&] {
          f = frameOf(x, window);
          return full ? f.x == 0 && f.y == 0 && f.width == kScreenW && f.height == kScreenH
                      : f.x == windowed.x && f.y == windowed.y && f.width == windowed.width &&
                            f.height == windowed.height;
        },
        30000))
        << "waited for the window " << (full ? "on the whole screen" : "back in its frame") << ": "
        << f.x << "," << f.y << " " << f.width << "x" << f.height;
  }
  watch.settleAndTake();
  uitest::xdotool(x, "type --delay 50 ab");
  got = watch.settleAndTake();
  EXPECT_EQ(count(got, "key a"), 1u);
  EXPECT_EQ(count(got, "key b"), 1u);
}

TEST(Xvnc, AConnectionFileSaysOnceWhichOfItsSettingsWereIgnored) {
  Xvnc server("1024x640");
  ASSERT_TRUE(server.ok());
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  uitest::TempDir dir;
  const std::string file = dir.path() + "/office.tolmar";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "Host=%s\nFriendlyName=Office PC\nWarnUnencrypted=0\nVerifyId=0\n",
                 server.address().c_str());
    std::fclose(f);
  }
  for (const auto& env : {std::vector<std::string>{}, kDark}) {
    SCOPED_TRACE(env.empty() ? "light" : "dark");
    // The user's own command line may switch the warning off; the file may not.
    uitest::AppRun app(x, {true, {"-config", file, "WarnUnencrypted=0"}, env});
    unsigned long window = desktopWindow(app);
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(waitForControl(app, "msgBoxText")) << app.log();
    const std::string text = labelOf(app, "msgBoxText");
    EXPECT_NE(text.find("WarnUnencrypted"), std::string::npos) << text;
    EXPECT_NE(text.find("VerifyId"), std::string::npos) << text;
    EXPECT_EQ(text.find("FriendlyName"), std::string::npos) << text;
    screenshot(x, window,
               env.empty() ? "session-file-settings-ignored.png"
                           : "session-file-settings-ignored-dark.png");
    app.linkCommand("click msgBoxFirstButton");
    ASSERT_TRUE(waitUntil(
        [&] { return app.linkCommand("state msgBoxDialog").rfind("shown 0", 0) == 0; }, 10000))
        << "the box did not go when answered";
    // The file's name for the server is kept.
    EXPECT_NE(app.log().find("Session for Office PC"), std::string::npos) << app.log();
    // Once: the box does not come back while the session goes on.
    pause(2000);
    EXPECT_EQ(app.linkCommand("state msgBoxDialog").rfind("shown 0", 0), 0u);
    EXPECT_TRUE(app.running());
  }
}

}  // namespace
