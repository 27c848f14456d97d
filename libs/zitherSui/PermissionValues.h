#pragma once

#include "plat/String.h"
#include "qvauth/Permissions.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace plat {
class Configuration;
}

namespace zitherSui {

class ZitherServerFeatures;

// Defines, once per process, the permissions of the optional session
// features (audio, chat, file transfer, printing, session recording); they
// stay defined until the process exits.
void defineFeaturePermissions();

// One permission against a set: "code", "description", "globalParams",
// "isPolicyLocked" and exactly one of "allowed", "denied", "notSpecified".
// A parameter the configuration lacks locks nothing.
ztw::DataTypesVariant permissionMap(const plat::Configuration& config,
                                    const qvauth::Permissions::Definition& definition,
                                    const qvauth::Permissions& set);

// The maps of s, k, p, c, then those of l, h, t, r, w whose feature the
// server offers, then q.
ztw::DataTypesVariant permissionList(const plat::Configuration& config,
                                     const ZitherServerFeatures& features,
                                     const qvauth::Permissions& set);

// "v", "d" or "f" for a set equal to that group, "" for any other
// non-empty set (the input-only group too), null for the empty set.
plat::String permissionGroupCode(const qvauth::Permissions& set);

// A principal's "permission" (the list) and "permissionGroup" (the code, or
// null) against its set.
void addPermissionValues(ztw::DataTypesVariant::Map& map, const plat::Configuration& config,
                         const ZitherServerFeatures& features, const qvauth::Permissions& set);

// Arguments from the interface, refused with ztw::BadArgument (the channel's
// error reply): a letter's character code from a to z, and an index of a
// list of count entries.
char permissionLetter(const ztw::DataTypesVariant& code);
int principalIndex(const ztw::DataTypesVariant& index, int count);

}  // namespace zitherSui
