// A "-ft" batch from any bytes, carried out through a manager whose
// messages go nowhere: every command is queued or refused with an error,
// and nothing runs (no timer is processed), so nothing reaches the disk.
#include <cstddef>
#include <cstdint>

#include "fops/JobMgr.h"
#include "fopsSession/CFopsCtrlComms.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "rdr/MemInStream.h"
#include "rdr/NullOutStream.h"

namespace {

struct Discard : fops::FopsProto::Writer {
  rdr::NullOutStream out;
  rdr::OutStream& startMsg(const char*) override { return out; }
  void endMsg() override {}
};

struct Ignore : fops::JobMgr::Callback, fops::JobCallback, fops::DirActions::Callback {
  void serverReady() override {}
  void sessionClosed(bool) override {}
  fops::DirActions::Callback& dirActionsCallback() override { return *this; }
  void jobChanged(const fops::Job&) override {}
  void jobFinished(const fops::Job&, fops::JobStatus, const plat::Exception&) override {}
  void getRootResult(const fops::DirEntry&) override {}
  void dirScanResult(std::vector<fops::DirEntry>&, const plat::Exception&) override {}
  void createFolderResult(const char*, const plat::Exception&) override {}
  void deleteFileOrFolderResult(const char*, const plat::Exception&) override {}
  void renameFileOrFolderResult(const char*, const char*, const plat::Exception&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::TimerManager timers;
  Discard writer;
  Ignore owner;
  fops::JobMgr mgr(&writer, &owner, &owner);
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    fops::runFtBatch(mgr, in);
  } catch (const plat::Exception&) {
  }
  return 0;
}
