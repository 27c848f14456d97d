#pragma once

// The served desktop of the "-serve" tests: an X display of the test's own
// that it paints and reads back, 640x480 at depth 24.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Processes.h"
#include "XServer.h"

namespace servetest {

constexpr int kWidth = 640, kHeight = 480;

// An X display the test draws on and reads back.
class Screen {
 public:
  explicit Screen(const std::string& name) : dpy_(XOpenDisplay(name.c_str())) {}
  ~Screen() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  Display* dpy() const { return dpy_; }
  Window root() const { return DefaultRootWindow(dpy_); }

  // The root's background: a gradient, flat areas and a line of text.
  void paintDesktop() {
    const int screen = DefaultScreen(dpy_);
    Pixmap pm = XCreatePixmap(dpy_, root(), kWidth, kHeight, 24);
    XImage* img = XGetImage(dpy_, pm, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++)
        XPutPixel(img, x, y,
                  (unsigned long)(x * 255 / (kWidth - 1)) << 16 |
                      (unsigned long)(y * 255 / (kHeight - 1)) << 8 |
                      (unsigned long)((x ^ y) & 255));
    GC gc = XCreateGC(dpy_, pm, 0, nullptr);
    XPutImage(dpy_, pm, gc, img, 0, 0, 0, 0, kWidth, kHeight);
    XDestroyImage(img);
    XSetForeground(dpy_, gc, 0xf0f0f0);
    XFillRectangle(dpy_, pm, gc, 20, 300, 400, 120);
    XSetForeground(dpy_, gc, 0x2050a0);
    XFillRectangle(dpy_, pm, gc, 460, 40, 150, 150);
    XSetForeground(dpy_, gc, BlackPixel(dpy_, screen));
    const char* text = "The quick brown fox jumps over the lazy dog 0123456789";
    if (XFontStruct* font = XLoadQueryFont(dpy_, "fixed")) {
      XSetFont(dpy_, gc, font->fid);
      for (int line = 0; line < 6; line++)
        XDrawString(dpy_, pm, gc, 30, 320 + 16 * line, text, int(std::strlen(text)));
      XFreeFont(dpy_, font);
    }
    XFreeGC(dpy_, gc);
    XSetWindowBackgroundPixmap(dpy_, root(), pm);
    XClearWindow(dpy_, root());
    XFreePixmap(dpy_, pm);
    XSync(dpy_, False);
  }

  // A window with flat stripes, mapped at (x, y).
  Window openWindow(int x, int y) {
    XSetWindowAttributes a{};
    a.background_pixel = 0xc03030;
    a.override_redirect = True;
    Window w = XCreateWindow(dpy_, root(), x, y, 200, 150, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapRaised(dpy_, w);
    XSync(dpy_, False);
    GC gc = XCreateGC(dpy_, w, 0, nullptr);
    XSetForeground(dpy_, gc, 0x30c030);
    for (int i = 0; i < 150; i += 20) XFillRectangle(dpy_, w, gc, 0, i, 200, 10);
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
    return w;
  }

  // The position of a mapped top-level window of that size; false without one.
  bool findWindow(int w, int h, int& x, int& y) const {
    Window rootRet, parent, *children = nullptr;
    unsigned n = 0;
    bool found = false;
    if (!XQueryTree(dpy_, root(), &rootRet, &parent, &children, &n)) return false;
    for (unsigned i = 0; i < n && !found; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable &&
          a.width == w && a.height == h) {
        x = a.x;
        y = a.y;
        found = true;
      }
    }
    if (children) XFree(children);
    return found;
  }

  // 0xRRGGBB per pixel of the rectangle at (x, y).
  std::vector<uint32_t> grab(int x, int y, int w, int h) const {
    std::vector<uint32_t> out;
    XImage* img = XGetImage(dpy_, root(), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return out;
    out.reserve(size_t(w) * size_t(h));
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) out.push_back(uint32_t(XGetPixel(img, i, j) & 0xffffff));
    XDestroyImage(img);
    return out;
  }

 private:
  Display* dpy_;
};

// Pixels whose channels differ by more than the tolerance.
inline int64_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                         int tolerance) {
  if (a.size() != b.size()) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < a.size(); i++)
    for (int shift : {16, 8, 0})
      if (std::abs(int(a[i] >> shift & 255) - int(b[i] >> shift & 255)) > tolerance) {
        n++;
        break;
      }
  return n;
}

// Whether qtmchat's log (its test build logs the page's text after each
// message) shows the text in its page.
inline bool chatPageShows(const std::string& log, const std::string& text) {
  for (size_t at = 0; (at = log.find("Page text: ", at)) != std::string::npos; at++)
    if (log.substr(at, log.find('\n', at) - at).find(text) != std::string::npos) return true;
  return false;
}

// xev reporting the keys of the display's root window into the file, one
// line each, once it is seen to listen: a Shift typed at the display itself
// reaches it. -1 when it never does.
inline pid_t watchKeys(const std::string& display, const std::string& path) {
  const pid_t xev =
      uitest::spawn({"xev", "-root", "-event", "keyboard"}, {"DISPLAY=" + display}, -1, path);
  if (xev <= 0) return -1;
  const bool listening = uitest::waitUntil([&] {
    uitest::runProgram({"xdotool", "key", "Shift_L"}, {"DISPLAY=" + display});
    std::ifstream in(path);
    std::stringstream seen;
    seen << in.rdbuf();
    return seen.str().find("Shift_L") != std::string::npos;
  });
  if (listening) return xev;
  uitest::stopProcess(xev);
  return -1;
}

}  // namespace servetest
