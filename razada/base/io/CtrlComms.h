#pragma once

#include <list>
#include <map>
#include <string>

#include "io/Io.h"
#include "io/MsgIpc.h"
#include "plat/SharedPtr.h"

namespace io {

// A small server of named commands: every connection handed to it becomes
// a named-message channel on which all registered commands are readable;
// commands added or removed later change every open connection at once.
class CtrlComms : public IoAcceptor, private MsgIpc::Callback {
 public:
  CtrlComms();
  // Ends every connection; readers are not deleted.
  ~CtrlComms() override;
  CtrlComms(const CtrlComms&) = delete;
  CtrlComms& operator=(const CtrlComms&) = delete;

  void addCommand(const char* name, MsgIpc::Reader* reader);
  void removeCommand(const char* name);
  // Removes every name of the reader; readers call it when destroyed.
  void removeHandler(MsgIpc::Reader* reader);

  // Takes ownership of a client connection.
  void ioAccept(Io* io) override;

  size_t connectionCount() const { return connections_.size(); }

 private:
  void msgIpcShutdown(MsgIpc* channel) override;

  std::map<std::string, MsgIpc::Reader*> commands_;
  std::list<plat::SharedPtr<MsgIpc>> connections_;
};

}  // namespace io
