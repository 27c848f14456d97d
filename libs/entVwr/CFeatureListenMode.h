#pragma once

#include <memory>

#include "io/Io.h"
#include "plat/String.h"
#include "vwr/CFeature.h"
#include "vwr/ServerRec.h"

namespace plat {
class StringParameter;
}

namespace entVwr {

// "ListenMode": the command line of the listening viewer and of its
// children.
//  - "-listen [PORT]" (PORT 1 to 65535, 5500 when none follows): the process
//    becomes the listening viewer, which the program's entry runs once the
//    whole command line is read (so that the parameter arguments after
//    "-listen" reach the children too).
//  - "-listenerchild FD": the process is a connection process for the server
//    that connected on descriptor FD; it logs to "<program>-listenerchild.log"
//    and its session takes that connection as an incoming one.
//  - "-listenerslot SLOT": the listening viewer's slot pipe, closed once the
//    session has started so that the listener may take another server.
//    Before then, a connection that ends without a word ends the process
//    without a box to answer, and so does one whose server has not reached
//    the session's start or a question to the user within
//    ListenIdleTimeout seconds.
// In a child, this feature's module hands the connection over, once, and is
// asked before every other connection method (connectsFirst): the session's
// record has no host, so no other method would answer, and none may try.
class CFeatureListenMode : public vwr::CFeature {
 public:
  explicit CFeatureListenMode(vwr::CFeatureMgr* manager);
  ~CFeatureListenMode() override;

  int handleCommandLineArg(const char* const* cursor) override;
  void printCommandUsage(FILE* out, bool all) override;
  bool connectsFirst() const override { return true; }

  // "TcpListenAddresses": comma-separated addresses to listen on, empty
  // for all.
  static plat::StringParameter& listenAddressesParam();

  // "-listen": the port; 0 when the process does not listen.
  int listenPort() const { return port_; }
  // "-listenerchild".
  bool isListenerChild() const { return child_; }
  // The record of the child's session: named after the server's address,
  // with no host (nothing is dialled) and never saved.
  plat::SharedPtr<vwr::ServerRec> childRecord() const;
  // The connection, until the session takes it.
  io::IoHandle takeConnection();
  // The server's address.
  const plat::String& peer() const { return peer_; }
  // Closes the slot, once.
  void releaseSlot();

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  int port_ = 0;
  bool child_ = false;
  int slot_ = -1;
  plat::String peer_;
  io::IoHandle connection_;
};

}  // namespace entVwr
