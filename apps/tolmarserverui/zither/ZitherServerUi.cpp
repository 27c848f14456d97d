#include "ZitherServerUi.h"

#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "score/ServerProgram.h"

namespace {
plat::LogSrc vlog("ZitherServerUi");
}  // namespace

void ZitherServerUi::launchApp() {
  const plat::String path = score::findExecutable(kAppProgram, true);
  if (!path.get()) {
    vlog.error("%s not found beside this program or in %s", kAppProgram, score::serverInstallDir());
    return;
  }
  try {
    os::LaunchProcess::Params params;
    params.addArg(path.get());
    // Its own process: it outlives this one.
    params.dl = 2;
    params.closeFrom = 3;
    os::LaunchProcess app(params);
    app.launch();
    vlog.info("Started %s", path.get());
  } catch (plat::Exception& e) {
    vlog.error("Could not start %s: %s", path.get(), e.msg());
  }
}
