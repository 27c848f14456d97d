#include "entVwr/CFeatureOrrinTheme.h"

#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

const char* const kThemes[] = {"System", "Light", "Dark", nullptr};
plat::EnumParameter gTheme("Theme", plat::LocDesc("entVwr_orrin_theme_param_desc"), "System",
                           kThemes);

}  // namespace

CFeatureOrrinTheme::CFeatureOrrinTheme(vwr::CFeatureMgr* manager)
    : vwr::CFeature("OrrinTheme", manager) {}

CFeatureOrrinTheme::~CFeatureOrrinTheme() {
  if (channel_) gTheme.removeCallback(this);
}

plat::EnumParameter& CFeatureOrrinTheme::themeParam() { return gTheme; }

void CFeatureOrrinTheme::start() {
  if (channel_) return;
  channel_ = ztw::ZitherWrapper::inst().makeCallableChannel(plat::String(kChannel), 0);
  gTheme.addCallback(this);
  send();
}

void CFeatureOrrinTheme::send() {
  channel_->invoke("updateTheme", ztw::DataTypesVariant(static_cast<int32_t>(gTheme.getInt())));
}

}  // namespace entVwr
