#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mui/Geometry.h"
#include "mui/MuCommon.h"
#include "mui/MuObserver.h"
#include "plat/DString.h"
#include "plat/Markup.h"
#include "plat/String.h"
#include "qvutil/MouseCallback.h"

namespace mui {

class MuContainer;

// Collects the overflow messages of checkLayout.
class LayoutReporter {
 public:
  virtual ~LayoutReporter() = default;
  virtual void report(MuElement* element, const char* message) = 0;
};

// A node of a dialog's element tree. An element's own notify sends an event
// from it: its observers, then those of each ancestor up to the dialog.
class MuElement : public MuObserver, public qvutil::MouseCallback {
 public:
  static constexpr uint32_t kDisabled = 1;
  static constexpr uint32_t kLocked = 2;

  // Test commands.
  static constexpr const char* kCmdClick = "click";
  static constexpr const char* kCmdDblClick = "dblclick";
  static constexpr const char* kCmdRightClick = "rightclick";
  static constexpr const char* kCmdSelect = "select";
  static constexpr const char* kCmdSetText = "settext";
  static constexpr const char* kCmdPressEnter = "pressenter";

  MuElement(MuContainer* parent, const char* name, const char* label);
  ~MuElement() override;
  MuElement(const MuElement&) = delete;
  MuElement& operator=(const MuElement&) = delete;

  // Delivers an event from source (re-entrant: observers may change observer
  // lists or destroy this element or an ancestor).
  void notify(MuElement* source, uint32_t kind) override;

  virtual void setShown(bool shown);
  virtual bool isShown();
  virtual bool isLocked();
  virtual void setFocus();
  virtual bool hasFocus();
  virtual MuElement* focusedElement();
  virtual void setToolTip(const char* text);
  virtual void setSize(Size size);
  virtual Size size();
  virtual void setPosition(Point pos);
  virtual Point position();
  virtual Point screenPosition();
  virtual int32_t textWidth(int32_t height);
  virtual int32_t textHeight(int32_t width);
  virtual void setStyle(const plat::Markup::Style& style);
  virtual void refresh();
  virtual void scrollToVisible(Rect rect);
  virtual void invalidate(Rect rect);
  // 0 natural, > 0 fixed pixels, < 0 a weight.
  virtual void setLabelWidths(int32_t labelWidth, int32_t controlWidth) {}
  virtual int32_t labelWidth();
  virtual const char* typeName() const;
  virtual plat::DString describe();
  virtual plat::DString describeItems();
  virtual MuElement* findElement(const char* path);
  virtual void layout() {}
  // Performs a scripted test command as the user's action would; false when
  // the kind does not take it. Drivers go through runCommand.
  virtual bool runTestCommand(const char* command, const char* argument);
  // Action 0 Return, 1 Escape; true when the element consumed it.
  virtual bool handleActionKey(int32_t action, bool shift) { return false; }
  virtual bool mouseEvent(const qvutil::MouseEvent& event);
  virtual void checkLayout(LayoutReporter& reporter);
  virtual void stateChanged() {}
  // The dialog at the root hears which element took the focus.
  virtual void focusChanged(MuElement* element) {}

  bool onMouse(const qvutil::MouseEvent& event) final { return mouseEvent(event); }

  // A test driver's entry: refused while the element is disabled or locked,
  // as the user could not act on it either.
  bool runCommand(const char* command, const char* argument);

  void setEnabled(bool enabled);
  void setLocked(bool locked);
  bool isEnabled() const { return !(flags_ & kDisabled); }
  void setTextColour(const char* name);
  void setBackgroundColour(const char* name);
  void setFontSize(int32_t tenthsOfPoint);
  plat::Markup::Style& ownStyle();
  bool hasOwnStyle() const { return style_ != nullptr; }
  // The style of the element or of its nearest ancestor that has one.
  const plat::Markup::Style& style();
  bool isVisible();
  plat::DString path();
  // add false removes every occurrence, also from deliveries in progress.
  void setObserver(MuObserver* observer, bool add);

  const char* name() const { return name_.get(); }
  const char* label() const { return label_.get(); }
  MuContainer* parent() const { return parent_; }
  uint32_t flags() const { return flags_; }
  MuCommon* peer() const { return peer_.get(); }
  void setPeer(std::unique_ptr<MuCommon> peer) { peer_ = std::move(peer); }
  // The root of the element's tree (its dialog).
  MuElement* root();

  qvutil::MouseCallback* mouseCallback = nullptr;

 protected:
  void setLabelText(const char* label) { plat::setStr(label_, label); }

 private:
  struct Delivery;
  void enablePeer();

  std::unique_ptr<MuCommon> peer_;
  std::vector<MuObserver*> observers_;
  Delivery* pending_ = nullptr;
  plat::String label_;
  plat::String name_;
  MuContainer* parent_;
  uint32_t flags_ = 0;
  std::unique_ptr<plat::Markup::Style> style_;
};

}  // namespace mui
