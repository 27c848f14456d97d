#include "fopsSession/CFeatureFopsBase.h"

#include <strings.h>
#include <unistd.h>

#include "cmisc/CtrlComms.h"
#include "fops/Wire.h"
#include "fopsSession/CFopsCtrlComms.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "qvutil/TestFeatures.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace fops {

namespace {

plat::LogSrc vlog("CFeatureFopsBase");

}  // namespace

CFeatureFopsBase::CFeatureFopsBase(const char* name, vwr::CFeatureMgr* manager)
    : vwr::CFeature(name, manager) {}

CFeatureFopsBase::~CFeatureFopsBase() = default;

int CFeatureFopsBase::handleCommandLineArg(const char* const* cursor) {
  const char* option = cursor[0];
  if (strcasecmp(option, "-ft") != 0 || !qvutil::testFeaturesEnabled()) return 0;
  if (!cursor[1] || !cursor[2] || !cursor[3]) {
    loc::FmtArgs args(option);
    plat::DString text(plat::DString::LocFmt{}, LOC_RAW("plat_missing_argument"), args.head());
    throw plat::Exception(text.c_str());
  }
  int32_t pid = 0;
  const char* text = cursor[1];
  if (!plat::parseInt(pid, text, 10) || *text || pid <= 0)
    throw plat::Exception(1, "Bad process id '%s' after '%s'", cursor[1], option);

  cmisc::CtrlCommsClient client(cmisc::ctrlCommsPath(pid).c_str(), ::geteuid());
  io::MsgIpc& channel = client.channel();
  channel.addReader(CFopsCtrlComms::kResult, this);
  setChannel(&channel);
  rdr::OutStream& out = channel.writeMsg(CFopsCtrlComms::kCommand);
  out.writeString(plat::getCwd().c_str());
  for (const char* const* word = cursor + 2; *word; ++word) out.writeString(*word);
  channel.endMsg(true);
  answered_ = false;
  channel.readMessage(CFopsCtrlComms::kResult);
  channel.removeReader(this);
  setChannel(nullptr);
  // "badMsg": no session there takes the command now.
  if (!answered_) throw plat::Exception(1, "Process %d takes no file-transfer commands now", pid);
  if (message_.c_str()[0] || type_.c_str()[0]) throw ErrorRecord(message_.c_str(), type_.c_str());
  // Done: the rest of the command line and the interface are not for this run.
  vlog.status("File-transfer commands carried out by process %d", pid);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

bool CFeatureFopsBase::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  message_ = in.readString8(true);
  type_ = in.readString8(true);
  answered_ = true;
  return true;
}

void CFeatureFopsBase::printCommandUsage(FILE* out, bool) {
  // Features are switched on only after the command line has been read, so
  // "-help" cannot ask whether this one is on; the test features decide.
  if (!qvutil::testFeaturesEnabled()) return;
  plat::DString line("  -ft PID [CMD] ... [CMD] %s\n",
                     "Perform file management commands on the qtmconnect process PID.  Each CMD "
                     "can be:");
  line.wordWrap(79, 26);
  std::fputs(line.c_str(), out);
  std::fputs(
      "                            -send LOCAL_PATH REMOTE_DIR\n"
      "                            -receive file|dir REMOTE_PATH LOCAL_DIR\n"
      "                            -create REMOTE_DIR\n"
      "                            -delete REMOTE_PATH\n"
      "                            -rename OLD_PATH NEW_PATH\n",
      out);
}

}  // namespace fops
