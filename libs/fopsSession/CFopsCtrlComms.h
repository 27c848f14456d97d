#pragma once

#include <string>

#include "io/MsgIpc.h"
#include "plat/String.h"

namespace io {
class CtrlComms;
}
namespace plat {
class Exception;
}
namespace rdr {
class InStream;
}

namespace fops {

class JobMgr;

// Carries out a batch of "-ft" commands (the sender's working folder, then
// the words of each command) through the manager, in order; the first
// error is thrown and the rest is dropped.
void runFtBatch(JobMgr& manager, rdr::InStream& in);

// The running session's end of "-ft": the command "ftCmds" on the process's
// control channel. A batch of file-transfer commands from a second start of
// the program is carried out through the session's manager once its
// file-operations session is ready, and answered with one "ftResult". One
// batch at a time.
class CFopsCtrlComms : private io::MsgIpc::Reader {
 public:
  static constexpr const char* kCommand = "ftCmds";
  static constexpr const char* kResult = "ftResult";

  CFopsCtrlComms(io::CtrlComms* ctrlComms, JobMgr* manager);
  ~CFopsCtrlComms() override;
  CFopsCtrlComms(const CFopsCtrlComms&) = delete;
  CFopsCtrlComms& operator=(const CFopsCtrlComms&) = delete;

  // Carries out a waiting batch (the file-operations session is ready).
  void runPending();
  bool pending() const { return pending_; }

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* from) override;
  void ipcDeleted(io::MsgIpc* channel) override;
  void answer(io::MsgIpc* to, const plat::Exception& error);

  io::MsgIpc* requester_ = nullptr;
  io::CtrlComms* ctrlComms_;
  JobMgr* manager_;
  std::string batch_;
  bool pending_ = false;
};

}  // namespace fops
