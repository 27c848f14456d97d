#include "fopsSession/CFopsCtrlComms.h"

#include <strings.h>

#include <cstring>

#include "fops/JobMgr.h"
#include "fops/Path.h"
#include "io/CtrlComms.h"
#include "plat/Assert.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "rdr/MemInStream.h"
#include "rdr/OutStream.h"

namespace fops {

namespace {

plat::LogSrc vlog("CFopsCtrlComms");

constexpr int32_t kMaxCommand = 10;
constexpr int32_t kMaxWord = 5;
constexpr int32_t kMaxPath = 10240;

// Local paths are the sender's: relative ones lie in its working folder.
plat::String localPath(const plat::String& workingFolder, const plat::String& path) {
  return plat::joinPath(workingFolder.c_str(), path.c_str(), true);
}

void runCommand(JobMgr& manager, const plat::String& workingFolder, rdr::InStream& in) {
  const plat::String name = in.readString(kMaxCommand);
  const char* cmd = name.c_str();
  if (!strcasecmp(cmd, "-send")) {
    const plat::String local = in.readString(kMaxPath);
    const plat::String remoteDir = in.readString(kMaxPath);
    manager.upload(localPath(workingFolder, local).c_str(), remoteDir.c_str());
  } else if (!strcasecmp(cmd, "-receive")) {
    const plat::String word = in.readString(kMaxWord);
    const plat::String remote = in.readString(kMaxPath);
    const plat::String localDir = in.readString(kMaxPath);
    const bool folder = !strcasecmp(word.c_str(), "dir");
    if (!folder) PLAT_ASSERT_THROW(!strcasecmp(word.c_str(), "file"));
    manager.download(localPath(workingFolder, localDir).c_str(), remote.c_str(), folder);
  } else if (!strcasecmp(cmd, "-create")) {
    const plat::String path = in.readString(kMaxPath);
    checkPath(path.c_str(), kPathStrict);
    const char* slash = std::strrchr(path.c_str(), '/');
    const plat::String folder =
        slash ? plat::String(path.c_str(), static_cast<int>(slash - path.c_str()))
              : plat::String("");
    manager.proto().createFolder(folder.c_str(), slash ? slash + 1 : path.c_str());
  } else if (!strcasecmp(cmd, "-delete")) {
    const plat::String path = in.readString(kMaxPath);
    checkPath(path.c_str(), kPathStrict);
    manager.proto().deleteFileOrFolder(path.c_str());
  } else if (!strcasecmp(cmd, "-rename")) {
    const plat::String from = in.readString(kMaxPath);
    const plat::String to = in.readString(kMaxPath);
    checkPath(from.c_str(), kPathStrict);
    checkPath(to.c_str(), kPathStrict);
    manager.proto().renameFileOrFolder(from.c_str(), to.c_str());
  } else {
    throw plat::Exception(1, "Unknown FT command %s", cmd);
  }
}

}  // namespace

void runFtBatch(JobMgr& manager, rdr::InStream& in) {
  const plat::String workingFolder = in.readString(kMaxPath);
  while (!in.atEnd()) runCommand(manager, workingFolder, in);
}

CFopsCtrlComms::CFopsCtrlComms(io::CtrlComms* ctrlComms, JobMgr* manager)
    : ctrlComms_(ctrlComms), manager_(manager) {
  ctrlComms_->addCommand(kCommand, this);
}

CFopsCtrlComms::~CFopsCtrlComms() {
  ctrlComms_->removeHandler(this);
  // Every connection has let go of this reader.
  channel_ = nullptr;
}

bool CFopsCtrlComms::readMsg(const char*, rdr::InStream& in, io::MsgIpc* from) {
  if (requester_ && requester_ != from) {
    answer(from, plat::Exception("Error: FT command already in progress"));
    return true;
  }
  try {
    requester_ = from;
    while (!in.atEnd()) batch_.push_back(static_cast<char>(in.readU8()));
    pending_ = true;
    // A stopped session starts now and the batch waits for its ServerInit.
    if (!manager_->proto().setSession(true)) runPending();
  } catch (const plat::Exception& e) {
    pending_ = false;
    batch_.clear();
    answer(from, e);
  }
  return true;
}

void CFopsCtrlComms::ipcDeleted(io::MsgIpc* channel) {
  if (channel == requester_) {
    pending_ = false;
    batch_.clear();
    requester_ = nullptr;
  }
  io::MsgIpc::Reader::ipcDeleted(channel);
}

void CFopsCtrlComms::runPending() {
  if (!pending_) return;
  io::MsgIpc* to = requester_;
  const std::string batch = std::move(batch_);
  batch_.clear();
  pending_ = false;
  try {
    rdr::MemInStream in(batch.data(), static_cast<int32_t>(batch.size()));
    runFtBatch(*manager_, in);
  } catch (const plat::Exception& e) {
    if (to) answer(to, e);
    requester_ = nullptr;
    return;
  }
  if (to) answer(to, plat::Exception());
  requester_ = nullptr;
}

void CFopsCtrlComms::answer(io::MsgIpc* to, const plat::Exception& error) {
  if (error.msg()[0] || error.type()[0]) {
    if (error.type()[0])
      vlog.info("[%s] %s", error.type(), error.msg());
    else
      vlog.info("%s", error.msg());
  }
  try {
    rdr::OutStream& out = to->writeMsg(kResult);
    out.writeString8(error.msg());
    out.writeString8(error.type());
    to->endMsg(true);
  } catch (const plat::Exception& e) {
    vlog.error("No answer to the command: %s", e.msg());
  }
  if (to == requester_) requester_ = nullptr;
}

}  // namespace fops
