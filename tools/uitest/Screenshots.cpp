#include "Screenshots.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "XServer.h"
#include "qvutil/PngFile.h"
#include "rdr/FileOutStream.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"

namespace uitest {

namespace {

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A connection of the test's own. Windows of a program that is going may
// vanish while the tree is walked: their errors only fail that call, where
// Xlib's default handler would end the test process.
struct DisplayPtr {
  explicit DisplayPtr(const std::string& name)
      : d(XOpenDisplay(name.c_str())), previous(XSetErrorHandler(ignoreXError)) {}
  ~DisplayPtr() {
    if (d) XCloseDisplay(d);
    XSetErrorHandler(previous);
  }
  Display* d;
  XErrorHandler previous;
};

// The X clients of a process, as the X server knows them from the
// socket's peer credentials (the X-Resource extension): a window's client
// is the one whose resource base it carries under that client's mask. GDK
// sets no _NET_WM_PID where it takes itself to be in a sandbox (a
// /.flatpak-info exists), so that property cannot tell.
struct ClientRange {
  XID base, mask;
};

std::vector<ClientRange> clientsOfPid(Display* d, pid_t pid) {
  std::vector<ClientRange> found;
  int event = 0, error = 0;
  if (!XResQueryExtension(d, &event, &error)) return found;
  int nClients = 0;
  XResClient* clients = nullptr;
  // Xlib's status here (non-zero when it worked); the next call answers
  // Success instead.
  if (!XResQueryClients(d, &nClients, &clients)) return found;
  // All clients' pids in one request: a spec with no client means every one.
  XResClientIdSpec spec{0, XRES_CLIENT_ID_PID_MASK};
  long nIds = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(d, 1, &spec, &nIds, &ids) == Success) {
    for (long i = 0; i < nIds; i++) {
      if (XResGetClientPid(&ids[i]) != pid) continue;
      for (int c = 0; c < nClients; c++)
        if ((ids[i].spec.client & ~clients[c].resource_mask) == clients[c].resource_base)
          found.push_back({clients[c].resource_base, clients[c].resource_mask});
    }
    XResClientIdsDestroy(nIds, ids);
  }
  XFree(clients);
  return found;
}

// The first viewable window in the tree (parents before their children)
// that one of the clients made as a window of its own: GTK's hidden helpers
// (input-only, override-redirect, as for drags) and its menus and tooltips
// are passed over.
unsigned long findIn(Display* d, Window w, const std::vector<ClientRange>& clients) {
  for (const ClientRange& c : clients) {
    XWindowAttributes attr;
    if ((w & ~c.mask) == c.base && XGetWindowAttributes(d, w, &attr) &&
        attr.map_state == IsViewable && attr.c_class == InputOutput && !attr.override_redirect)
      return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; i++) found = findIn(d, children[i], clients);
    if (children) XFree(children);
  }
  return found;
}

// The window's title: _NET_WM_NAME (UTF-8) where set, else WM_NAME.
std::string titleOf(Display* d, Window w, Atom netName, Atom utf8) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    if (format == 8) title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    if (format == 8) return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

unsigned long findNamedIn(Display* d, Window w, Atom netName, Atom utf8, const std::string& name,
                          bool prefix) {
  const std::string title = titleOf(d, w, netName, utf8);
  if (prefix ? title.compare(0, name.size(), name) == 0 : title == name) {
    XWindowAttributes attr;
    if (XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; i++)
      found = findNamedIn(d, children[i], netName, utf8, name, prefix);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

bool grabWindow(const std::string& display, unsigned long window, std::vector<uint32_t>& pixels,
                int& w, int& h) {
  DisplayPtr dpy(display);
  if (!dpy.d) return false;
  XWindowAttributes attr;
  if (!XGetWindowAttributes(dpy.d, window, &attr) || attr.map_state != IsViewable) return false;
  w = attr.width;
  h = attr.height;
  XImage* img = XGetImage(dpy.d, window, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return false;
  pixels.resize(static_cast<size_t>(w) * h);
  // Rows are copied whole when the image holds 32-bit pixels in this
  // machine's order (Xvfb's 24-bit TrueColor): tests poll windows, and a
  // call per pixel in unoptimised test code costs more than the grab.
  const bool native =
      img->bits_per_pixel == 32 &&
      img->byte_order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst);
  for (int y = 0; y < h; y++) {
    uint32_t* row = pixels.data() + static_cast<size_t>(y) * w;
    if (native) {
      std::memcpy(row, img->data + static_cast<size_t>(y) * img->bytes_per_line,
                  static_cast<size_t>(w) * 4);
      // XGetPixel's values: the bits above the depth are clear.
      if (img->depth < 32)
        for (int x = 0; x < w; x++) row[x] &= (uint32_t(1) << img->depth) - 1;
    } else {
      for (int x = 0; x < w; x++) row[x] = static_cast<uint32_t>(XGetPixel(img, x, y));
    }
  }
  XDestroyImage(img);
  return true;
}

bool saveWindowPng(const std::string& display, unsigned long window, const std::string& path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!grabWindow(display, window, pixels, w, h)) return false;
  // 32-bit true colour, blue in the low byte: XGetPixel's values on a
  // 24-bit TrueColor visual.
  rfb::PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  rfb::FullFramePixelBuffer pb(pf, rfb::Rect(0, 0, w, h), nullptr,
                               reinterpret_cast<uint8_t*>(pixels.data()));
  rdr::FileOutStream out(path.c_str());
  qvutil::savePng(pb, out);
  out.flush();
  return true;
}

long differentPixels(const std::string& display, unsigned long window) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!grabWindow(display, window, pixels, w, h) || pixels.empty()) return -1;
  long n = 0;
  for (uint32_t p : pixels) n += (p & 0xffffff) != (pixels[0] & 0xffffff);
  return n;
}

