#include "StartApp.h"

#include "plat/LogSrc.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace host {

static plat::LogSrc vlog("StartApp");

StartApp::StartApp(std::function<void()> start) : start_(std::move(start)) {
  channel_ = ztw::ZitherWrapper::inst().makeCallbackChannel(plat::String(kChannel), 0);
  // The channel goes with `this`, and its handler with it.
  channel_->addHandler("startApp", [this](const ztw::DataTypesVariant&) {
    if (started_)
      vlog.info("startApp again: already started");
    else
      this->start();
    return ztw::DataTypesVariant();
  });
}

void StartApp::start() {
  if (started_) return;
  started_ = true;
  vlog.status("Starting the application");
  if (start_) start_();
}

StartApp::~StartApp() = default;

}  // namespace host
