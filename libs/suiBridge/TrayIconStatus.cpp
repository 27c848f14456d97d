/*
 * Turns messages from the server and the application into calls on a callback or listener.
 * TrayIconServerStatus combines two messages with the event database it observes, while
 * TrayIconUiStatus gets all three icon values from one message. ServerNameReader keeps the name as
 * well as reporting it.
 */
#include "suiBridge/TrayIconStatus.h"

#include <cstring>

#include "plat/Assert.h"
#include "rdr/InStream.h"
#include "score/Mode.h"
#include "score/ShortString.h"
#include "score/StatusEvent.h"

namespace suiBridge {

TrayIconServerStatus::TrayIconServerStatus(io::MsgIpc* server, score::StatusEventDb* events,
                                           TrayIconStatusCallback* callback)
    : events_(events), callback_(callback) {
  events_->addRemObserver(this, true);
  setChannel(server);
  server->addReader("updateUi", this);
  server->addReader("privacyStatus", this);
}

// The database is not owned and must still exist here, so the owner has to destroy this object
// first.
TrayIconServerStatus::~TrayIconServerStatus() { events_->addRemObserver(this, false); }

void TrayIconServerStatus::statusDbChanged(score::StatusDb* db) {
  // This object observes events_ alone, so the cast is expected to succeed.
  auto* events = dynamic_cast<score::StatusEventDb*>(db);
  PLAT_ASSERT(events);
  callback_->setStatusLevel(static_cast<int>(events->worstSeverity(nullptr)));
}

bool TrayIconServerStatus::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  if (!std::strcmp(name, "updateUi")) {
    // Read whole before anything changes: an unfinished message comes again.
    const uint8_t mode = in.readU8();
    const uint8_t state = in.readU8();
    score::setCurrentMode(mode);
    callback_->setServerState(state);
  } else {
    // Reached for "privacyStatus", the only other name registered in the constructor.
    callback_->setPrivacy(in.readU8() != 0);
  }
  return true;
}

TrayIconUiStatus::TrayIconUiStatus(io::MsgIpc* ui, TrayIconStatusCallback* callback)
    : callback_(callback) {
  setChannel(ui);
  ui->addReader("updateTrayIcon", this);
}

TrayIconUiStatus::~TrayIconUiStatus() = default;

bool TrayIconUiStatus::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  // All three bytes are read before the first callback. Bytes 1, 0, 1 give a warning, a running
  // server and privacy on.
  const uint8_t level = in.readU8();
  const uint8_t state = in.readU8();
  const uint8_t privacy = in.readU8();
  callback_->setStatusLevel(level);
  callback_->setServerState(state);
  callback_->setPrivacy(privacy != 0);
  return true;
}

ServerNameReader::ServerNameReader(io::MsgIpc* server, Listener* listener) : listener_(listener) {
  setChannel(server);
  server->addReader("setServerName", this);
}

ServerNameReader::~ServerNameReader() = default;

bool ServerNameReader::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  // Stored before the listener is told, because the bridge reads it back through name() when it
  // sends it on.
  name_ = score::readShortString(in);
  hasName_ = true;
  if (listener_) listener_->serverNameChanged(name_);
  return true;
}

}  // namespace suiBridge