namespace {

// Waits, turning this thread's GLib loop meanwhile where it may: a window of
// this process draws only then.
void pauseTurning(int ms) {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  iterateUntil([] { return false; }, ms);
  g_main_context_release(context);
}

}  // namespace

long waitForDrawing(const std::string& display, unsigned long window, int settleMs) {
  long drawn = 0;
  for (int i = 0; i < 200 && drawn <= 0; i++) {
    drawn = differentPixels(display, window);
    if (drawn <= 0) pauseTurning(100);
  }
  if (drawn > 0) pauseTurning(settleMs);
  return drawn;
}

unsigned long findWindowOfPid(const std::string& display, pid_t pid) {
  DisplayPtr dpy(display);
  if (!dpy.d) return 0;
  const std::vector<ClientRange> clients = clientsOfPid(dpy.d, pid);
  return clients.empty() ? 0 : findIn(dpy.d, DefaultRootWindow(dpy.d), clients);
}

unsigned long findWindowNamed(const std::string& display, const std::string& name, bool prefix) {
  DisplayPtr dpy(display);
  if (!dpy.d) return 0;
  return findNamedIn(dpy.d, DefaultRootWindow(dpy.d), XInternAtom(dpy.d, "_NET_WM_NAME", False),
                     XInternAtom(dpy.d, "UTF8_STRING", False), name, prefix);
}

bool keyboardGrabbedByOther(const std::string& display) {
  DisplayPtr dpy(display);
  if (!dpy.d) return false;
  int status = XGrabKeyboard(dpy.d, DefaultRootWindow(dpy.d), False, GrabModeAsync, GrabModeAsync,
                             CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(dpy.d, CurrentTime);
  return status == AlreadyGrabbed;
}

unsigned long xidOfWidget(void* widget) {
  GdkWindow* w = widget ? gtk_widget_get_window(GTK_WIDGET(widget)) : nullptr;
  return w ? GDK_WINDOW_XID(w) : 0;
}

void* visibleFileChooser(const char* title) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WIDGET(l->data);
    const char* t = gtk_window_get_title(GTK_WINDOW(w));
    if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_visible(w) && t && title && !std::strcmp(t, title))
      found = w;
  }
  g_list_free(all);
  return found;
}

bool windowOnTopAt(const std::string& display, unsigned long window, int x, int y) {
  DisplayPtr dpy(display);
  if (!dpy.d) return false;
  const Window root = DefaultRootWindow(dpy.d);
  int rx = 0, ry = 0;
  Window child = 0;
  if (!XTranslateCoordinates(dpy.d, window, root, x, y, &rx, &ry, &child)) return false;
  // The root's children are in stacking order, the top one last; the first
  // viewable one over the point from the top is what a press there reaches.
  Window rootReturn, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy.d, root, &rootReturn, &parent, &children, &count)) return false;
  Window top = 0;
  for (unsigned int i = count; i-- > 0 && !top;) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy.d, children[i], &a) && a.map_state == IsViewable &&
        a.c_class == InputOutput && rx >= a.x && ry >= a.y &&
        rx < a.x + a.width + 2 * a.border_width && ry < a.y + a.height + 2 * a.border_width)
      top = children[i];
  }
  if (children) XFree(children);
  // The window's own top-level ancestor: itself, or the frame the window
  // manager put it in.
  Window w = window;
  while (w && w != root) {
    if (w == top) return true;
    if (!XQueryTree(dpy.d, w, &rootReturn, &parent, &children, &count)) return false;
    if (children) XFree(children);
    w = parent;
  }
  return false;
}

Frame frameOf(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  Frame f;
  if (!d) return f;
  XWindowAttributes a;
  Window child;
  if (!XGetWindowAttributes(d, window, &a) ||
      !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &f.x, &f.y, &child)) {
    XCloseDisplay(d);
    return {};
  }
  f.width = a.width;
  f.height = a.height;
  Atom type;
  int format;
  unsigned long n = 0, rest;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &n, &rest, &data) == Success &&
      n == 4) {
    const long* e = reinterpret_cast<const long*>(data);
    f.x -= static_cast<int>(e[0]);
    f.y -= static_cast<int>(e[2]);
    f.width += static_cast<int>(e[0] + e[1]);
    f.height += static_cast<int>(e[2] + e[3]);
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return f;
}

}  // namespace uitest
