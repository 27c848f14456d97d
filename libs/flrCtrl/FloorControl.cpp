/*
 * Gives the viewer one toolbar item for taking or releasing control of the server. The server's
 * offer arrives through peerEnabled and adds or removes the item; its two flags arrive through
 * processMsg and setState, which label it. Choosing the item runs the other way, through
 * menuItemChosen and sendMsgServer to sendRequest, and leaves the stored flags alone.
 * CModuleFloorControl ties the extension to the connection's coming and going, and the session
 * must outlive the module, whose destructor still asks it for the connection.
 */
#include "flrCtrl/FloorControl.h"

#include <cstring>
#include <memory>

#include "cmisc/Toolbar.h"
#include "flrCtrl/FloorControlStrings.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rfb/MsgWriter.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace flrCtrl {

namespace {

RegisterStrings gStrings;

plat::LogSrc vlog("CFloorControl");

}  // namespace

// CFloorControlExtension

CFloorControlExtension::Callback::~Callback() = default;

bool CFloorControlExtension::processMsg(rdr::InStream& in, rfb::Connection&) {
  // Both bytes are read before either is acted on: a message that has not
  // fully arrived is read again from its start.
  const bool mayTake = in.readU8() != 0;
  const bool has = in.readU8() != 0;
  if (callback_) callback_->setState(mayTake, has);
  return true;
}

void CFloorControlExtension::peerEnabled(rfb::Connection&, const char* name, bool on) {
  // Offers of other extensions come through here too, so the name decides: an offer of "Reboot" is
  // ignored.
  if (callback_ && std::strcmp(name, kName) == 0) callback_->registerFloorControlledServer(on);
}

bool CFloorControlExtension::sendRequest(rfb::Connection& conn, bool take) {
  rfb::MsgWriter* writer = conn.getExtensionWriter();
  if (!writer) return false;
  writer->writeExtensionMsg(kName).writeU8(take ? 1 : 0);
  writer->endMsg(true);
  return true;
}

// CFloorControl

CFloorControl::CFloorControl(vwr::CSession* session) : session_(session) {}

CFloorControl::~CFloorControl() { dropItem(); }

ui::Menu::Item* CFloorControl::item() const {
  // The toolbar may have gone first, taking its items with it.
  return cmisc::Toolbar::forSession(session_).holds(item_) ? item_ : nullptr;
}

void CFloorControl::dropItem() {
  cmisc::Toolbar& toolbar = cmisc::Toolbar::forSession(session_);
  if (item_ && toolbar.holds(item_)) {
    toolbar.section().removeItem(item_);
    toolbar.itemsChanged();
  }
  item_ = nullptr;
}

void CFloorControl::registerFloorControlledServer(bool on) {
  vlog.debug("registerFloorControlledServer(%d)", on ? 1 : 0);
  cmisc::Toolbar& toolbar = cmisc::Toolbar::forSession(session_);
  if (!on) {
    dropItem();
    hasControl_ = false;
    return;
  }
  if (!item()) {
    // The text starts empty because setState below labels the item from the kept flags. The action
    // is set here since setState leaves it alone while both flags are false, as they are before
    // the server's first message.
    item_ = toolbar.section().addItem(kPosition, "", nullptr, this, 0);
    if (cmisc::Toolbar::Item* i = toolbar.item(item_)) i->setAction(kTake);
    toolbar.itemsChanged();
  }
  setState(mayTakeControl_, hasControl_);
}

void CFloorControl::setState(bool mayTakeControl, bool hasControl) {
  vlog.debug("setState(%d, %d)", mayTakeControl ? 1 : 0, hasControl ? 1 : 0);
  // Stored before the toolbar is looked at, so the flags are kept even with no item to label, and
  // a later item can start from them.
  mayTakeControl_ = mayTakeControl;
  hasControl_ = hasControl;
  cmisc::Toolbar& toolbar = cmisc::Toolbar::forSession(session_);
  cmisc::Toolbar::Item* i = toolbar.item(item());
  if (!i) return;
  // Flags 0, 0 disable the item; 1, 0 offers to take; 0, 1 and 1, 1 both offer to release, since
  // having control outweighs the permission to take it.
  if (!mayTakeControl && !hasControl) {
    i->setText(LOC_TEXT("flrCtrl_take_control_disabled"));
    i->setEnabled(false);
  } else {
    i->setText(LOC_TEXT(hasControl ? "flrCtrl_relinquish_control" : "flrCtrl_take_control"));
    i->setAction(hasControl ? kRelease : kTake);
    i->setEnabled(true);
  }
  toolbar.itemsChanged();
}

void CFloorControl::menuItemChosen(ui::Menu::Item*) {
  if (!session_->conn()) return;
  if (!mayTakeControl_ && !hasControl_) return;
  // Asks for the opposite of the present state: with hasControl_ true it sends 0, with false it
  // sends 1.
  sendMsgServer(!hasControl_);
}

void CFloorControl::sendMsgServer(bool take) {
  vlog.debug("sendMsgServer(%d)", take ? 1 : 0);
  vwr::CConn* conn = session_->conn();
  try {
    // A connection that is closing has no writer: the request is dropped
    // and the item stays as the server last set it.
    if (!conn || !CFloorControlExtension::sendRequest(*conn, take))
      vlog.error("Floor control request not sent: not connected");
  } catch (const plat::Exception& e) {
    vlog.error("Floor control request failed: %s", e.msg());
  }
}

// CModuleFloorControl

CModuleFloorControl::CModuleFloorControl(vwr::CSession* session)
    : CModule(session), floorControl_(session) {}

CModuleFloorControl::~CModuleFloorControl() {
  // The extension is a member of floorControl_, so it is detached here, before the members are
  // destroyed and the connection's pointer to it would dangle.
  if (vwr::CConn* conn = session_->conn()) conn->enableExtension(&floorControl_.extension(), false);
}

void CModuleFloorControl::connectionChanged(vwr::CConn* conn, bool up) {
  if (conn) conn->enableExtension(&floorControl_.extension(), up);
  // The item belongs to this connection's offer.
  if (!up) floorControl_.registerFloorControlledServer(false);
}

// CFeatureFloorControl

void CFeatureFloorControl::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleFloorControl>(session));
}

}  // namespace flrCtrl
