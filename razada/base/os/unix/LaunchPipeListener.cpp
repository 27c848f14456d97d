#include "os/LaunchPipeListener.h"

#include <unistd.h>

#include "crypto/RandomStream.h"
#include "crypto/Sha.h"
#include "os/LaunchErrors.h"
#include "os/SocketUtil.h"
#include "plat/BinToHex.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/OutStream.h"

namespace os {

static plat::LogSrc vlog("LaunchPipeListener");

static plat::BoolParameter gLppDebug("_lppDebug", "", false);

LaunchWithPipeCallback::~LaunchWithPipeCallback() {}

LaunchPipeListener::LaunchPipeListener(LaunchProcess::Params& params, LaunchWithPipeCallback* callback)
    : params_(params), callback_(callback) {
  crypto::RandomStream random;
  plat::String uidText;
  if (params.uid) uidText = plat::strFormat("%u", params.uid);
  const uint32_t number = random.readU32();
  plat::String path = namedPipePath("launchpipe", uidText.get(), nullptr, number, -1);
  if (gLppDebug) params.addArg("-lppDebug");
  random.copyBytes(secret_, sizeof secret_);
  plat::MBuf digest;
  crypto::shaDigest(256, sizeof secret_, secret_, digest);
  params.addArg("-hash");
  params.args.push_back(plat::binToHex(digest.size(), digest.data()));
  if (params.elevate) params.addArg("-fork");
  params.addArg(path.get());
  for (plat::String& a : params.extraArgs) params.args.push_back(std::move(a));
  params.extraArgs.clear();
  expectedUid_ = params.elevate ? 0 : (params.uid ? params.uid : ::geteuid());

  NamedPipeOptions options;
  options.makeFolder = true;
  options.ownerOnly = true;
  listener_ = std::make_unique<NamedPipeListener>(path.get(), options);
  if (callback_) listener_->setAcceptor(this);
}

LaunchPipeListener::~LaunchPipeListener() {
  listener_.reset();
  plat::secureZero(secret_, sizeof secret_);
}

void LaunchPipeListener::sendSecret(io::Io* io) {
  namedPipeCredCheck(io, expectedUid_);
  io->out().writeBytes(secret_, sizeof secret_);
  io->out().flush();
}

io::IoHandle LaunchPipeListener::acceptIo() {
  io::IoHandle io(listener_->acceptIo());
  if (!io)
    throw LaunchFailed("Launch failed: acceptIo() failed for %s",
                       params_.args.empty() ? "" : params_.args[0].get());
  sendSecret(io.get());
  return io;
}

void LaunchPipeListener::ioAccept(io::Io* accepted) {
  io::IoHandle io(accepted);
  try {
    sendSecret(io.get());
  } catch (plat::Exception& e) {
    char text[plat::Exception::kMsgSize];
    vlog.error("ioAccept error: %s", plat::exceptionText(text, e, "error"));
    io.reset();
  }
  callback_->pipeConnected(io);
}

}  // namespace os
