#include "svr/WindowMoves.h"

#include <X11/Xlib.h>

#include <cstring>

#include "rfb/PixelBuffer.h"

namespace svr {

TopLevelMoves::TopLevelMoves(Display* dpy) : dpy_(dpy) {
  const Window root = DefaultRootWindow(dpy_);
  XSelectInput(dpy_, root, SubstructureNotifyMask);
  Window rootRet = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, root, &rootRet, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, children[i], &a)) continue;
    const int b = a.border_width;
    windows_[children[i]] = {rfb::Rect(a.x, a.y, a.x + a.width + 2 * b, a.y + a.height + 2 * b),
                             a.map_state == IsViewable};
  }
  if (children) XFree(children);
}

void TopLevelMoves::handle(const void* xevent) {
  const XEvent& e = *static_cast<const XEvent*>(xevent);
  const Window root = DefaultRootWindow(dpy_);
  switch (e.type) {
    case CreateNotify: {
      const XCreateWindowEvent& c = e.xcreatewindow;
      if (c.parent != root) break;
      const int b = c.border_width;
      windows_[c.window] = {rfb::Rect(c.x, c.y, c.x + c.width + 2 * b, c.y + c.height + 2 * b)};
      break;
    }
    case DestroyNotify:
      windows_.erase(e.xdestroywindow.window);
      moves_.erase(e.xdestroywindow.window);
      break;
    case ReparentNotify:
      if (e.xreparent.parent != root) {
        windows_.erase(e.xreparent.window);
        moves_.erase(e.xreparent.window);
      }
      break;
    case MapNotify:
      if (windows_.count(e.xmap.window)) windows_[e.xmap.window].viewable = true;
      break;
    case UnmapNotify:
      if (windows_.count(e.xunmap.window)) windows_[e.xunmap.window].viewable = false;
      moves_.erase(e.xunmap.window);
      break;
    case ConfigureNotify: {
      const XConfigureEvent& c = e.xconfigure;
      if (c.event != root) break;
      auto it = windows_.find(c.window);
      if (it == windows_.end()) break;
      const int b = c.border_width;
      const rfb::Rect now(c.x, c.y, c.x + c.width + 2 * b, c.y + c.height + 2 * b);
      const rfb::Rect was = it->second.rect;
      it->second.rect = now;
      if (!it->second.viewable ||
          (now.width() == was.width() && now.height() == was.height() && now.tl == was.tl))
        break;
      if (now.width() != was.width() || now.height() != was.height()) {
        // A new size draws the window anew.
        moves_.erase(c.window);
        break;
      }
      auto m = moves_.find(c.window);
      if (m == moves_.end())
        moves_[c.window] = {was, now};
      else
        m->second.to = now;
      break;
    }
    default:
      break;
  }
}

void MoveComparison::keep(const rfb::PixelBuffer& pb, const TopLevelMoves& moves,
                          const rfb::Region& damage, const rfb::Region& area,
                          const rfb::Region& exclude) {
  kept_.clear();
  const int bpp = pb.getPf().bpp / 8;
  for (const auto& entry : moves.moves()) {
    const TopLevelMoves::Move& m = entry.second;
    const plat::Point d(m.to.tl.x - m.from.tl.x, m.to.tl.y - m.from.tl.y);
    if (d.x == 0 && d.y == 0) continue;
    rfb::Region source(m.from);
    source.assignIntersect(area);
    source.assignSubtract(exclude);
    source.translate(d.x, d.y);
    rfb::Region dest(m.to);
    dest.assignIntersect(area);
    dest.assignIntersect(source);
    dest.assignIntersect(damage);
    if (dest.isEmpty()) continue;
    Kept k;
    k.source = dest.boundingRect().translate(plat::Point(-d.x, -d.y));
    k.dest = std::move(dest);
    k.delta = d;
    const size_t row = size_t(k.source.width()) * size_t(bpp);
    k.pixels.resize(row * size_t(k.source.height()));
    int32_t stride = 0;
    const uint8_t* src = pb.getPixelsR(k.source, &stride);
    for (int y = 0; y < k.source.height(); y++)
      std::memcpy(k.pixels.data() + size_t(y) * row, src + size_t(y) * size_t(stride) * size_t(bpp),
                  row);
    kept_.push_back(std::move(k));
  }
}

rfb::Region MoveComparison::destinations() const {
  rfb::Region all;
  for (const Kept& k : kept_) all.assignUnion(k.dest);
  return all;
}

rfb::Region MoveComparison::match(const rfb::PixelBuffer& pb, plat::Point& delta) const {
  rfb::Region best;
  int64_t bestArea = 0;
  const size_t bpp = size_t(pb.getPf().bpp / 8);
  for (const Kept& k : kept_) {
    const plat::Point d = k.delta;
    const size_t keptRow = size_t(k.source.width()) * bpp;
    rfb::Region rows;
    int64_t area = 0;
    for (const rfb::RgnRect& box : k.dest) {
      const rfb::Rect r(box);
      const size_t bytes = size_t(r.width()) * bpp;
      int start = -1;
      for (int y = r.tl.y; y <= r.br.y; y++) {
        bool same = false;
        if (y < r.br.y) {
          int32_t stride = 0;
          const uint8_t* now = pb.getPixelsR(rfb::Rect(r.tl.x, y, r.br.x, y + 1), &stride);
          const uint8_t* before = k.pixels.data() + size_t(y - d.y - k.source.tl.y) * keptRow +
                                  size_t(r.tl.x - d.x - k.source.tl.x) * bpp;
          same = std::memcmp(now, before, bytes) == 0;
        }
        if (same && start < 0) start = y;
        if (!same && start >= 0) {
          rows.assignUnion(rfb::Region(rfb::Rect(r.tl.x, start, r.br.x, y)));
          area += int64_t(r.width()) * (y - start);
          start = -1;
        }
      }
    }
    if (area > bestArea) {
      bestArea = area;
      best = std::move(rows);
      delta = d;
    }
  }
  return best;
}

}  // namespace svr
