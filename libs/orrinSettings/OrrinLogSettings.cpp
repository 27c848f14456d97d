#include "orrinSettings/OrrinLogSettings.h"

#include <string>

#include "os/Url.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace orrinSettings {

namespace {

using V = ztw::DataTypesVariant;

plat::String valueOf(plat::Configuration* config, const char* name) {
  const plat::ConfigParameter* p = config->find(name, true);
  if (!p) throw plat::Exception(1, "Parameter %s not found", name);
  const plat::String v = p->getValueStr();
  return plat::String(v.get() ? v.get() : "");
}

}  // namespace

OrrinLogSettings::OrrinLogSettings(plat::Configuration* config, ztw::UiChannelHelper* channel,
                                   FolderOpener opener)
    : config_(config), channel_(channel), opener_(std::move(opener)) {
  if (!opener_) opener_ = [](const char* folder) { return os::openFolder(folder); };
  channel_->addHandler("requestLogLocation", [this](const V& a) { return requestLogLocation(a); });
  channel_->addHandler("openLogLocation", [this](const V& a) { return openLogLocation(a); });
}

plat::String OrrinLogSettings::logFilePath() const {
  const plat::String dir = plat::expandEnv(valueOf(config_, "LogDir").get(), &extra_, true, true);
  const plat::String file = plat::expandEnv(valueOf(config_, "LogFile").get(), &extra_, true, true);
  return plat::joinPath(dir.get(), file.get(), true);
}

V OrrinLogSettings::requestLogLocation(const V&) {
  channel_->invoke("requestLogLocationResult", V(logFilePath()));
  return V();
}

V OrrinLogSettings::openLogLocation(const V&) {
  const std::string path = logFilePath().get();
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
  opener_(folder.c_str());
  return V();
}

}  // namespace orrinSettings
