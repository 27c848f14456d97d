#include "AbAppChannels.h"

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace host {

static plat::LogSrc vlog("AbApp");

std::string AbAppChannels::trimAddress(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

AbAppChannels::AbAppChannels(StartConnection startConnection, std::function<void()> windowClosed)
    : startConnection_(std::move(startConnection)), windowClosed_(std::move(windowClosed)) {
  ztw::ZitherWrapper& w = ztw::ZitherWrapper::inst();
  app_ = w.makeCallbackChannel(plat::String(kAppChannel), 0);
  module_ = w.makeCallbackChannel(plat::String(kModuleChannel), 0);
  obConns_ = w.makeCallableChannel(plat::String(kObConnsChannel), 0);
  ibConns_ = w.makeCallableChannel(plat::String(kIbConnsChannel), 0);
  // The channels go with `this`, and their handlers with them.
  app_->addHandler("hostStringConnect", [this](const ztw::DataTypesVariant& args) {
    if (args.kind() != ztw::DataTypesVariant::kString)
      throw plat::Exception("hostStringConnect: the address is not a text");
    // A blank address names no server: refused rather than started.
    std::string address = trimAddress(args.getString().c_str());
    if (address.empty()) throw plat::Exception("hostStringConnect: no server address");
    vlog.status("Connecting to server.");
    startConnection_(address);
    return ztw::DataTypesVariant();
  });
  module_->addHandler("focusChanged", [this](const ztw::DataTypesVariant& args) {
    focused_ = args.getBool();
    return ztw::DataTypesVariant();
  });
  module_->addHandler("windowClosed", [this](const ztw::DataTypesVariant&) {
    vlog.info("The main window was closed");
    if (windowClosed_) windowClosed_();
    return ztw::DataTypesVariant();
  });
}

AbAppChannels::~AbAppChannels() = default;

void AbAppChannels::sendConnsAllowed(bool outbound, bool inbound) {
  obConns_->invoke("paramChanged", ztw::DataTypesVariant(outbound));
  ibConns_->invoke("paramChanged", ztw::DataTypesVariant(inbound));
}

}  // namespace host
