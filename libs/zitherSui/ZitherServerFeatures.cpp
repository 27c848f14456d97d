#include "zitherSui/ZitherServerFeatures.h"

#include <algorithm>

#include "rdr/InStream.h"
#include "score/ShortString.h"
#include "svr/SAuthentication.h"

namespace zitherSui {

namespace {

struct AuthFeature {
  const char* feature;
  const char* method;
  uint32_t number;
};

// In this order; one feature may bring several methods.
constexpr AuthFeature kAuthFeatures[] = {
    {"SystemAuth", "SystemAuth", 1},
    {"SystemAuth", "InteractiveSystemAuth", 2},
    {"DuoAuth", "Duo", 2},
    {"RadiusAuth", "Radius", 2},
    {"SecurityTolmarAuth", "TolmarAuth", 1},
    {"SingleSignOn", "SingleSignOn", 4},
    {"SecuridAuth", "SecurID", 2},
};

}  // namespace

ServerFeaturesListener::~ServerFeaturesListener() = default;

ZitherServerFeatures::ZitherServerFeatures(io::MsgIpc* channel) {
  setChannel(channel);
  channel->addReader("updateFeatures", this);
}

ZitherServerFeatures::~ZitherServerFeatures() {
  if (channel_) channel_->removeReader(this);
}

bool ZitherServerFeatures::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  features_.clear();
  const uint16_t count = in.readU16();
  for (uint16_t i = 0; i < count; i++) {
    std::string name = score::readShortString(in);
    const bool first = in.readU8() != 0;
    const bool second = in.readU8() != 0;
    features_[std::move(name)] = {first, second};
  }
  registerAuthMethods();
  // A copy: a listener that goes while being told must not upset the walk.
  const std::vector<ServerFeaturesListener*> listeners = listeners_;
  for (ServerFeaturesListener* l : listeners) l->featuresUpdated(this);
  return true;
}

bool ZitherServerFeatures::hasFeature(const char* name) const {
  const auto it = features_.find(name);
  return it != features_.end() && it->second.first && it->second.second;
}

void ZitherServerFeatures::addRemListener(ServerFeaturesListener* listener, bool add) {
  if (add)
    listeners_.push_back(listener);
  else
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void ZitherServerFeatures::registerAuthMethods() {
  for (const AuthFeature& f : kAuthFeatures)
    if (hasFeature(f.feature)) svr::SAuthentication::registerMethod(f.method, f.number, true);
}

}  // namespace zitherSui
