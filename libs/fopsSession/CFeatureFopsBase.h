#pragma once

#include <cstdio>

#include "io/MsgIpc.h"
#include "plat/String.h"
#include "vwr/CFeature.h"

namespace fops {

// The file-transfer feature's base: with the test features enabled, the
// option "-ft PID CMD ..." sends a batch of file-transfer commands to the
// running connection process PID over its control channel and ends this
// process with its answer (0 on success; an error leaves the command line
// as a plat::Exception, for status 1).
class CFeatureFopsBase : public vwr::CFeature, private io::MsgIpc::Reader {
 public:
  CFeatureFopsBase(const char* name, vwr::CFeatureMgr* manager);
  ~CFeatureFopsBase() override;

  int handleCommandLineArg(const char* const* cursor) override;
  void printCommandUsage(FILE* out, bool all) override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  bool answered_ = false;
  plat::String message_;
  plat::String type_;
};

}  // namespace fops
