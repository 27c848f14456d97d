#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// What the interface tests read back from an X server: windows, their
// pixels and PNG screenshots.
namespace uitest {

// The window's picture as a PNG file, written by the project's own encoder.
// False when the window cannot be read.
bool saveWindowPng(const std::string& display, unsigned long window, const std::string& path);
// The window's pixels as 32-bit values, blue in the low byte, rows packed;
// false when the window cannot be read.
bool grabWindow(const std::string& display, unsigned long window, std::vector<uint32_t>& pixels,
                int& width, int& height);
// Pixels of the window that differ from its top-left one; -1 when unreadable.
long differentPixels(const std::string& display, unsigned long window);
// Waits (up to 20 s) until the window shows more than one colour, then
// settleMs more for fonts and transitions; the pixels that differ, 0 or -1
// when it never drew. The loop of this thread turns meanwhile, so that a
// window of the test's own process draws.
long waitForDrawing(const std::string& display, unsigned long window, int settleMs = 1500);
// The first viewable window that the process pid made (as the X server
// knows it, not by _NET_WM_PID, which may be missing); 0 when none.
unsigned long findWindowOfPid(const std::string& display, pid_t pid);
// The first viewable window whose title is name, or begins with it when
// prefix; 0 when none. Windows that go while the tree is walked are passed
// over (xdotool's search ends with an X error then, which a test must not
// take for a missing window).
unsigned long findWindowNamed(const std::string& display, const std::string& name,
                              bool prefix = false);

// A window's frame on the screen: its client area and the window
// manager's decorations around it (_NET_FRAME_EXTENTS); all 0 when the
// window cannot be read.
struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
};
Frame frameOf(const std::string& display, unsigned long window);
// Whether the point (x, y) of the window is the window's own on the
// screen: no other top-level window (another program's dialog coming up)
// lies over it there. False when the window cannot be read.
bool windowOnTopAt(const std::string& display, unsigned long window, int x, int y);

// Whether another client holds the keyboard grab (one of ours fails then).
bool keyboardGrabbedByOther(const std::string& display);
// The X window of a realised GTK widget (a GtkWidget*); 0 when it has none.
unsigned long xidOfWidget(void* widget);
// A file chooser window of this process with that title, visible (a
// GtkWidget*: GTK's own chooser, as GtkFileChooserNative shows it without
// a portal); null when none is.
void* visibleFileChooser(const char* title);

}  // namespace uitest
