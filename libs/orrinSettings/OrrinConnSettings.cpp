#include "orrinSettings/OrrinConnSettings.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "cmisc/Thumb.h"
#include "crypto/KeySignature.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/Syncable.h"
#include "zitherWrapper/UiChannelHelper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace orrinSettings {

namespace {

using V = ztw::DataTypesVariant;

}  // namespace

OrrinConnSettings::OrrinConnSettings(plat::SharedPtr<vwr::ServerRec> record,
                                     ztw::UiChannelHelper* channel, const plat::Configuration& base,
                                     OrrinSaveSettingsCb* saver, bool isCurrentSession)
    : record_(std::move(record)),
      channel_(channel),
      saver_(saver),
      isCurrentSession_(isCurrentSession),
      config_(base),
      scaling_(config_) {
  channel_->addHandler("fetchDeviceData", [this](const V&) {
    sendDeviceData();
    return V();
  });
  channel_->addHandler("setScreenPreview", [this](const V& a) {
    record_->setField("selectedPreview", a.getString().get());
    save();
    sendDeviceData();
    return V();
  });
  channel_->addHandler("setFriendlyName", [this](const V& a) {
    const plat::String& name = a.getString();
    record_->setField("FriendlyName", *name.get() ? name.get() : nullptr);
    save();
    sendDeviceData();
    return V();
  });
  channel_->addHandler("setHost", [this](const V& a) {
    const plat::String& host = a.getString();
    // The dialog hides the field for these records, but a page may still
    // send it: a browsed record's host belongs to its directory, and the
    // running session's to the connection already made.
    if (!editableHost()) throw plat::Exception("The address of this device cannot be changed");
    // The page holds a cloud address masked: sent back as it was, it changes nothing.
    if (!*host.get() || vwr::maskedAddress(record_->host()) == host) return V();
    if (!record_->host() || std::strcmp(record_->host(), host.get())) record_->setHost(host.get());
    save();
    sendDeviceData();
    return V();
  });
  channel_->addHandler("setScaling", [this](const V& a) {
    const V::List& list = a.getList();
    if (list.size() != 2) throw plat::Exception("setScaling: a scaling and a window id");
    const plat::String& text = list[0].getString();
    const int32_t id = list[1].getInt32();
    int monitor = id;
    if (id == 0 && ztw::MultiWindowManager::hasInst() &&
        ztw::MultiWindowManager::inst().getWindowIds().size() == 1)
      monitor = -1;
    scaling_.setScaling(monitor, text.get(), kPriority);
    save();
    channel_->invoke("configReady", V());
    return V();
  });
  if (record_) vwr::Syncable::copyToConfiguration(*record_, config_, kPriority);
  bridge_ = std::make_unique<OrrinSettings>(&config_, channel_, saver_, this, kPriority, true);
  channel_->invoke("configReady", V());
}

OrrinConnSettings::~OrrinConnSettings() { bridge_.reset(); }

bool OrrinConnSettings::ignore(const plat::ConfigParameter* param) {
  return param->hasFlag("notPerConn") || !strcasecmp(param->getName(), "ProxyServer") ||
         !strcasecmp(param->getName(), "ProxyUserName");
}

bool OrrinConnSettings::editableHost() const {
  return !isCurrentSession_ && record_->browsedUuid == plat::Uuid();
}

void OrrinConnSettings::save() {
  if (saver_) saver_->saveSettings(config_);
}

V OrrinConnSettings::deviceData() const {
  V::Map d;
  const vwr::ServerRec& rec = *record_;
  d.emplace(V("uuid"), V(rec.uuid.toString(true)));
  // A cloud endpoint's secret and a Passjoin code stay here.
  d.emplace(V("host"), V(rec.host() ? vwr::maskedAddress(rec.host()).get() : ""));
  d.emplace(V("editableHost"), V(editableHost()));
  d.emplace(V("isCurrentSession"), V(isCurrentSession_));
  if (rec.hasField("FriendlyName"))
    d.emplace(V("friendlyName"),
              V(rec.getField("FriendlyName") ? rec.getField("FriendlyName") : ""));
  if (const char* browsed = vwr::getProp(rec, "BrowsedName"))
    d.emplace(V("nameInTeam"), V(browsed));
  if (rec.identity().size() > 0) {
    crypto::KeySignature sig(rec.identity().size(), rec.identity().data());
    d.emplace(V("catchphrase"), V(sig.catchphrase().c_str()));
    d.emplace(V("signature"), V(sig.text()));
  }
  if (rec.hasField("UserName")) {
    const plat::String user = rec.userName();
    d.emplace(V("username"), V(user ? user.get() : ""));
  }
  if (rec.hasField("selectedPreview"))
    d.emplace(V("selectedPreview"),
              V(rec.getField("selectedPreview") ? rec.getField("selectedPreview") : ""));
  if (rec.hasThumbnail()) {
    rfb::ManagedPixelBuffer pixels;
    if (cmisc::Thumb::decode(rec, pixels)) {
      const int w = pixels.width(), h = pixels.height();
      std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
      int32_t stride = 0;
      const uint8_t* data = pixels.getPixelsR(pixels.getRect(), &stride);
      for (int y = 0; y < h; ++y)
        std::memcpy(&bytes[static_cast<size_t>(y) * w * 4],
                    data + static_cast<size_t>(y) * stride * 4, static_cast<size_t>(w) * 4);
      for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
      d.emplace(V("width"), V(static_cast<int32_t>(w)));
      d.emplace(V("height"), V(static_cast<int32_t>(h)));
      d.emplace(V("thumbnail"), V(std::move(bytes)));
    }
  }
  return V(std::move(d));
}

void OrrinConnSettings::sendDeviceData() {
  channel_->invoke("fetchDeviceDataResult", deviceData());
}

}  // namespace orrinSettings
