#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "SecRelay.h"
#include "rfb/Extension.h"

namespace rfb {
class Connection;
}

// Session features of the serve role whose server half is the server
// program's own: the least that the viewer's half needs.
namespace qtmserverdouble {

// What an extension tells of a viewer: fields after the viewer's name.
using ViewerEvents = std::function<void(rfb::Connection&, const std::vector<std::string>&)>;

// "ScreenRecord": every viewer may record the session, and nobody at the
// desktop is asked first. Its recording state is told as "recording 1|0".
class ScreenRecordPermission : public rfb::Extension {
 public:
  static constexpr const char* kName = "ScreenRecord";

  explicit ScreenRecordPermission(ViewerEvents events) : events_(std::move(events)) {}
  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;
  void enabled(rfb::Connection& conn, bool on) override;
  void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;

 private:
  ViewerEvents events_;
};

// "FloorControl_v2": at most one viewer has the keyboard and pointer. A
// viewer that speaks the extension takes control while nobody has it and
// gives it back (or leaves); the others, and viewers without the extension,
// only watch. Told as "control 1|0".
class FloorControl : public rfb::Extension {
 public:
  static constexpr const char* kName = "FloorControl_v2";

  explicit FloorControl(ViewerEvents events) : events_(std::move(events)) {}
  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;
  void enabled(rfb::Connection& conn, bool on) override;
  void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;

  bool hasControl(const rfb::Connection& conn) const { return holder_ == &conn; }
  // The viewer has gone: the control it held is free again.
  void ended(rfb::Connection& conn);

 private:
  void joined(rfb::Connection& conn);
  void tellAll();
  void tell(rfb::Connection& conn);

  ViewerEvents events_;
  // The viewers on which both sides have the extension.
  std::set<rfb::Connection*> viewers_;
  rfb::Connection* holder_ = nullptr;
};

// One viewer's way to the desktop: everything passes, but its keys and
// pointer only while it may control the desktop. The first input held back
// after each time it could is told.
class GatedDesktop : public ServedDesktop {
 public:
  GatedDesktop(ServedDesktop& desktop, std::function<bool()> mayControl, std::function<void()> held)
      : desktop_(desktop), mayControl_(std::move(mayControl)), held_(std::move(held)) {}
  rfb::PixelBuffer* screen() override { return desktop_.screen(); }
  plat::SharedPtr<rfb::Cursor> cursor() override { return desktop_.cursor(); }
  void updateWanted() override { desktop_.updateWanted(); }
  void keyEvent(uint32_t keysym, bool down) override {
    if (passes()) desktop_.keyEvent(keysym, down);
  }
  void pointerEvent(plat::Point position, uint32_t buttonMask) override {
    if (passes()) desktop_.pointerEvent(position, buttonMask);
  }
  void cutText(const char* text, int32_t length) override { desktop_.cutText(text, length); }

 private:
  bool passes() {
    const bool may = mayControl_();
    if (!may && passed_ && held_) held_();
    passed_ = may;
    return may;
  }

  ServedDesktop& desktop_;
  std::function<bool()> mayControl_;
  std::function<void()> held_;
  bool passed_ = true;
};

}  // namespace qtmserverdouble
