#include "entVwr/CFeatureOrrinTheme.h"

#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

namespace {

const char* const kThemes[] = {"System", "Light", "Dark", nullptr};
plat::EnumParameter gTheme("Theme", plat::LocDesc("entVwr_orrin_theme_param_desc"), "System",
                           kThemes);

}  // namespace

CFeatureOrrinTheme::CFeatureOrrinTheme(vwr::CFeatureMgr* manager)
    : vwr::CFeature("OrrinTheme", manager) {}

CFeatureOrrinTheme::~CFeatureOrrinTheme() {
  created_.cancel();
  if (channel_) gTheme.removeCallback(this);
}

plat::EnumParameter& CFeatureOrrinTheme::themeParam() { return gTheme; }

void CFeatureOrrinTheme::start() {
  if (channel_) return;
  channel_ = ztw::ZitherWrapper::inst().makeMultiWindowCallableChannel(plat::String(kChannel));
  gTheme.addCallback(this);
  // A window made later (a session's sub-window, the session window after a
  // code window) starts light until it hears the theme.
  created_ = ztw::MultiWindowManager::inst().addWindowCreatedListener([this](int64_t) { send(); });
  send();
}

void CFeatureOrrinTheme::send() {
  channel_->invoke("updateTheme", ztw::DataTypesVariant(static_cast<int32_t>(gTheme.getInt())));
}

}  // namespace entVwr
