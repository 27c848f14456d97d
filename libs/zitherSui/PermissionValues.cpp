#include "zitherSui/PermissionValues.h"

#include <cstring>

#include "chat/ChatPermission.h"
#include "ft/FtPermission.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "print/PrintPermission.h"
#include "screenrecorder/ScreenRecorderPermission.h"
#include "smisc/AudioPermission.h"
#include "zitherSui/ZitherServerFeatures.h"
#include "zitherWrapper/ChannelArgs.h"

namespace zitherSui {

namespace {

using V = ztw::DataTypesVariant;

struct FeaturePermissions {
  // In this order: each is defined in front of q.
  smisc::AudioPermission audio;
  chat::ChatPermission chat;
  ft::FtPermission ft;
  print::PrintPermission print;
  screenrecorder::ScreenRecorderPermission recorder;
};

struct Listed {
  char letter;
  const char* feature;  // null: always listed
};

constexpr Listed kListed[] = {
    {'s', nullptr}, {'k', nullptr}, {'p', nullptr},    {'c', nullptr},          {'l', "Audio"},
    {'h', "Chat"},  {'t', "Fops"},  {'r', "Printing"}, {'w', "ScreenRecorder"}, {'q', nullptr},
};

// Above the user's own settings: the value comes from policy.
constexpr int kPolicyFrom = plat::kPriorityPreference + 1;

}  // namespace

void defineFeaturePermissions() { static FeaturePermissions defined; }

V permissionMap(const plat::Configuration& config, const qvauth::Permissions::Definition& def,
                const qvauth::Permissions& set) {
  V::List params;
  bool locked = false;
  for (const std::string& name : def.params) {
    params.emplace_back(name.c_str());
    const plat::ConfigParameter* p = config.find(name.c_str());
    if (p && p->getPriority() >= kPolicyFrom) locked = true;
  }
  // The permission class's own letters hold a catalogue id.
  const char* text = loc::findTranslation(def.description.c_str(), false);
  const qvauth::Permissions::State state = set.get(def.letter);
  V::Map m;
  m[V("code")] = V(static_cast<int32_t>(static_cast<unsigned char>(def.letter)));
  m[V("description")] = V(text ? text : def.description.c_str());
  m[V("globalParams")] = V(std::move(params));
  m[V("isPolicyLocked")] = V(locked);
  m[V("allowed")] = V(state == qvauth::Permissions::State::Granted);
  m[V("denied")] = V(state == qvauth::Permissions::State::Denied);
  m[V("notSpecified")] = V(state == qvauth::Permissions::State::Unset);
  return V(std::move(m));
}

V permissionList(const plat::Configuration& config, const ZitherServerFeatures& features,
                 const qvauth::Permissions& set) {
  V::List list;
  for (const Listed& l : kListed) {
    if (l.feature && !features.hasFeature(l.feature)) continue;
    if (const qvauth::Permissions::Definition* def = qvauth::Permissions::lookup(l.letter))
      list.push_back(permissionMap(config, *def, set));
  }
  return V(std::move(list));
}

plat::String permissionGroupCode(const qvauth::Permissions& set) {
  const char* text = set.toString();
  if (!std::strcmp(text, qvauth::Permissions().toString())) return plat::String();
  for (const char* group : {"v", "d", "f"})
    if (!std::strcmp(text, qvauth::Permissions(group).toString())) return plat::String(group);
  return plat::String("");
}

void addPermissionValues(V::Map& map, const plat::Configuration& config,
                         const ZitherServerFeatures& features, const qvauth::Permissions& set) {
  map[V("permission")] = permissionList(config, features, set);
  const plat::String group = permissionGroupCode(set);
  map[V("permissionGroup")] = group.get() ? V(group) : V();
}

char permissionLetter(const V& code) {
  const int32_t c = code.getInt32();
  if (c < 'a' || c > 'z') throw ztw::BadArgument("No permission letter has the code %d", c);
  return static_cast<char>(c);
}

int principalIndex(const V& index, int count) {
  const int32_t i = index.getInt32();
  if (i < 0 || i >= count) throw ztw::BadArgument("No principal has the index %d", i);
  return i;
}

}  // namespace zitherSui
