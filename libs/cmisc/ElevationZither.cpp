#include "cmisc/ElevationZither.h"

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace cmisc {

namespace {

plat::LogSrc vlog("ElevationZither");

using V = ztw::DataTypesVariant;

}  // namespace

ElevationZither::ElevationZither(vwr::CSession* session) : Elevation(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callable_ = wrapper.makeMultiWindowCallableChannel(plat::String(kChannel));
  callback_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kChannel));
  callback_->addHandler("elevationResult", [this](const V& args) {
    const V::List& list = args.getList();
    if (list.size() < 3) throw plat::Exception("elevationResult: three values expected");
    const bool accepted = list[0].getBool();
    // Copies that are wiped when the call ends; the values themselves are
    // the channel's.
    plat::SecureString user{plat::String(list[1].getString())};
    plat::SecureString password{plat::String(list[2].getString())};
    if (!accepted) {
      vlog.info("Elevation cancelled by the user");
      cancel(kCancelled);
    } else {
      const bool given = user.length() != 0;
      sendCredentials(given ? user.c_str() : nullptr,
                      given && password.length() ? password.c_str() : nullptr);
    }
    return V();
  });
}

ElevationZither::~ElevationZither() {
  callback_.reset();
  callable_.reset();
}

void ElevationZither::showPrompt(ElevationRequest*, bool show) {
  if (show) callable_->invoke("show", V());
}

}  // namespace cmisc
