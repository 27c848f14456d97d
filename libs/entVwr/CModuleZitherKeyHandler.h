#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entVwr/KeyboardShortcutTable.h"
#include "entVwr/SessionKeyboard.h"
#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The half of the key handler that no platform changes: whether the
// interface asks for keys ("startHandlingKeys" while its session canvas has
// the keyboard focus, "stopHandlingKeys") and the shortcut table.
class CModuleZitherKeyHandler {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/keyHandler";

  CModuleZitherKeyHandler();
  ~CModuleZitherKeyHandler();
  CModuleZitherKeyHandler(const CModuleZitherKeyHandler&) = delete;
  CModuleZitherKeyHandler& operator=(const CModuleZitherKeyHandler&) = delete;

  bool handlingKeys() const { return handlingKeys_; }
  KeyboardShortcutTable* shortcuts() const { return shortcuts_.get(); }

 protected:
  bool handlingKeys_ = false;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> keyHandlerChannel_;
  std::unique_ptr<KeyboardShortcutTable> shortcuts_;
};

// The session's key handler: every key event of the process's windows
// comes here before the interface sees it. A shortcut is run and swallowed;
// other keys go to the server while the interface asks for them, else on to
// the interface. The platform gives the keyboard and feeds the events.
class CModuleZitherKeyHandlerBase : public vwr::CModule, public CModuleZitherKeyHandler {
 public:
  explicit CModuleZitherKeyHandlerBase(vwr::CSession* session);
  ~CModuleZitherKeyHandlerBase() override;

  void settingsChanged() override;
  void sessionStarted() override;

  // A window's focus changed (the multi-window manager's report).
  void focusChanged(int64_t windowId, bool focused);
  // The records of one key event, in order: true when they are consumed
  // (a shortcut, or sent to the server), false when the interface is to
  // have the event. Before the session starts nothing is consumed.
  bool handleRecords(const std::vector<KeyRecord>& records);

  SessionKeyboard* keyboard() const { return keyboard_.get(); }
  // Whether a shortcut's action has anything to do in this session.
  bool actionAvailable(const std::string& action) const;

 protected:
  virtual std::unique_ptr<SessionKeyboard> makeKeyboard() = 0;

 private:
  std::unique_ptr<SessionKeyboard> keyboard_;
  // The press of the prefix held back from the server, to be sent if the
  // next key says it was the server's.
  std::optional<KeyRecord> heldBack_;
  ztw::Subscription focus_;
};

}  // namespace entVwr
