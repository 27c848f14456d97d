#include "entVwr/CModuleZitherKeyHandler.h"

#include "cmisc/Toolbar.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/Connection.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace entVwr {

namespace {
plat::LogSrc vlog("KeyHandler");
using V = ztw::DataTypesVariant;
}  // namespace

SessionKeyboard::~SessionKeyboard() = default;

CModuleZitherKeyHandler::CModuleZitherKeyHandler() {
  keyHandlerChannel_ =
      ztw::ZitherWrapper::inst().makeMultiWindowCallbackChannel(plat::String(kChannel));
  keyHandlerChannel_->addHandler("startHandlingKeys", [this](const V&) {
    handlingKeys_ = true;
    return V();
  });
  keyHandlerChannel_->addHandler("stopHandlingKeys", [this](const V&) {
    handlingKeys_ = false;
    return V();
  });
}

CModuleZitherKeyHandler::~CModuleZitherKeyHandler() = default;

CModuleZitherKeyHandlerBase::CModuleZitherKeyHandlerBase(vwr::CSession* session)
    : CModule(session) {
  focus_ = ztw::MultiWindowManager::inst().addWindowFocusListener(
      [this](int64_t id, bool focused) { focusChanged(id, focused); });
}

CModuleZitherKeyHandlerBase::~CModuleZitherKeyHandlerBase() {
  focus_.cancel();
  // Nothing the keyboard holds stays down on the server.
  if (keyboard_) {
    try {
      keyboard_->setFocus(false);
    } catch (plat::Exception& e) {
      vlog.error("Releasing keys: %s", e.msg());
    }
  }
  keyboard_.reset();
}

void CModuleZitherKeyHandlerBase::sessionStarted() {
  keyboard_ = makeKeyboard();
  shortcuts_ = std::make_unique<KeyboardShortcutTable>();
  shortcuts_->setAvailable([this](const std::string& action) { return actionAvailable(action); });
  shortcuts_->setMenuKey([this](uint32_t keysym) {
    return cmisc::F8Menu::forSession(session_).chooseMnemonic(keysym);
  });
  settingsChanged();
}

bool CModuleZitherKeyHandlerBase::actionAvailable(const std::string& action) const {
  // With one monitor there is no next one: Control+Tab is the server's.
  if (action == "select_next_monitor") return session_->monitors().size() >= 2;
  // Features this viewer does not have: their keys are typed.
  for (const char* missing : {"chat", "toggle_recording", "audio_settings", "file_manager"})
    if (action == missing) return false;
  return true;
}

void CModuleZitherKeyHandlerBase::settingsChanged() {
  if (!keyboard_) return;
  plat::Configuration& c = session_->config();
  if (c.getBool("SendKeyEvents", true))
    keyboard_->setPassThrough(c.getBool("SendVolumeKeys", false), c.getBool("SendMediaKeys", false),
                              c.getBool("SendSpecialKeys", true));
  else
    keyboard_->setPassThrough(false, false, false);
}

void CModuleZitherKeyHandlerBase::focusChanged(int64_t, bool focused) {
  if (shortcuts_) shortcuts_->reset();
  heldBack_.reset();
  if (!keyboard_) return;
  try {
    keyboard_->setFocus(focused);
  } catch (plat::Exception& e) {
    if (session_->conn()) session_->conn()->closeWithError(e);
  }
}

bool CModuleZitherKeyHandlerBase::handleRecords(const std::vector<KeyRecord>& records) {
  if (!keyboard_) return false;
  using Outcome = KeyboardShortcutTable::Outcome;
  // The held-back prefix reaches the server only while it takes the keys,
  // and ahead of the key that decided about it.
  std::vector<KeyRecord> before;
  for (const KeyRecord& r : records) {
    for (uint32_t keysym : keyboard_->keysymsOf(r)) {
      const Outcome outcome = shortcuts_->keyEvent(keysym, r.down);
      if (outcome == Outcome::kShortcut) return true;
      if (!handlingKeys_) continue;
      if (outcome == Outcome::kHeld) {
        if (r.down) heldBack_ = r;
        return true;
      }
      if ((outcome == Outcome::kHeldFirst || outcome == Outcome::kHeldTapFirst) && heldBack_) {
        before.push_back(*heldBack_);
        if (outcome == Outcome::kHeldTapFirst) {
          before.push_back(*heldBack_);
          before.back().down = false;
        }
        heldBack_.reset();
      }
    }
  }
  if (!handlingKeys_) {
    heldBack_.reset();
    // A key the server holds goes up there too, wherever the focus went
    // since its press (a shortcut that opened a dialog, say): the event
    // still goes on to the interface.
    try {
      for (const KeyRecord& r : records)
        if (!r.down && keyboard_->holds(r.keycode)) keyboard_->send(r);
    } catch (plat::Exception& e) {
      if (session_->conn()) session_->conn()->closeWithError(e);
    }
    return false;
  }
  try {
    for (const KeyRecord& r : before) keyboard_->send(r);
    for (const KeyRecord& r : records) keyboard_->send(r);
  } catch (plat::Exception& e) {
    if (session_->conn()) session_->conn()->closeWithError(e);
  }
  return true;
}

}  // namespace entVwr
