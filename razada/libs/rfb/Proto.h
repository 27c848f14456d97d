#pragma once

#include <cstdint>

#include "plat/ConfigParameter.h"
#include "plat/String.h"
#include "rdr/ByteReader.h"

namespace rdr {
class InStream;
}

namespace rfb {

class Connection;

// One protocol version spoken on a connection. The base reads the messages
// that every version from 4 on shares (extension enable, extension message,
// close reason, sync) and the clipboard text of all versions.
//
// Messages are read as a sequence of steps; a step answers true when it
// finished and chooses the next step, and a stream that runs short sends the
// step back to the last checkpoint to run again when more data is there.
class Proto {
 public:
  explicit Proto(Connection* conn);
  virtual ~Proto();
  Proto(const Proto&) = delete;
  Proto& operator=(const Proto&) = delete;

  // In the normal message phase.
  virtual bool isNormal() const { return false; }

  int32_t msgType() const { return msgType_; }
  // The stream messages are read from (framed from version 4 on).
  rdr::InStream* inStream() const { return in_; }

  static plat::IntParameter& maxCutTextParam();

 protected:
  // Each answers true when the message is complete.
  bool readExtensionEnable();
  bool readExtensionMsg();
  // moreData: whether the message holds unread bytes after the given ones.
  bool readCloseReason(bool (*moreData)(rdr::InStream& in));
  bool readSync();
  bool readServerCutText();

  Connection* conn_;
  rdr::InStream* in_ = nullptr;
  int32_t msgType_ = -1;
  int32_t maxCutText_;

 private:
  plat::String extName_;
  bool extNameRead_ = false;
  rdr::ByteReader cutTextReader_;
  int32_t cutTextLength_ = -1;
};

}  // namespace rfb
